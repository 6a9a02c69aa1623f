#include "SqliteStorage.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

namespace research {
namespace {

std::string Quote(std::string_view identifier) {
  // Identifiers come from the fixed record descriptions, never from a request.
  return "\"" + std::string(identifier) + "\"";
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw StorageError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, int64_t value) { Check(sqlite3_bind_int64(stmt_, index, value)); }
  void Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
  }
  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StorageError(std::string("database step failed: ") + sqlite3_errmsg(db_));
  }
  int Columns() const { return sqlite3_column_count(stmt_); }
  std::string Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StorageError(std::string("cannot bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::vector<std::string> Columns(const RecordLayout& record) {
  std::vector<std::string> names;
  names.emplace_back(record.keyColumn);
  for (const FieldLayout& f : record.fields) names.emplace_back(f.name);
  names.emplace_back(kReceivedAtColumn);
  return names;
}

void SqliteStorage::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteStorage::SqliteStorage(const std::string& path, Mode mode) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                    (mode == Mode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    throw StorageError("cannot open database " + path + ": " +
                       (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db_.get(), 5000);
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA foreign_keys=OFF");
  CreateTables();
}

SqliteStorage::~SqliteStorage() = default;

void SqliteStorage::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw StorageError("database error: " + text);
  }
}

void SqliteStorage::CreateTables() {
  std::lock_guard lock(mutex_);
  Exec("BEGIN IMMEDIATE");
  try {
    for (const RecordLayout* record : AllRecords()) {
      std::string sql = "CREATE TABLE IF NOT EXISTS " + Quote(record->table) + " (" +
                        Quote(record->keyColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT";
      for (const FieldLayout& f : record->fields) {
        sql += ", " + Quote(f.name) + (f.kind == FieldKind::Integer ? " INTEGER" : " TEXT") +
               " NOT NULL";
      }
      sql += ", " + Quote(kReceivedAtColumn) + " TEXT NOT NULL)";
      Exec(sql);

      // A file written by something else must not be mixed with ours.
      Statement info(db_.get(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
      info.Bind(1, record->table);
      std::vector<std::string> have;
      while (info.Step()) have.push_back(info.Text(0));
      if (have != Columns(*record)) {
        throw StorageError("table " + std::string(record->table) +
                           " in the database has other columns than this server writes");
      }
    }
    Exec("CREATE INDEX IF NOT EXISTS \"partida_final_Id\" ON \"partida_final\" (\"Id\")");
    Exec("CREATE INDEX IF NOT EXISTS \"estadistica_IdPartida\" ON \"estadistica\" (\"IdPartida\")");
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int32_t SqliteStorage::Insert(const RecordLayout& record, const Values& values,
                              std::string_view receivedAt) {
  if (values.size() != record.fields.size()) {
    throw StorageError("record has the wrong number of fields");
  }
  std::string sql = "INSERT INTO " + Quote(record.table) + " (";
  std::string params;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    sql += Quote(record.fields[i].name) + ", ";
    params += "?" + std::to_string(i + 1) + ", ";
  }
  sql += Quote(kReceivedAtColumn) + ") VALUES (" + params + "?" +
         std::to_string(record.fields.size() + 1) + ")";

  std::lock_guard lock(mutex_);
  Exec("BEGIN IMMEDIATE");
  try {
    Statement insert(db_.get(), sql);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<int32_t>(&values[i])) {
        insert.Bind(index, static_cast<int64_t>(*n));
      } else {
        insert.Bind(index, std::get<std::string>(values[i]));
      }
    }
    insert.Bind(static_cast<int>(values.size() + 1), receivedAt);
    insert.Step();
    const sqlite3_int64 number = sqlite3_last_insert_rowid(db_.get());
    // The game reads the number as a 32-bit integer.
    if (number < 1 || number > std::numeric_limits<int32_t>::max()) {
      throw StorageError("record numbers exhausted");
    }
    Exec("COMMIT");
    return static_cast<int32_t>(number);
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool SqliteStorage::Exists(const RecordLayout& record, int32_t number) {
  std::lock_guard lock(mutex_);
  Statement query(db_.get(), "SELECT 1 FROM " + Quote(record.table) + " WHERE " +
                                 Quote(record.keyColumn) + " = ?1");
  query.Bind(1, static_cast<int64_t>(number));
  return query.Step();
}

void SqliteStorage::ForEachRow(const RecordLayout& record,
                               const std::function<void(const std::vector<std::string>&)>& row) {
  std::string sql = "SELECT ";
  const std::vector<std::string> columns = Columns(record);
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + Quote(columns[i]);
  sql += " FROM " + Quote(record.table) + " ORDER BY " + Quote(record.keyColumn);

  std::lock_guard lock(mutex_);
  // One read transaction, so the export is a consistent snapshot of the table.
  Statement query(db_.get(), sql);
  std::vector<std::string> cells(columns.size());
  while (query.Step()) {
    for (int c = 0; c < query.Columns(); ++c) cells[static_cast<std::size_t>(c)] = query.Text(c);
    row(cells);
  }
}

}  // namespace research
