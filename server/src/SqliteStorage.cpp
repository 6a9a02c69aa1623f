/*
 * Stores the records in one SQLite file through a single writer thread that puts waiting records
 * into shared transactions. Store and StoreAll hand PendingWrite entries to queue_; WriterLoop
 * takes them in batches, WriteOne inserts each, and Finish reports back after the commit. Reads
 * share reader_ under readMutex_, roster work has its own connection in Transact, and
 * CheckpointLoop keeps the write-ahead log small from a fourth. SetUp has to finish before the
 * other connections open and the threads start, since it creates, checks and upgrades the tables
 * they rely on.
 */
#include "SqliteStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "Schema.h"

namespace research {
namespace {

// Most records one transaction takes.
constexpr std::size_t kMaxBatch = 512;

std::string Quote(std::string_view identifier) {
  // Identifiers come from the fixed record descriptions, never from a request.
  return "\"" + std::string(identifier) + "\"";
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before sqlite3_free releases the message; if SQLite gave none, the connection's last
    // error serves.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw StorageError("database error: " + text);
  }
}

// SQLite ends the transaction by itself after some errors, such as a full disk, and autocommit is
// then on again, so there is nothing to roll back. The result is ignored because the callers are
// already handling an earlier error.
void Rollback(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// For statements kept across many calls, which is what the PERSISTENT hint tells SQLite. The
// caller owns the result and must finalize it.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    throw StorageError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
  }
  return stmt;
}

// Runs a prepared statement to its next row; true while a row is there.
bool Step(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StorageError(std::string("database step failed: ") + sqlite3_errmsg(db));
}

