/*
 * Stores and reads records in PostgreSQL through libpq, turning failed statements into
 * StorageError. Inserts pass through queue_ to writer threads, each with a connection of its own,
 * while existence checks, row reads, selects and transactions borrow one from a bounded pool
 * through a Lease, which resets a broken session and may run the work again. The constructor
 * checks the connection string, brings the tables up to date and only then starts the writers. A
 * database opened for reading only has no writers, and the write methods refuse by testing just
 * that. mutex_ guards the pool's idle_ and open_; the queue carries records to the writers and
 * their outcomes back.
 */
#include "PgStorage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>

#include "Schema.h"

namespace research {
namespace {

// Serialises table creation between server processes starting at the same time.
constexpr const char* kSetUpLockKey = "7450163207";
// Serialises the class roster's transactions between all processes on the database.
constexpr const char* kRosterLockKey = "7450163208";
// Holds the schema version (Schema.h).
constexpr std::string_view kVersionTable = "zorvik_schema";

// The leading space lets the type follow a quoted column name directly.
const char* SqlType(FieldKind kind) { return kind == FieldKind::Integer ? " integer" : " text"; }

// The quotes also keep mixed-case names such as IdPartida, which PostgreSQL would otherwise fold
// to lower case.
std::string Quote(std::string_view identifier) {
  // Identifiers come from the fixed record descriptions, never from a request.
  return "\"" + std::string(identifier) + "\"";
}

struct ResultClear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// libpq's messages end in a newline and may span lines; the log wants one line.
std::string OneLine(const char* text) {
  // Traced: "a\nb" gives "a; b", while "a\n" gives "a", because a final newline adds no semicolon
  // and the trailing space is trimmed.
  std::string line;
  for (const char* p = text ? text : ""; *p; ++p) {
    const char c = *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : *p;
    // Drops leading blanks and shrinks a run of blanks to one; a newline that follows a blank is
    // dropped here too, so it adds no semicolon.
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    if (*p == '\n' && !line.empty() && p[1] != '\0') line += ";";
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line.empty() ? "unknown error" : line;
}

// The server's primary message and SQLSTATE only: detail lines may quote the row's values.
std::string Describe(const PGresult* result, PGconn* conn) {
  // A null result, or one without a primary message, falls through to the connection's own
  // message.
  if (result != nullptr) {
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
      const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
      return OneLine(primary) + (state ? std::string(" (") + state + ")" : "");
    }
  }
  // Raised by libpq itself (a lost connection, say): no row data in it.
  return OneLine(PQerrorMessage(conn));
}

// Names only the database and host, so error texts built with it do not carry the user or password
// from the connection string.
std::string Where(PGconn* conn) {
  const char* db = PQdb(conn);
  const char* host = PQhost(conn);
  return std::string("\"") + (db ? db : "") + "\" on " + (host && *host ? host : "local socket");
}

// Connect() installs this because libpq's default processor prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

// One libpq session together with the names prepared on it. The two must change together, as
// prepared statements exist only in the session that made them.
struct PgStorage::Connection {
  struct Finish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
  };
  std::unique_ptr<PGconn, Finish> conn;
  std::set<std::string> prepared;  // statement names prepared on this session

  PGconn* get() const { return conn.get(); }

  // Reconnects a broken session. Throws StorageError when the database cannot be reached.
  void Reset() {
    // Cleared before the reset: the new session knows none of the old names, and a name left here
    // would make Execute() run a statement that does not exist there.
    prepared.clear();
    PQreset(get());
    if (PQstatus(get()) != CONNECTION_OK) {
      throw StorageError("lost the connection to PostgreSQL database " + Where(get()) +
                         " and cannot reconnect: " + OneLine(PQerrorMessage(get())));
    }
  }

