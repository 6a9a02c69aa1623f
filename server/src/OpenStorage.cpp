/*
 * Opens PgStorage when the value starts with a PostgreSQL URL scheme; anything else, a key=value
 * connection string included, goes to SQLite.
 */
#include "OpenStorage.h"

#include "PgStorage.h"
#include "SqliteStorage.h"

namespace research {

bool IsPostgresConnection(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::unique_ptr<Storage> OpenStorage(const std::string& db, StorageMode mode) {
  if (IsPostgresConnection(db)) return std::make_unique<PgStorage>(db, mode);
  return std::make_unique<SqliteStorage>(db, mode);
}

}  // namespace research