void Check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw StorageError(std::string("cannot bind: ") + sqlite3_errmsg(db));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the text need not outlive this call.
void BindText(sqlite3* db, sqlite3_stmt* s, int index, std::string_view text) {
  Check(db, sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

// A statement used once; finalized when it goes.
class Statement {
 public:
  // A throw here skips the destructor, but a failed prepare leaves stmt_ null, so nothing is left
  // to finalize.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw StorageError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void Bind(int index, int64_t value) { Check(db_, sqlite3_bind_int64(stmt_, index, value)); }
  void Bind(int index, std::string_view text) { BindText(db_, stmt_, index, text); }
  bool Step() { return research::Step(db_, stmt_); }
  int Columns() const { return sqlite3_column_count(stmt_); }
  // The text is fetched before its length: sqlite3_column_text may convert the value, and the byte
  // count must be that of the converted UTF-8. NULL comes back as an empty string. Columns count
  // from 0, while Bind counts parameters from 1.
  std::string Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The cell as text into `out`, keeping its buffer; integers written here, not by SQLite.
  void TextInto(int column, std::string& out) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_INTEGER) {
      // The longest 64-bit integer, with its minus sign, takes 20 characters, so to_chars cannot
      // run out of room.
      char buf[24];
      const auto end = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(stmt_, column)).ptr;
      out.assign(buf, end);
      return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    if (p == nullptr) {
      out.clear();
    } else {
      out.assign(p, static_cast<std::size_t>(n));
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A log cut back keeps at most this much of its file, to be written over.
constexpr long long kLogKeptBytes = 4LL << 20;

// DateTime is stored as text too; its year-first form sorts in time order. The leading space lets
// callers append the type straight after a column name.
const char* SqlType(FieldKind kind) { return kind == FieldKind::Integer ? " INTEGER" : " TEXT"; }

}  // namespace

// sqlite3_close_v2 puts off the real closing until the last statement is finalized, so a statement
// that goes later does no harm.
void SqliteStorage::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteStorage::Finaliser::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

// SQLite may hand out a connection even when opening fails, so it is given an owner before rc is
// checked and is closed on the throw. The busy timeout lets a connection wait up to 5 seconds for
// a lock another one holds, which matters because the writer, the roster and the checkpoints all
// compete for the same file.
std::unique_ptr<sqlite3, SqliteStorage::Closer> SqliteStorage::Open(const std::string& path,
                                                                    int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    throw StorageError("cannot open database " + path + ": " +
                       (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

// A schemaVersion of 0 or less means the current one; a positive one stops the upgrade at that
// version. With ExistingOnly only db_ and reader_ are opened: no thread runs, and Store, StoreAll
// and Transact refuse by that.
SqliteStorage::SqliteStorage(const std::string& path, Mode mode, long long logLimitBytes, int schemaVersion)
    : logLimitBytes_(logLimitBytes) {
  if (mode == Mode::CreateIfMissing) {
    // The records are children's: a new database is its owner's alone, and SQLite gives its
    // log files (-wal, -shm) the same mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes the call fail for a file that is already there, which keeps its mode; any other
    // failure shows up when Open tries the same path.
    if (fd >= 0) ::close(fd);
  }
  // Without SQLITE_OPEN_CREATE a mistyped path is an error instead of a new, empty database.
  db_ = Open(path, SQLITE_OPEN_READWRITE | (mode == Mode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0));
  // Has to come before SetUp, since SQLite cannot switch to WAL inside a transaction. WAL lets
  // reader_ read while a commit is under way.
  if (mode == Mode::CreateIfMissing) Exec(db_.get(), "PRAGMA journal_mode=WAL");
  // Every commit reaches the disk before its requests are answered.
  Exec(db_.get(), "PRAGMA synchronous=FULL");
  Exec(db_.get(), "PRAGMA foreign_keys=OFF");
  SetUp(mode, schemaVersion > 0 ? schemaVersion : CurrentSchemaVersion());
  reader_ = Open(path, SQLITE_OPEN_READONLY);
  if (mode == Mode::CreateIfMissing) {
    // Checkpoints run beside the commits, not inside one.
    Exec(db_.get(), "PRAGMA wal_autocheckpoint=0");
    // A transaction belongs to its connection, so roster work needs one apart from db_, where the
    // writer thread begins and commits its own.
    roster_ = Open(path, SQLITE_OPEN_READWRITE);
    // synchronous is a setting of the connection, not of the file, so it is set again on each one
    // that writes.
    Exec(roster_.get(), "PRAGMA synchronous=FULL");
    // A log cut back to its beginning keeps no more than this on disk.
    Exec(db_.get(), "PRAGMA journal_size_limit=" + std::to_string(std::min(kLogKeptBytes, logLimitBytes_)));
    logPath_ = path + "-wal";
    checkpointer_ = Open(path, SQLITE_OPEN_READWRITE);
    Exec(checkpointer_.get(), "PRAGMA synchronous=FULL");
    // Started last, as the loops use db_, checkpointer_ and logPath_ from the first moment.
    writer_ = std::thread([this] { WriterLoop(); });
    checkpoints_ = std::thread([this] { CheckpointLoop(); });
  }
}

// The order matters: the closed queue lets WriterLoop end, and only then do the checkpoints stop.
// The prepared statements are cleared once no thread can use them, while db_ is still open.
SqliteStorage::~SqliteStorage() {
  queue_.Close();
  if (writer_.joinable()) writer_.join();
  {
    // Set under the mutex, so that CheckpointLoop cannot test closing_, find it false and then
    // miss the wake-up.
    std::lock_guard lock(checkpointMutex_);
    closing_ = true;
  }
  checkpointWake_.notify_all();
  if (checkpoints_.joinable()) checkpoints_.join();
  prepared_.clear();
}

// wait_for returns false after 200 ms without closing_, which starts a round, and true once
// closing_ is set, which ends the loop. The results of the checkpoints are ignored: what one round
// could not copy, a later one tries again.
void SqliteStorage::CheckpointLoop() {
  std::unique_lock lock(checkpointMutex_);
  while (!checkpointWake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return closing_; })) {
    // Released during the disk work, so the destructor can set closing_ without waiting for a
    // checkpoint.
    lock.unlock();
    // PASSIVE: copies what it can without waiting for the writer or readers. Once the whole log
    // is copied, the next commit starts it again from its beginning, so it stays small.
    sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                              nullptr);
    // Under steady writes the log never empties for a passive checkpoint to start it again, so
    // past a size the commits wait while it is copied whole and cut back to nothing.
    struct stat st {};
    if (::stat(logPath_.c_str(), &st) == 0 && st.st_size > logLimitBytes_) {
      sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr);
    }
    lock.lock();
  }
}

// Everything happens in one transaction, so a failure at any step leaves the file as it was. When
// the file may be changed, the write lock is taken at the start, so two servers starting together
// cannot both create the tables. The file's version is read first, then its tables are compared
// with that version, and only then are steps applied.
void SqliteStorage::SetUp(Mode mode, int schemaVersion) {
  sqlite3* db = db_.get();
  Exec(db, mode == Mode::CreateIfMissing ? "BEGIN IMMEDIATE" : "BEGIN");
  try {
    Statement versionQuery(db, "PRAGMA user_version");
    versionQuery.Step();
    int version = static_cast<int>(versionQuery.Int(0));
    std::size_t present = 0;
    for (const RecordLayout* record : AllRecords()) {
      Statement t(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
      t.Bind(1, record->table);
      present += t.Step() ? 1 : 0;
    }
    // Version 0 has two meanings: without any of the tables the file is new, with at least one of
    // them it comes from the first release. If only some are there, the check below finds the
    // missing one.
    if (present == 0 && version == 0) {
      if (mode == Mode::ExistingOnly) throw StorageError("the database holds no research tables");
      // A new file: the first release's tables, then every step, as an old file would go.
      for (const RecordLayout* record : AllRecords()) {
        // AUTOINCREMENT keeps a number from being given out again, even after its row has been
        // deleted.
        std::string sql = "CREATE TABLE " + Quote(record->table) + " (" +
                          Quote(record->keyColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const FieldLayout& f : FirstFields(*record)) {
          sql += ", " + Quote(f.name) + SqlType(f.kind) + " NOT NULL";
        }
        sql += ", " + Quote(kReceivedAtColumn) + " TEXT NOT NULL)";
        Exec(db, sql);
      }
      Exec(db, "CREATE INDEX \"partida_final_Id\" ON \"partida_final\" (\"Id\")");
      Exec(db, "CREATE INDEX \"estadistica_IdPartida\" ON \"estadistica\" (\"IdPartida\")");
      version = 1;
    } else if (version == 0) {
      version = 1;  // the first release kept no version
    }
    // Refused before the columns are compared, because this server cannot know what a later
    // version's tables look like.
    if (version > CurrentSchemaVersion()) {
      throw StorageError("the database was written by a newer server (schema version " +
                         std::to_string(version) + ", this server knows up to " +
                         std::to_string(CurrentSchemaVersion()) + ")");
    }
    // A file written by something else must not be mixed with ours.
    for (const RecordLayout* record : TablesAt(version)) {
      // Ordered by cid, the table's own column order, since the comparison below is of whole
      // lists: the same columns in another order are refused too.
      Statement info(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
      info.Bind(1, record->table);
      std::vector<std::string> have;
      while (info.Step()) have.push_back(info.Text(0));
      if (have.empty()) {
        throw StorageError("table " + std::string(record->table) + " is missing in the database");
      }
      if (have != TableColumns(*record, version)) {
        throw StorageError("table " + std::string(record->table) +
                           " in the database has other columns than this server writes");
      }
    }
    if (mode == Mode::CreateIfMissing) {
      for (const SchemaStep& step : SchemaSteps()) {
        // A file at version 4 opened for version 6 gets steps 5 and 6. One already past
        // schemaVersion gets none and keeps its version.
        if (step.version <= version || step.version > schemaVersion) continue;
        ApplyStep(step);
        version = step.version;
      }
      Exec(db, "PRAGMA user_version = " + std::to_string(version));
    } else {
      // The export reads the form fields; an older file may lack a field added since.
      for (const RecordLayout* record : TablesAt(version)) {
        const std::vector<std::string> have = TableColumns(*record, version);
        // A column missing here would otherwise surface later, as a failing SELECT in ForEachRow.
        for (const std::string& c : Columns(*record)) {
          if (std::find(have.begin(), have.end(), c) == have.end()) {
            throw StorageError("the database is from an earlier release; run serve on it once");
          }
        }
      }
    }
    Exec(db, "COMMIT");
    version_ = version;
  } catch (...) {
    Rollback(db);
    throw;
  }
}

// Runs inside SetUp's transaction. The order is fixed by what each part needs: the table before
// its columns, and the columns before the indexes on them.
void SqliteStorage::ApplyStep(const SchemaStep& step) {
  sqlite3* db = db_.get();
  if (const RecordLayout* t = step.newTable) {
    std::string sql = "CREATE TABLE " + Quote(t->table) + " (" + Quote(t->keyColumn) +
                      " INTEGER PRIMARY KEY AUTOINCREMENT";
    // Only the fields that no step adds; the others come from the ALTER TABLE below, in this step
    // or a later one. Creating them here as well would make that ALTER fail.
    for (const FieldLayout& f : FirstFields(*t)) sql += ", " + Quote(f.name) + SqlType(f.kind) + " NOT NULL";
    Exec(db, sql + ", " + Quote(kReceivedAtColumn) + " TEXT NOT NULL)");
  }
  for (const AddedColumn& c : step.columns) {
    std::string sql = "ALTER TABLE " + Quote(c.table) + " ADD COLUMN " + Quote(c.column) +
                      SqlType(c.kind);
    // SQLite accepts a new NOT NULL column only with a default that is not NULL, and the rows
    // already stored take it. An Integer with fill "0" becomes INTEGER NOT NULL DEFAULT 0; without
    // a fill, old rows hold NULL.
    if (!c.fill.empty()) {
      sql += " NOT NULL DEFAULT " +
             (c.kind == FieldKind::Integer ? std::string(c.fill) : "'" + std::string(c.fill) + "'");
    }
    Exec(db, sql);
  }
  // SQLite treats NULLs in a unique index as different from each other, so any number of records
  // without a key can be stored.
  if (step.uniqueKeys) {
    for (const RecordLayout* record : AllRecords()) {
      Exec(db, "CREATE UNIQUE INDEX " + Quote(std::string(record->table) + "_idempotency_key") +
                   " ON " + Quote(record->table) + " (" + Quote(kIdempotencyColumn) + ")");
    }
  }
  for (const AddedIndex& index : step.indexes) Exec(db, CreateIndexSql(index));
  if (const RecordLayout* t = step.newTable) {
    Exec(db, "CREATE UNIQUE INDEX " + Quote(std::string(t->table) + "_idempotency_key") + " ON " +
                 Quote(t->table) + " (" + Quote(kIdempotencyColumn) + ")");
  }
  for (std::string_view statement : step.statements) {
    Exec(db, StepStatement(statement, "INTEGER PRIMARY KEY AUTOINCREMENT"));
  }
  if (step.reservePlayerNumbers) {
    // AUTOINCREMENT counts on from sqlite_sequence; rows already stored keep their numbers.
    const std::string floor = std::to_string(kFirstPlayerNumber - 1);
    // The next number is one more than seq, hence the minus 1 in the floor. If the first number is
    // 100, a seq of 7 rises to 99 and the next player gets 100, while a seq of 250 stays and the
    // next gets 251.
    Exec(db, "UPDATE sqlite_sequence SET seq = max(seq, " + floor + ") WHERE name = 'usuario'");
    // sqlite_sequence has no row for a table until its first insert. The UPDATE counts a matched
    // row even if its value stays the same, so 0 means that the row is missing.
    if (sqlite3_changes(db) == 0) {
      Exec(db, "INSERT INTO sqlite_sequence (name, seq) VALUES ('usuario', " + floor + ")");
    }
  }
}

// Builds both statements at a table's first use and keeps them. Called only from the writer
// thread, so prepared_ needs no lock. The parameters follow the fields: with 3 fields they are ?1
// to ?3, the time received is ?4 and the key ?5.
SqliteStorage::Prepared& SqliteStorage::PreparedFor(const RecordLayout& record) {
  auto it = prepared_.find(record.table);
  if (it != prepared_.end()) return it->second;
  std::string sql = "INSERT INTO " + Quote(record.table) + " (";
  std::string params;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    sql += Quote(record.fields[i].name) + ", ";
    params += "?" + std::to_string(i + 1) + ", ";
  }
  const std::size_t n = record.fields.size();
  sql += Quote(kReceivedAtColumn) + ", " + Quote(kIdempotencyColumn) + ") VALUES (" + params +
         "?" + std::to_string(n + 1) + ", ?" + std::to_string(n + 2) + ")";
  Prepared p;
  p.insert.reset(Prepare(db_.get(), sql));
  p.byKey.reset(Prepare(db_.get(), "SELECT " + Quote(record.keyColumn) + " FROM " +
                                       Quote(record.table) + " WHERE " +
                                       Quote(kIdempotencyColumn) + " = ?1"));
  return prepared_.emplace(record.table, std::move(p)).first->second;
}

// Needs an open transaction, which WriterLoop begins and commits. A key already in the table gives
// back the number stored with it, marked true, and nothing is written; the new values are not
// compared with the old ones. This also catches a key repeated within one batch, as the connection
// sees its own uncommitted rows.
void SqliteStorage::WriteOne(PendingWrite& w) {
  sqlite3* db = db_.get();
  const RecordLayout& record = *w.record;
  if (w.values->size() != record.fields.size()) {
    throw StorageError("record has the wrong number of fields");
  }
  Prepared& p = PreparedFor(record);
  if (!w.key.empty()) {
    sqlite3_stmt* q = p.byKey.get();
    // Reset before binding, because SQLite refuses to bind to a statement still in the middle of a
    // run, as an earlier error may have left it.
    sqlite3_reset(q);
    BindText(db, q, 1, w.key);
    const bool found = Step(db, q);
    // Read before the reset, after which the row's columns are no longer available.
    const int64_t number = found ? sqlite3_column_int64(q, 0) : 0;
    sqlite3_reset(q);
    if (found) {
      w.result = {static_cast<int32_t>(number), true};
      return;
    }
  }
  sqlite3_stmt* s = p.insert.get();
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  for (std::size_t i = 0; i < w.values->size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<int32_t>(&(*w.values)[i])) {
      Check(db, sqlite3_bind_int64(s, index, *n));
    } else if (record.fields[i].kind == FieldKind::Integer) {
      Check(db, sqlite3_bind_null(s, index));  // a field the sender's release did not have
    } else {
      BindText(db, s, index, std::get<std::string>((*w.values)[i]));
    }
  }
  const int n = static_cast<int>(w.values->size());
  BindText(db, s, n + 1, w.receivedAt);
  if (w.key.empty()) {
    Check(db, sqlite3_bind_null(s, n + 2));
  } else {
    BindText(db, s, n + 2, w.key);
  }
  Step(db, s);
  sqlite3_reset(s);
  // Counted per connection, and only this thread inserts through db_, so it is the row just
  // written. If the number is out of range, the throw below comes before the commit and the row is
  // rolled back.
  const sqlite3_int64 number = sqlite3_last_insert_rowid(db);
  // The game reads the number as a 32-bit integer.
  if (number < 1 || number > std::numeric_limits<int32_t>::max()) {
    throw StorageError("record numbers exhausted");
  }
  w.result = {static_cast<int32_t>(number), false};
}

// A batch shares one commit and so one wait for the disk, however many records it holds. Finish
// comes after the commit, or after the rollback of a failed record, so no caller is told of a
// number that might still be lost.
void SqliteStorage::WriterLoop() {
  sqlite3* db = db_.get();
  while (true) {
    std::vector<PendingWrite*> batch = queue_.Take(kMaxBatch);
    // An empty batch is the signal to stop.
    if (batch.empty()) return;
    try {
      Exec(db, "BEGIN IMMEDIATE");
      for (PendingWrite* w : batch) WriteOne(*w);
      Exec(db, "COMMIT");
    } catch (const std::exception&) {
      Rollback(db);
      // One record that cannot be stored must not fail the others: each on its own.
      for (PendingWrite* w : batch) {
        try {
          Exec(db, "BEGIN IMMEDIATE");
          // Runs again from the start, since the rollback removed the whole batch; the result set
          // in the first attempt is overwritten.
          WriteOne(*w);
          Exec(db, "COMMIT");
        } catch (const std::exception& e) {
          Rollback(db);
          // Kept in the entry instead of thrown, as an exception leaving this thread would end the
          // whole program.
          w->error = std::make_exception_ptr(StorageError(e.what()));
        }
      }
    }
    queue_.Finish(batch);
  }
}

// The entry lives on this stack and only points to the caller's record and values, so Submit must
// not return before the writer has finished with it.
StoredRecord SqliteStorage::Store(const RecordLayout& record, const Values& values,
                                  std::string_view receivedAt, std::string_view key) {
  if (!writer_.joinable()) throw StorageError("the database was opened for reading only");
  PendingWrite w;
  w.record = &record;
  w.values = &values;
  w.receivedAt = receivedAt;
  w.key = key;
  return queue_.Submit(w);
}

// keys[i] belongs to values[i], so keys needs at least as many entries; the results come back in
// the same order. The records are not stored all or nothing: if a batch fails, WriterLoop tries
// each alone, and some may remain while others fail.
std::vector<StoredRecord> SqliteStorage::StoreAll(const RecordLayout& record,
                                                const std::vector<Values>& values,
                                                std::string_view receivedAt,
                                                const std::vector<std::string>& keys) {
  if (!writer_.joinable()) throw StorageError("the database was opened for reading only");
  // Given its full size at once, because all holds pointers into it that a growing vector would
  // invalidate.
  std::vector<PendingWrite> writes(values.size());
  std::vector<PendingWrite*> all;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Checked before anything is queued, so one record of the wrong size stops the whole call with
    // nothing stored.
    if (values[i].size() != record.fields.size()) throw StorageError("record has the wrong number of fields");
    writes[i].record = &record;
    writes[i].values = &values[i];
    writes[i].receivedAt = receivedAt;
    writes[i].key = keys[i];
    all.push_back(&writes[i]);
  }
  queue_.SubmitAll(all);
  std::vector<StoredRecord> out;
  for (const PendingWrite& w : writes) out.push_back(w.result);
  return out;
}