  // A statement without parameters from the fixed table descriptions.
  void Command(const std::string& sql) {
    // PQexecParams takes a single statement per call, so each step of a longer job needs its own
    // Command(). One that returns rows counts as failed here and belongs in Query().
    Result r(PQexecParams(get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      throw StorageError("PostgreSQL statement failed: " + Describe(r.get(), get()));
    }
  }

  // Parameters go as text with their types left to the server, and a null pointer stands for SQL
  // NULL. Only a result that can hold rows is accepted, even if it holds none, so commands without
  // one go through Command().
  Result Query(const std::string& sql, const std::vector<const char*>& params) {
    Result r(PQexecParams(get(), sql.c_str(), static_cast<int>(params.size()), nullptr,
                          params.data(), nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      throw StorageError("PostgreSQL query failed: " + Describe(r.get(), get()));
    }
    return r;
  }

  void Prepare(const std::string& name, const std::string& sql, int params) {
    // Once a name is known its SQL is not looked at again, so one name must stand for one text
    // throughout.
    if (prepared.count(name)) return;
    Result r(PQprepare(get(), name.c_str(), sql.c_str(), params, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      throw StorageError("cannot prepare statement: " + Describe(r.get(), get()));
    }
    // Recorded only after the server accepted it, so a failed attempt is made again next time. A
    // rollback does not remove a prepared statement, so the entry stays right after one.
    prepared.insert(name);
  }

  // Needs a statement that yields a row set: an INSERT must have RETURNING, and may then return
  // zero rows without being an error.
  Result Execute(const std::string& name, const std::string& sql,
                 const std::vector<const char*>& params) {
    Prepare(name, sql, static_cast<int>(params.size()));
    Result r(PQexecPrepared(get(), name.c_str(), static_cast<int>(params.size()), params.data(),
                            nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      throw StorageError("PostgreSQL statement failed: " + Describe(r.get(), get()));
    }
    return r;
  }
};

// A connection borrowed from the pool; back to the pool when done, or closed when discarded.
class PgStorage::Lease {
 public:
  Lease(PgStorage& owner, std::unique_ptr<Connection> connection)
      : owner_(owner), connection_(std::move(connection)) {}
  // Runs on exceptions too, so a slot in the pool is given back however the work ends.
  ~Lease() { owner_.Release(std::move(connection_), keep_); }
  // With no copy or move, Acquire() can return a Lease only because the returned temporary is
  // built in place; the connection is thus released once.
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  // For a session left in a state the next borrower could not use: Release() then closes it and
  // frees its slot.
  void Discard() { keep_ = false; }

  // Runs `work` on the connection. A session that broke (the database restarted, an
  // administrator ended it) is reset and the work tried once more while `mayRetry()` says so.
  template <typename Work, typename MayRetry>
  auto Run(Work&& work, MayRetry&& mayRetry) {
    // PQstatus reports only what libpq has already noticed. A session that broke while idle may
    // still look fine here and fail in the work, which the catch below handles.
    if (PQstatus(connection_->get()) != CONNECTION_OK) connection_->Reset();
    try {
      return work(*connection_);
    } catch (const StorageError&) {
      // An error on a healthy session, such as a rejected statement, would fail again, so it goes
      // straight to the caller. Exceptions other than StorageError are not caught at all.
      if (PQstatus(connection_->get()) == CONNECTION_OK || !mayRetry()) throw;
    }
    connection_->Reset();
    // A second failure goes to the caller. As the work may run twice, it must be repeatable from
    // its start or have a mayRetry that says when it is not.
    return work(*connection_);
  }
  template <typename Work>
  auto Run(Work&& work) {
    // For work that can be repeated at any point, such as the reads and the table set-up.
    return Run(std::forward<Work>(work), [] { return true; });
  }

 private:
  PgStorage& owner_;
  std::unique_ptr<Connection> connection_;
  bool keep_ = true;
};

// A maxConnections or writers of 0 counts as 1, since an empty pool would make Acquire() wait
// without end. A schemaVersion of 0 or less means the current one.
PgStorage::PgStorage(std::string conninfo, Mode mode, std::size_t maxConnections,
                     std::size_t writers, int schemaVersion)
    : conninfo_(std::move(conninfo)), maxConnections_(maxConnections ? maxConnections : 1) {
  // libpq's own parse errors may quote the string, password and all: say only that it is bad.
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), &parseError);
  PQfreemem(parseError);
  if (options == nullptr) throw StorageError("malformed PostgreSQL connection string");
  PQconninfoFree(options);

  {
    // The inner block gives the lease back before the writers start, so they find the tables
    // ready.
    Lease lease = Acquire();
    lease.Run([&](Connection& c) {
      SetUpTables(c, mode, schemaVersion > 0 ? schemaVersion : CurrentSchemaVersion());
      return 0;
    });
  }
  if (mode == Mode::CreateIfMissing) {
    for (std::size_t i = 0; i < (writers ? writers : 1); ++i) {
      writers_.emplace_back([this] { WriterLoop(); });
    }
  }
}

PgStorage::~PgStorage() {
  // Closing must come before joining: a writer leaves its loop only when the queue hands it an
  // empty batch.
  queue_.Close();
  for (std::thread& t : writers_) t.join();
}

std::unique_ptr<PgStorage::Connection> PgStorage::Connect() const {
  // Defaults first: the connection string overrides them. The encoding comes last and always
  // applies, since the records are UTF-8.
  const char* const keywords[] = {"connect_timeout", "application_name", "dbname",
                                  "client_encoding", nullptr};
  // Paired with the keywords by position. A connect_timeout=3 in the connection string replaces
  // the "10" (seconds), because it is expanded at dbname, which comes later; a client_encoding
  // there is in turn replaced by UTF8.
  const char* const values[] = {"10", "zorvik-research-server", conninfo_.c_str(), "UTF8",
                                nullptr};
  auto connection = std::make_unique<Connection>();
  // The final 1 makes libpq read dbname as a whole connection string or URI instead of a plain
  // database name.
  connection->conn.reset(PQconnectdbParams(keywords, values, 1));
  PGconn* conn = connection->get();
  if (conn == nullptr) throw StorageError("out of memory connecting to PostgreSQL");
  if (PQstatus(conn) != CONNECTION_OK) {
    throw StorageError("cannot connect to PostgreSQL database " + Where(conn) + ": " +
                       OneLine(PQerrorMessage(conn)));
  }
  PQsetErrorVerbosity(conn, PQERRORS_TERSE);
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return connection;
}

// open_ counts the idle, the lent and the still connecting sessions. The wait has no time limit,
// so a thread that holds a lease must not ask for a second: with a pool of one it would wait for
// itself.
PgStorage::Lease PgStorage::Acquire() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
    // Checked again after each wake-up, since another thread may have taken the returned
    // connection first.
    if (open_ < maxConnections_) break;
    returned_.wait(lock);
  }
  // The slot is reserved before the lock is dropped, so threads connecting at once cannot pass the
  // limit, and a slow connect does not hold up those returning or borrowing other connections.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, Connect());
  } catch (...) {
    // A failed connect gives its slot back and wakes a waiter, which may then try to connect
    // itself.
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

void PgStorage::Release(std::unique_ptr<Connection> connection, bool keep) {
  std::lock_guard lock(mutex_);
  if (keep && connection) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  // Needed in both cases: a waiter can take the idle connection, or open a new one in the freed
  // slot.
  returned_.notify_one();
}

void PgStorage::SetUpTables(Connection& c, Mode mode, int schemaVersion) {
  const char* encoding = PQparameterStatus(c.get(), "server_encoding");
  const std::string serverEncoding = encoding ? encoding : "";
  // SQL_ASCII is accepted because such a database keeps the UTF-8 bytes as they come, without
  // conversion. An encoding the server did not report becomes "" and is refused.
  if (serverEncoding != "UTF8" && serverEncoding != "SQL_ASCII") {
    throw StorageError("PostgreSQL database " + Where(c.get()) + " uses encoding " +
                       serverEncoding + "; the records need a UTF8 database");
  }

  // Looks only in current_schema(), which is also where the unqualified CREATE TABLE statements
  // below put their tables.
  const auto tableThere = [&](std::string_view table) {
    const std::string name(table);
    Result r = c.Query(
        "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
        "AND table_name = $1",
        {name.c_str()});
    return PQntuples(r.get()) > 0;
  };
  // Column names must match in order as well as in content. Row 0 is the first column, the number
  // column, whose identity flag is tested.
  const auto check = [&](const RecordLayout& record, int version) {
    const std::string table(record.table);
    Result r = c.Query(
        "SELECT column_name::text, is_identity::text FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position",
        {table.c_str()});
    if (PQntuples(r.get()) == 0) {
      throw StorageError("table " + table + " is missing in PostgreSQL database " +
                         Where(c.get()));
    }
    std::vector<std::string> have;
    for (int i = 0; i < PQntuples(r.get()); ++i) have.emplace_back(PQgetvalue(r.get(), i, 0));
    // The number column must count by itself, or two processes could hand out one number.
    if (have != TableColumns(record, version) ||
        std::string_view(PQgetvalue(r.get(), 0, 1)) != "YES") {
      throw StorageError("table " + table +
                         " in the database has other columns than this server writes");
    }
  };
  // The version kept in zorvik_schema; 1 for the first release's tables, 0 for none at all.
  const auto readVersion = [&]() {
    if (tableThere(kVersionTable)) {
      Result r = c.Query("SELECT max(version)::text FROM " + Quote(kVersionTable), {});
      // max() over an empty version table still gives one row, holding NULL; the answer then comes
      // from which tables exist.
      if (PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)) {
        return std::atoi(PQgetvalue(r.get(), 0, 0));
      }
    }
    for (const RecordLayout* record : AllRecords()) {
      if (tableThere(record->table)) return 1;
    }
    return 0;
  };
  const auto tooNew = [&](int version) {
    if (version > CurrentSchemaVersion()) {
      throw StorageError("the database was written by a newer server (schema version " +
                         std::to_string(version) + ", this server knows up to " +
                         std::to_string(CurrentSchemaVersion()) + ")");
    }
  };

  // This mode changes nothing and takes no lock: it only checks that the tables can be read.
  if (mode == Mode::ExistingOnly) {
    const int version = readVersion();
    if (version == 0) {
      throw StorageError("table usuario is missing in PostgreSQL database " + Where(c.get()));
    }
    tooNew(version);
    for (const RecordLayout* record : TablesAt(version)) {
      check(*record, version);
      // A table may be right for its own, older version and still lack a column that ForEachRow()
      // selects through Columns().
      const std::vector<std::string> have = TableColumns(*record, version);
      for (const std::string& col : Columns(*record)) {
        if (std::find(have.begin(), have.end(), col) == have.end()) {
          throw StorageError("the database is from an earlier release; run serve on it once");
        }
      }
    }
    return;
  }

  // PostgreSQL can roll back table changes, so a step that fails leaves the tables and the stored
  // version as they were.
  c.Command("BEGIN");
  try {
    // Taken before the version is read and held until the transaction ends. A second process waits
    // here, then reads the version the first one committed instead of creating the tables again.
    c.Query("SELECT pg_advisory_xact_lock($1::bigint)::text", {kSetUpLockKey});
    int version = readVersion();
    if (version == 0) {
      // A new database: the first release's tables, then every step, as an old one would go.
      for (const RecordLayout* record : AllRecords()) {
        std::string sql = "CREATE TABLE " + Quote(record->table) + " (" +
                          Quote(record->keyColumn) +
                          " integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        for (const FieldLayout& f : FirstFields(*record)) {
          sql += ", " + Quote(f.name) + SqlType(f.kind) + " NOT NULL";
        }
        sql += ", " + Quote(kReceivedAtColumn) + " text NOT NULL)";
        c.Command(sql);
      }
      c.Command("CREATE INDEX \"partida_final_Id\" ON \"partida_final\" (\"Id\")");
      c.Command("CREATE INDEX \"estadistica_IdPartida\" ON \"estadistica\" (\"IdPartida\")");
      version = 1;
    }
    tooNew(version);
    // Existing tables are checked before the first change, so a table with unexpected columns is
    // not altered.
    for (const RecordLayout* record : TablesAt(version)) check(*record, version);
    for (const SchemaStep& step : SchemaSteps()) {
      // Runs only the steps between the stored and the wanted version: from 1 to 3, steps 2 and 3
      // run and step 4 is left out; on a database already at 3, none run.
      if (step.version <= version || step.version > schemaVersion) continue;
      if (const RecordLayout* t = step.newTable) {
        std::string sql = "CREATE TABLE " + Quote(t->table) + " (" + Quote(t->keyColumn) +
                          " integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        for (const FieldLayout& f : FirstFields(*t)) sql += ", " + Quote(f.name) + SqlType(f.kind) + " NOT NULL";
        c.Command(sql + ", " + Quote(kReceivedAtColumn) + " text NOT NULL)");
      }
      for (const AddedColumn& col : step.columns) {
        std::string sql = "ALTER TABLE " + Quote(col.table) + " ADD COLUMN " + Quote(col.column) +
                          SqlType(col.kind);
        // With a fill, rows already stored take it and the column can be NOT NULL; without one the
        // column is nullable and old rows read as NULL. A text fill gets single quotes, an integer
        // fill none.
        if (!col.fill.empty()) {
          sql += " NOT NULL DEFAULT " + (col.kind == FieldKind::Integer
                                             ? std::string(col.fill)
                                             : "'" + std::string(col.fill) + "'");
        }
        c.Command(sql);
      }
      // The ON CONFLICT clause in WriteBatch() needs this unique index. NULL keys do not clash in
      // it, so any number of records without a key can be stored.
      if (step.uniqueKeys) {
        for (const RecordLayout* record : AllRecords()) {
          c.Command("CREATE UNIQUE INDEX " +
                    Quote(std::string(record->table) + "_idempotency_key") + " ON " +
                    Quote(record->table) + " (" + Quote(kIdempotencyColumn) + ")");
        }
      }
      // Indexes follow the columns, as they may name one that this same step adds.
      for (const AddedIndex& index : step.indexes) c.Command(CreateIndexSql(index));
      if (const RecordLayout* t = step.newTable) {
        c.Command("CREATE UNIQUE INDEX " + Quote(std::string(t->table) + "_idempotency_key") +
                  " ON " + Quote(t->table) + " (" + Quote(kIdempotencyColumn) + ")");
      }
      for (std::string_view statement : step.statements) {
        c.Command(StepStatement(statement, "integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
      }
      if (step.reservePlayerNumbers) {
        // Rows already stored keep their numbers; new ones come after them and the reserve.
        c.Query("SELECT setval(pg_get_serial_sequence('usuario', 'Id'), GREATEST(" +
                    std::to_string(kFirstPlayerNumber - 1) +
                    ", (SELECT COALESCE(max(\"Id\"), 0) FROM \"usuario\"), COALESCE("
                    "pg_sequence_last_value(pg_get_serial_sequence('usuario', 'Id')::regclass), "
                    "0)))::text",
                {});
      }
      version = step.version;
    }
    c.Command("CREATE TABLE IF NOT EXISTS " + Quote(kVersionTable) + " (version integer NOT NULL)");
    // Emptied and refilled in the same transaction, so the table ends with exactly one row.
    c.Command("DELETE FROM " + Quote(kVersionTable));
    c.Command("INSERT INTO " + Quote(kVersionTable) + " VALUES (" + std::to_string(version) + ")");
    c.Command("COMMIT");
  } catch (...) {
    // On a broken session there is nothing to send; the server drops the open transaction itself.
    // The plain PQexec ignores its own failure, so the first error is the one rethrown.
    if (PQstatus(c.get()) == CONNECTION_OK) {
      Result r(PQexec(c.get(), "ROLLBACK"));
    }
    throw;
  }
}

StoredRecord PgStorage::Store(const RecordLayout& record, const Values& values,
                              std::string_view receivedAt, std::string_view key) {
  if (writers_.empty()) throw StorageError("the database was opened for reading only");
  // WriteBatch() pairs values with fields by index, so the counts must agree before the record is
  // queued.
  if (values.size() != record.fields.size()) {
    throw StorageError("record has the wrong number of fields");
  }
  // Lives on this stack and points at the caller's record and values, so all of them must last
  // until Submit() returns with the result.
  PendingWrite w;
  w.record = &record;
  w.values = &values;
  w.receivedAt = receivedAt;
  w.key = key;
  return queue_.Submit(w);
}

// With `alone` false the batch is one transaction: one commit serves all the records, and any
// failure undoes them all and throws. With `alone` true each record commits by itself and its
// failure is kept in its own `error`.
void PgStorage::WriteBatch(Connection& c, const std::vector<PendingWrite*>& batch, bool alone) {
  const auto one = [&](PendingWrite& w) {
    const RecordLayout& record = *w.record;
    std::string sql = "INSERT INTO " + Quote(record.table) + " (";
    std::string params;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      sql += Quote(record.fields[i].name) + ", ";
      params += "$" + std::to_string(i + 1) + ", ";
    }
    const std::size_t n = record.fields.size();
    // For two fields a and b the parameters are $1 and $2, then $3 for the time of receipt and $4
    // for the key. RETURNING gives the new number, or no row when the key exists.
    sql += Quote(kReceivedAtColumn) + ", " + Quote(kIdempotencyColumn) + ") VALUES (" + params +
           "$" + std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ") ON CONFLICT (" +
           Quote(kIdempotencyColumn) + ") DO NOTHING RETURNING " + Quote(record.keyColumn);
    std::vector<std::string> text;
    text.reserve(n + 2);
    for (const Value& v : *w.values) {
      if (const auto* i = std::get_if<int32_t>(&v)) {
        text.push_back(std::to_string(*i));
      } else {
        text.push_back(std::get<std::string>(v));
      }
    }
    text.emplace_back(w.receivedAt);
    text.emplace_back(w.key);
    // Pointers are taken only once `text` is complete, since adding strings could move the earlier
    // ones. `text` must outlive both Execute() calls.
    std::vector<const char*> args;
    for (const std::string& t : text) args.push_back(t.c_str());
    for (std::size_t i = 0; i < n; ++i) {
      // NULL: an integer field the sender's release did not have.
      if (record.fields[i].kind == FieldKind::Integer && !std::holds_alternative<int32_t>((*w.values)[i])) {
        args[i] = nullptr;
      }
    }
    if (w.key.empty()) args.back() = nullptr;  // NULL: no key

    Result r = c.Execute("zv_insert_" + std::string(record.table), sql, args);
    bool repeated = false;
    if (PQntuples(r.get()) != 1) {
      // The key is stored already (by this batch, another writer or another process).
      r = c.Execute("zv_bykey_" + std::string(record.table),
                    "SELECT " + Quote(record.keyColumn) + " FROM " + Quote(record.table) +
                        " WHERE " + Quote(kIdempotencyColumn) + " = $1",
                    {text.back().c_str()});
      // The insert waits for another transaction that is storing the same key, so at the default
      // isolation level this lookup sees that row once committed. It can still find none, for
      // example when the row was deleted in between.
      if (PQntuples(r.get()) != 1) throw StorageError("insert returned no record number");
      repeated = true;
    }
    const std::string_view number(PQgetvalue(r.get(), 0, 0));
    int64_t v = 0;
    // The whole text must be a number from 1 to 2147483647; 2147483648 is refused, and within a
    // batch that rolls back the insert.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    // The game reads the number as a 32-bit integer.
    if (ec != std::errc() || end != number.data() + number.size() || v < 1 ||
        v > std::numeric_limits<int32_t>::max()) {
      throw StorageError("record numbers exhausted");
    }
    // Set before the batch commits, so it counts only if the commit succeeds; a later run
    // overwrites it.
    w.result = {static_cast<int32_t>(v), repeated};
  };

  if (alone) {
    for (PendingWrite* w : batch) {
      try {
        one(*w);  // a statement by itself commits by itself
        w->written = true;
      } catch (const StorageError&) {
        // Without a session the remaining records cannot be stored either. WriterLoop() then gives
        // the error to those neither written nor already failed.
        if (PQstatus(c.get()) != CONNECTION_OK) throw;
        w->error = std::current_exception();
      }
    }
    return;
  }
  c.Command("BEGIN");
  try {
    for (PendingWrite* w : batch) one(*w);
    c.Command("COMMIT");
  } catch (...) {
    if (PQstatus(c.get()) == CONNECTION_OK) {
      Result r(PQexec(c.get(), "ROLLBACK"));
    }
    throw;
  }
}

void PgStorage::WriterLoop() {
  constexpr std::size_t kMaxBatch = 512;
  // Belongs to this thread and is not counted in the pool's limit. It is opened with the first
  // batch, so a database that is down fails that batch and the thread goes on to try again with
  // the next.
  std::unique_ptr<Connection> c;
  while (true) {
    std::vector<PendingWrite*> batch = queue_.Take(kMaxBatch);
    if (batch.empty()) return;
    for (PendingWrite* w : batch) w->error = nullptr;
    try {
      if (!c) c = Connect();
      if (PQstatus(c->get()) != CONNECTION_OK) c->Reset();
      try {
        WriteBatch(*c, batch, false);
      } catch (const StorageError&) {
        // A broken session is reset and the batch tried once more. A retry may store a record
        // without a key twice only if the session broke between the commit and its reply; a
        // lost record would be worse, and records with a key are stored once either way.
        if (PQstatus(c->get()) != CONNECTION_OK) c->Reset();
        // One record that cannot be stored must not fail the others: each on its own.
        WriteBatch(*c, batch, true);
      }
    } catch (const StorageError& e) {
      for (PendingWrite* w : batch) {
        // Records stored or refused one by one before the break keep their own outcome.
        if (!w->error && !w->written) w->error = std::make_exception_ptr(StorageError(e.what()));
      }
    }
    // Reached after success and after a StorageError alike, so the outcomes go back through the
    // queue in both cases.
    queue_.Finish(batch);
  }
}

// `keys` must have an entry for each of the values, an empty one meaning no key. Results come back
// in the order of `values`.
std::vector<StoredRecord> PgStorage::StoreAll(const RecordLayout& record,
                                                const std::vector<Values>& values,
                                                std::string_view receivedAt,
                                                const std::vector<std::string>& keys) {
  if (writers_.empty()) throw StorageError("the database was opened for reading only");
  // Sized in full at the start, so the addresses collected in `all` stay valid.
  std::vector<PendingWrite> writes(values.size());
  std::vector<PendingWrite*> all;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A wrong count in any record throws before SubmitAll(), so none of them is queued.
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

bool PgStorage::Exists(const RecordLayout& record, int32_t number) {
  const std::string sql = "SELECT 1 FROM " + Quote(record.table) + " WHERE " +
                          Quote(record.keyColumn) + " = $1";
  const std::string arg = std::to_string(number);
  Lease lease = Acquire();
  return lease.Run([&](Connection& c) {
    Result r = c.Execute("zv_exists_" + std::string(record.table), sql, {arg.c_str()});
    return PQntuples(r.get()) > 0;
  });
}

void PgStorage::ForEachRow(const RecordLayout& record,
                           const std::function<void(const std::vector<std::string>&)>& row) {
  const std::vector<std::string> columns = Columns(record);
  std::string sql = "SELECT ";
  // Sets the order of the cells handed to `row`: that of Columns(record).
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + Quote(columns[i]);
  sql += " FROM " + Quote(record.table) + " ORDER BY " + Quote(record.keyColumn);
  const std::string name = "zv_rows_" + std::string(record.table);

  Lease lease = Acquire();
  // Turns true with the first row handed over. From then on a broken session is an error and not a
  // retry, which would start again and deliver the same rows twice.
  bool delivered = false;
  lease.Run(
      [&](Connection& c) {
        c.Prepare(name, sql, 0);
        // One statement is one snapshot; rows arrive one at a time, so a large table does not
        // have to fit in memory.
        if (!PQsendQueryPrepared(c.get(), name.c_str(), 0, nullptr, nullptr, nullptr, 0)) {
          throw StorageError("PostgreSQL query failed: " + OneLine(PQerrorMessage(c.get())));
        }
        // Must come after the query is sent and before the first PQgetResult, or libpq collects
        // the whole result first.
        PQsetSingleRowMode(c.get());
        std::vector<std::string> cells(columns.size());
        std::string error;
        // Read until null even after an error, because the session takes no new query before that.
        // An error can arrive after some rows, so `row` may have run before this method throws.
        while (Result r{PQgetResult(c.get())}) {
          const ExecStatusType status = PQresultStatus(r.get());
          if (status == PGRES_SINGLE_TUPLE && error.empty()) {
            const int fields = std::min(PQnfields(r.get()), static_cast<int>(cells.size()));
            for (int f = 0; f < fields; ++f) {
              // The cells are reused for the next row, so `row` must copy what it keeps. A NULL
              // arrives as an empty string.
              cells[static_cast<std::size_t>(f)] = PQgetvalue(r.get(), 0, f);
            }
            delivered = true;
            try {
              row(cells);
            } catch (...) {
              // The rest of the rows are still on their way: this session cannot be reused.
              lease.Discard();
              throw;
            }
          } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK &&
                     error.empty()) {
            error = Describe(r.get(), c.get());
          }
        }
        if (!error.empty()) throw StorageError("PostgreSQL query failed: " + error);
        return 0;
      },
      [&] { return !delivered; });
}

namespace {

// The queries are written with SQLite's ?N; PostgreSQL numbers its parameters $N.
std::string DollarParameters(std::string_view sql) {
  // Turns "?1" into "$1". It replaces each question mark, even inside a quoted literal, so the
  // queries must use it for parameters only.
  std::string text(sql);
  std::replace(text.begin(), text.end(), '?', '$');
  return text;
}

// Callers pass libpq pointers into these strings, so they must keep the returned vector until the
// statement has run.
std::vector<std::string> ParameterTexts(const Values& params) {
  std::vector<std::string> values;
  for (const Value& v : params) {
    if (const auto* n = std::get_if<int32_t>(&v)) {
      values.push_back(std::to_string(*n));
    } else {
      values.push_back(std::get<std::string>(v));
    }
  }
  return values;
}

}  // namespace

// Runs statements on the session where Transact() has opened a transaction. It only refers to that
// connection, so it must not be kept after the work returns.
class PgTransaction final : public Transaction {
 public:
  explicit PgTransaction(PgStorage::Connection& c) : c_(c) {}
  std::size_t Run(std::string_view sql, const Values& params,
                  const std::function<void(const std::vector<std::string>&)>& row) override {
    const std::string text = DollarParameters(sql);
    const std::vector<std::string> values = ParameterTexts(params);
    std::vector<const char*> args;
    for (const std::string& v : values) args.push_back(v.c_str());
    Result r(PQexecParams(c_.get(), text.c_str(), static_cast<int>(args.size()), nullptr,
                          args.data(), nullptr, nullptr, 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      throw StorageError("PostgreSQL statement failed: " + Describe(r.get(), c_.get()));
    }
    // A statement without a row set reports 0 even if it changed rows; one that must count them
    // needs RETURNING.
    if (status == PGRES_COMMAND_OK) return 0;
    std::vector<std::string> cells(static_cast<std::size_t>(PQnfields(r.get())));
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      for (int f = 0; f < PQnfields(r.get()); ++f) {
        cells[static_cast<std::size_t>(f)].assign(
            PQgetvalue(r.get(), i, f), static_cast<std::size_t>(PQgetlength(r.get(), i, f)));
      }
      // `row` may be empty when only the count matters. The result is already complete in memory,
      // so `row` may run further statements in the same transaction.
      if (row) row(cells);
    }
    return static_cast<std::size_t>(PQntuples(r.get()));
  }

