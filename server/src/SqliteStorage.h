// Storage in one SQLite file, in WAL mode with full syncs. Safe to use from several threads at
// once: one writer thread stores the records of all waiting requests in one transaction (group
// commit) with statements prepared once; lookups and the export read on a connection of their
// own, beside the writer. A third thread copies the write-ahead log back into the file
// (checkpoints), so that no commit waits for that; only when the log passes a size under steady
// writes do commits wait for it to be copied whole and cut back. A new file is made readable
// by its owner only.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Storage.h"
#include "WriteQueue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace research {

class SqliteStorage final : public Storage {
 public:
  using Mode = StorageMode;
  static constexpr long long kLogLimitBytes = 64LL << 20;

  // Opens (and, with CreateIfMissing, creates) the database and its tables, bringing a database
  // of an earlier release forward (Schema.h). Throws StorageError, also when a table has other
  // columns than this server writes or the file was written by a newer server.
  // logLimitBytes: past this size the write-ahead log is copied whole and cut back.
  // schemaVersion: the version CreateIfMissing brings the database to, 0 for the current one; an
  // earlier one makes a database as the release that stopped there left it (for the tests of
  // what a newer release does with it).
  explicit SqliteStorage(const std::string& path, Mode mode = Mode::CreateIfMissing,
                         long long logLimitBytes = kLogLimitBytes, int schemaVersion = 0);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  StoredRecord Store(const RecordLayout& record, const Values& values,
                     std::string_view receivedAt, std::string_view key) override;
  std::vector<StoredRecord> StoreAll(const RecordLayout& record, const std::vector<Values>& values,
                                     std::string_view receivedAt,
                                     const std::vector<std::string>& keys) override;
  bool Exists(const RecordLayout& record, int32_t number) override;
  void ForEachRow(const RecordLayout& record,
                  const std::function<void(const std::vector<std::string>&)>& row) override;
  void Select(std::string_view sql, const Values& params,
              const std::function<void(const std::vector<std::string>&)>& row) override;

  void Transact(const std::function<void(Transaction&)>& work) override;

  // The schema version the file is at.
  int SchemaVersion() const { return version_; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  struct Finaliser {
    void operator()(sqlite3_stmt* s) const;
  };
  using Stmt = std::unique_ptr<sqlite3_stmt, Finaliser>;
  struct Prepared {
    Stmt insert;
    Stmt byKey;
  };

  std::unique_ptr<sqlite3, Closer> Open(const std::string& path, int flags);
  void SetUp(Mode mode, int schemaVersion);
  void ApplyStep(const struct SchemaStep& step);
  void WriterLoop();
  void CheckpointLoop();
  void WriteOne(PendingWrite& write);
  Prepared& PreparedFor(const RecordLayout& record);

  std::unique_ptr<sqlite3, Closer> db_;      // the writer's
  std::mutex readMutex_;
  std::unique_ptr<sqlite3, Closer> reader_;  // lookups and export
  std::map<std::string_view, Prepared> prepared_;  // writer thread only
  std::mutex rosterMutex_;
  std::unique_ptr<sqlite3, Closer> roster_;  // class roster transactions, one at a time
  int version_ = 0;
  WriteQueue queue_;
  std::thread writer_;
  std::unique_ptr<sqlite3, Closer> checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool closing_ = false;
  std::string logPath_;  // the write-ahead log's file
  long long logLimitBytes_;
  std::thread checkpoints_;
};

}  // namespace research