// Reads through reader_, which sees committed rows only: a record still waiting in the queue does
// not exist yet.
bool SqliteStorage::Exists(const RecordLayout& record, int32_t number) {
  std::lock_guard lock(readMutex_);
  Statement query(reader_.get(), "SELECT 1 FROM " + Quote(record.table) + " WHERE " +
                                     Quote(record.keyColumn) + " = ?1");
  query.Bind(1, static_cast<int64_t>(number));
  return query.Step();
}

// Hands over the rows in the order of their numbers. The same cells vector is filled again for
// each row, so the callback must copy what it wants to keep. readMutex_ is held until the last
// row, and a slow callback keeps other threads' reads waiting.
void SqliteStorage::ForEachRow(const RecordLayout& record,
                               const std::function<void(const std::vector<std::string>&)>& row) {
  std::string sql = "SELECT ";
  const std::vector<std::string> columns = Columns(record);
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + Quote(columns[i]);
  sql += " FROM " + Quote(record.table) + " ORDER BY " + Quote(record.keyColumn);

  std::lock_guard lock(readMutex_);
  // One statement is one read transaction: a consistent snapshot of the table.
  Statement query(reader_.get(), sql);
  std::vector<std::string> cells(columns.size());
  while (query.Step()) {
    for (int c = 0; c < query.Columns(); ++c) cells[static_cast<std::size_t>(c)] = query.Text(c);
    row(cells);
  }
}

