// Storage in one SQLite file, in WAL mode. Safe to use from several threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Storage.h"

struct sqlite3;

namespace research {

class SqliteStorage final : public Storage {
 public:
  using Mode = StorageMode;

  // Opens (and, with CreateIfMissing, creates) the database and its tables. Throws
  // StorageError, also when an existing table has other columns than this server writes.
  explicit SqliteStorage(const std::string& path, Mode mode = Mode::CreateIfMissing);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  int32_t Insert(const RecordLayout& record, const Values& values,
                 std::string_view receivedAt) override;
  bool Exists(const RecordLayout& record, int32_t number) override;
  void ForEachRow(const RecordLayout& record,
                  const std::function<void(const std::vector<std::string>&)>& row) override;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  void Exec(const std::string& sql);
  void CreateTables();

  std::mutex mutex_;
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace research