 private:
  PgStorage::Connection& c_;
};

// The work may run a second time after a break, so it must not leave effects outside the
// transaction that a repeat would double. Any exception from it rolls the transaction back and
// reaches the caller, unless that retry applies.
void PgStorage::Transact(const std::function<void(Transaction&)>& work) {
  if (writers_.empty()) throw StorageError("the database was opened for reading only");
  Lease lease = Acquire();
  bool committing = false;
  lease.Run(
      [&](Connection& c) {
        c.Command("BEGIN");
        try {
          // Held until commit or rollback, so transactions run through here go one after another,
          // and what one reads cannot be changed by another before it commits.
          c.Query("SELECT pg_advisory_xact_lock($1::bigint)::text", {kRosterLockKey});
          PgTransaction t(c);
          work(t);
          // Set before the commit is sent: if the session breaks during it, the outcome is
          // unknown, and running the work again could apply it twice.
          committing = true;
          c.Command("COMMIT");
        } catch (...) {
          if (PQstatus(c.get()) == CONNECTION_OK) {
            Result r(PQexec(c.get(), "ROLLBACK"));
          }
          throw;
        }
        return 0;
      },
      // Tried again on a fresh session only when the break came before the commit was sent.
      [&] { return !committing; });
}

void PgStorage::Select(std::string_view sql, const Values& params,
                       const std::function<void(const std::vector<std::string>&)>& row) {
  const std::string text = DollarParameters(sql);
  const std::vector<std::string> values = ParameterTexts(params);
  std::vector<const char*> args;
  for (const std::string& v : values) args.push_back(v.c_str());
  Lease lease = Acquire();
  // Only the query is retried, not the callbacks, so no row is delivered twice. The whole result
  // is held in memory, unlike in ForEachRow(), and the lease stays out while `row` runs.
  Result r = lease.Run([&](Connection& c) { return c.Query(text, args); });
  std::vector<std::string> cells(static_cast<std::size_t>(PQnfields(r.get())));
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    for (int f = 0; f < PQnfields(r.get()); ++f) {
      cells[static_cast<std::size_t>(f)].assign(
          PQgetvalue(r.get(), i, f), static_cast<std::size_t>(PQgetlength(r.get(), i, f)));
    }
    row(cells);
  }
}

}  // namespace research
