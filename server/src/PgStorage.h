// Storage in a PostgreSQL database (libpq), for studies where several server processes share
// one database. Record numbers come from identity columns, so processes never hand out the
// same number. Safe to use from several threads at once: lookups borrow a connection from a
// small pool; records go through a queue to writer threads, each with a connection of its own,
// that store all waiting records in one transaction (group commit). A connection found broken
// is reset once before the call gives up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Storage.h"
#include "WriteQueue.h"

namespace research {

class PgStorage final : public Storage {
 public:
  using Mode = StorageMode;

  // `conninfo` is a libpq connection string (postgresql://... or key=value form). It may hold
  // a password, so no message from here ever contains it. Connects, then (with
  // CreateIfMissing) creates the tables in one transaction under an advisory lock, so several
  // processes may start at once. Throws StorageError, also when an existing table has other
  // columns than this server writes, or (ExistingOnly) when a table is missing.
  // `maxConnections` is the lookup pool; `writers` more connections store records.
  // `schemaVersion`: the version CreateIfMissing brings the tables to, 0 for the current one; an
  // earlier one makes them as the release that stopped there left them (for the tests of what a
  // newer release does with them).
  explicit PgStorage(std::string conninfo, Mode mode = Mode::CreateIfMissing,
                     std::size_t maxConnections = 4, std::size_t writers = 4, int schemaVersion = 0);
  ~PgStorage() override;
  PgStorage(const PgStorage&) = delete;
  PgStorage& operator=(const PgStorage&) = delete;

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

  // Implementation types, public only so the source file's helpers can name them.
  struct Connection;
  class Lease;

 private:
  std::unique_ptr<Connection> Connect() const;
  Lease Acquire();
  void Release(std::unique_ptr<Connection> connection, bool keep);
  void SetUpTables(Connection& connection, Mode mode, int schemaVersion);
  void WriterLoop();
  void WriteBatch(Connection& c, const std::vector<PendingWrite*>& batch, bool alone);

  const std::string conninfo_;
  const std::size_t maxConnections_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;  // idle and lent out
  WriteQueue queue_;
  std::vector<std::thread> writers_;
};

}  // namespace research