namespace {

// Only runs statements; beginning, committing and rolling back are left to Transact.
class SqliteTransaction final : public Transaction {
 public:
  explicit SqliteTransaction(sqlite3* db) : db_(db) {}
  // params[0] goes to ?1 and so on. The statement is stepped to its end even without a row
  // callback, since stepping is what carries out an INSERT or UPDATE. The result counts rows
  // returned, not rows changed, so a plain INSERT gives 0.
  std::size_t Run(std::string_view sql, const Values& params,
                  const std::function<void(const std::vector<std::string>&)>& row) override {
    Statement s(db_, std::string(sql));
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<int32_t>(&params[i])) {
        s.Bind(index, static_cast<int64_t>(*n));
      } else {
        s.Bind(index, std::string_view(std::get<std::string>(params[i])));
      }
    }
    std::size_t rows = 0;
    std::vector<std::string> cells;
    while (s.Step()) {
      ++rows;
      cells.resize(static_cast<std::size_t>(s.Columns()));
      for (int c = 0; c < s.Columns(); ++c) s.TextInto(c, cells[static_cast<std::size_t>(c)]);
      if (row) row(cells);
    }
    return rows;
  }

 private:
  sqlite3* db_;
};

}  // namespace

// An exception from the work undoes all of it and reaches the caller unchanged. The mutex is
// needed because one connection can hold only one transaction at a time. While the work runs, the
// writer thread waits for the write lock, at most for the busy timeout, so the work should be
// short and must not call Store, which would wait for that same writer.
void SqliteStorage::Transact(const std::function<void(Transaction&)>& work) {
  if (!roster_) throw StorageError("the database was opened for reading only");
  std::lock_guard lock(rosterMutex_);
  sqlite3* db = roster_.get();
  // IMMEDIATE: the write lock from the start, so what the work reads stays true until it commits.
  Exec(db, "BEGIN IMMEDIATE");
  try {
    SqliteTransaction t(db);
    work(t);
    Exec(db, "COMMIT");
  } catch (...) {
    Rollback(db);
    throw;
  }
}

// reader_ is opened read-only, so a statement that writes fails here. Unlike in Transaction's Run,
// row is called without a check and must be set if rows can come. The cells are reused from row to
// row, and NULL arrives as empty text.
void SqliteStorage::Select(std::string_view sql, const Values& params,
                           const std::function<void(const std::vector<std::string>&)>& row) {
  std::lock_guard lock(readMutex_);
  Statement query(reader_.get(), std::string(sql));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<int32_t>(&params[i])) {
      query.Bind(index, static_cast<int64_t>(*n));
    } else {
      query.Bind(index, std::string_view(std::get<std::string>(params[i])));
    }
  }
  std::vector<std::string> cells;
  while (query.Step()) {
    cells.resize(static_cast<std::size_t>(query.Columns()));
    for (int c = 0; c < query.Columns(); ++c) query.TextInto(c, cells[static_cast<std::size_t>(c)]);
    row(cells);
  }
}

}  // namespace research
