// The storage backends the tests run against: a SQLite file, and PostgreSQL when
// ZORVIK_TEST_PG holds a connection string (tests/with-postgres.sh starts a server and sets
// it). Every test gets a place of its own: a fresh file, or a fresh schema.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "OpenStorage.h"
#include "PgStorage.h"
#include "Schema.h"
#include "SqliteStorage.h"
#include "TestSupport.h"

namespace research::testing {

inline constexpr const char* kPgEnvironment = "ZORVIK_TEST_PG";

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Pg";
}

// Runs a test once per backend.
#define ZV_INSTANTIATE_FOR_BACKENDS(Suite)                                           \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                          \
                           ::testing::Values(::research::testing::Backend::Sqlite,   \
                                             ::research::testing::Backend::Postgres), \
                           ::research::testing::BackendName)

// The version of the schema step that made `table` (no column given) or added `column` to it;
// the version before it is the one a database of the release before that change is at.
inline int StepThatAdds(std::string_view table, std::string_view column = {}) {
  for (const SchemaStep& step : SchemaSteps()) {
    if (column.empty() && step.newTable && step.newTable->table == table) return step.version;
    for (const AddedColumn& c : step.columns) {
      if (!column.empty() && c.table == table && c.column == column) return step.version;
    }
  }
  ADD_FAILURE() << "no schema step adds " << table << (column.empty() ? "" : ".") << column;
  return 0;
}

// An empty database for one test, removed afterwards.
class TestDb {
 public:
  virtual ~TestDb() = default;
  // The --db value naming it.
  virtual std::string Db() const = 0;
  // Runs SQL on it directly, beside the storage under test.
  virtual void Exec(const std::string& sql) = 0;
  // A secret the connection string holds, which nothing may print; empty when none.
  virtual std::string Secret() const { return ""; }
  virtual std::unique_ptr<Storage> Open(StorageMode mode = StorageMode::CreateIfMissing) const {
    return OpenStorage(Db(), mode);
  }
  // Makes the empty database as the release whose schema stopped at `version` left it: the first
  // release's tables, then the steps up to that one, made by the server's own code.
  virtual void MakeAtVersion(int version) const = 0;
};

class SqliteTestDb final : public TestDb {
 public:
  std::string Db() const override { return (dir_.path() / "research.db").string(); }
  void MakeAtVersion(int version) const override {
    SqliteStorage(Db(), StorageMode::CreateIfMissing, SqliteStorage::kLogLimitBytes, version);
  }
  void Exec(const std::string& sql) override {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(Db().c_str(), &db);
    char* message = nullptr;
    const bool ok = rc == SQLITE_OK && sqlite3_exec(db, sql.c_str(), nullptr, nullptr,
                                                    &message) == SQLITE_OK;
    const std::string error = message ? message : "cannot open";
    sqlite3_free(message);
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("sqlite: " + error);
  }

 private:
  ScratchDir dir_;
};

// A schema of its own in the test database, chosen through the connection string, so tests
// may run side by side. Its name is also the connections' application name, so a test can
// end exactly its own sessions.
class PgTestDb final : public TestDb {
 public:
  explicit PgTestDb(std::string base) : base_(std::move(base)) {
    static std::atomic<int> counter{0};
    std::random_device random;
    schema_ = "zt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
              std::to_string(random() % 1000000);
    admin_.reset(PQconnectdb(base_.c_str()));
    if (PQstatus(admin_.get()) != CONNECTION_OK) {
      throw std::runtime_error(std::string("cannot reach the test database: ") +
                               PQerrorMessage(admin_.get()));
    }
    PQsetNoticeProcessor(admin_.get(), [](void*, const char*) {}, nullptr);
    Exec("CREATE SCHEMA \"" + schema_ + "\"");
    Exec("SET search_path TO \"" + schema_ + "\"");
  }
  ~PgTestDb() override {
    if (PQstatus(admin_.get()) == CONNECTION_OK) {
      PQclear(PQexec(admin_.get(), ("DROP SCHEMA \"" + schema_ + "\" CASCADE").c_str()));
    }
  }

  std::string Db() const override {
    const bool url = IsPostgresConnection(base_);
    if (!url) {
      return base_ + " options=-csearch_path=" + schema_ + " application_name=" + schema_;
    }
    return base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
           "options=-csearch_path%3D" + schema_ + "&application_name=" + schema_;
  }
  std::unique_ptr<Storage> Open(StorageMode mode = StorageMode::CreateIfMissing) const override {
    return std::make_unique<PgStorage>(Db(), mode);
  }
  void MakeAtVersion(int version) const override {
    PgStorage(Db(), StorageMode::CreateIfMissing, 1, 1, version);
  }
  void Exec(const std::string& sql) override {
    PGresult* r = PQexec(admin_.get(), sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw std::runtime_error("postgres: " + std::string(PQerrorMessage(admin_.get())));
    }
  }
  std::string Secret() const override {
    PQconninfoOption* options = PQconninfoParse(base_.c_str(), nullptr);
    std::string password;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
      if (std::string_view(o->keyword) == "password" && o->val) password = o->val;
    }
    PQconninfoFree(options);
    return password;
  }
  // Ends every session the storage under test holds, as a database restart would.
  void EndSessions() {
    Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
         schema_ + "'");
  }
  const std::string& Schema() const { return schema_; }

 private:
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::string base_;
  std::string schema_;
  std::unique_ptr<PGconn, Finish> admin_;
};

// nullptr when the backend is not available here; the test then skips.
inline std::unique_ptr<TestDb> MakeTestDb(Backend backend) {
  if (backend == Backend::Sqlite) return std::make_unique<SqliteTestDb>();
  const char* base = std::getenv(kPgEnvironment);
  if (base == nullptr || *base == '\0') return nullptr;
  return std::make_unique<PgTestDb>(base);
}

// Skips the current test when the backend is not available.
#define ZV_REQUIRE_DB(db, backend)                                                    \
  db = ::research::testing::MakeTestDb(backend);                                     \
  if (!db) {                                                                         \
    GTEST_SKIP() << "PostgreSQL tests need " << ::research::testing::kPgEnvironment \
                 << " (run them through tests/with-postgres.sh)";                    \
  }

}  // namespace research::testing
