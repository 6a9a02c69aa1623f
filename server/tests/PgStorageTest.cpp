// What only the PostgreSQL backend has to get right: several processes on one database,
// sessions that break, and connection strings that hold a password.
#include "PgStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "OpenStorage.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Backend;

Values PlayerValues(const std::string& name) {
  Values v;
  for (const FieldLayout& f : PlayerRecord().fields) {
    if (f.kind == FieldKind::Integer) {
      v.emplace_back(int32_t{7});
    } else if (f.kind == FieldKind::DateTime) {
      v.emplace_back(std::string("2024-03-05 09:15:00"));
    } else {
      v.emplace_back(f.name == "Nombre" ? name : std::string("x"));
    }
  }
  return v;
}

class PgStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<testing::TestDb> db;
    ZV_REQUIRE_DB(db, Backend::Postgres);
    db_.reset(static_cast<testing::PgTestDb*>(db.release()));
  }
  std::unique_ptr<PgStorage> Open() const { return std::make_unique<PgStorage>(db_->Db()); }

  std::unique_ptr<testing::PgTestDb> db_;
};

TEST_F(PgStorageTest, ServersStartingTogetherCreateTheTablesOnce) {
  constexpr int kServers = 6;
  std::vector<std::unique_ptr<PgStorage>> storages(kServers);
  std::vector<std::string> errors(kServers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kServers; ++i) {
    threads.emplace_back([&, i] {
      try {
        storages[static_cast<std::size_t>(i)] = Open();
      } catch (const StorageError& e) {
        errors[static_cast<std::size_t>(i)] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  for (const auto& s : storages) ASSERT_TRUE(s);
  EXPECT_EQ(storages[0]->Insert(PlayerRecord(), PlayerValues("a"), "t"), kFirstPlayerNumber);
  EXPECT_TRUE(storages[kServers - 1]->Exists(PlayerRecord(), kFirstPlayerNumber));
}

TEST_F(PgStorageTest, ProcessesSharingTheDatabaseNeverHandOutOneNumberTwice) {
  // Two storages stand for two server processes; each is used by several request threads.
  const std::unique_ptr<PgStorage> a = Open();
  const std::unique_ptr<PgStorage> b = Open();
  constexpr int kThreadsEach = 4;
  constexpr int kInserts = 40;
  std::vector<std::vector<int32_t>> numbers(2 * kThreadsEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kThreadsEach; ++t) {
    PgStorage& storage = t % 2 ? *b : *a;
    threads.emplace_back([&storage, &numbers, t] {
      for (int i = 0; i < kInserts; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        numbers[static_cast<std::size_t>(t)].push_back(
            storage.Insert(PlayerRecord(), PlayerValues(name), "t"));
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<int32_t> all;
  for (const auto& list : numbers) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * kThreadsEach * kInserts));
  EXPECT_EQ(*all.begin(), kFirstPlayerNumber);

  // Each number names the record that got it.
  std::set<std::string> stored;
  a->ForEachRow(PlayerRecord(), [&](const std::vector<std::string>& row) {
    stored.insert(row[0] + "=" + row[2]);
  });
  for (int t = 0; t < 2 * kThreadsEach; ++t) {
    for (int i = 0; i < kInserts; ++i) {
      const std::string want = std::to_string(numbers[static_cast<std::size_t>(t)]
                                                     [static_cast<std::size_t>(i)]) +
                               "=" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_TRUE(stored.count(want)) << want;
    }
  }
  EXPECT_EQ(stored.size(), all.size());
}

TEST_F(PgStorageTest, CarriesOnAfterTheDatabaseEndsItsSessions) {
  const std::unique_ptr<PgStorage> storage = Open();
  ASSERT_EQ(storage->Insert(PlayerRecord(), PlayerValues("a"), "t"), kFirstPlayerNumber);

  db_->EndSessions();
  EXPECT_EQ(storage->Insert(PlayerRecord(), PlayerValues("b"), "t"), kFirstPlayerNumber + 1);
  db_->EndSessions();
  EXPECT_TRUE(storage->Exists(PlayerRecord(), kFirstPlayerNumber + 1));
  db_->EndSessions();
  EXPECT_EQ(testing::Rows(*storage, PlayerRecord()).size(), 2u);
}

TEST_F(PgStorageTest, KeepsLargeTextsAndNonAsciiExactly) {
  const std::unique_ptr<PgStorage> storage = Open();
  const std::string name = "Lucía Ñúñez 日本 🐜 'quote' \"dq\" \\ back";
  ASSERT_EQ(storage->Insert(PlayerRecord(), PlayerValues(name), "2024-03-05T08:00:00Z"),
            kFirstPlayerNumber);
  const auto rows = testing::Rows(*storage, PlayerRecord());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], name);
  EXPECT_EQ(rows[0][3], "7");
  EXPECT_EQ(rows[0].back(), "2024-03-05T08:00:00Z");
}

TEST_F(PgStorageTest, TableWhoseNumbersDoNotCountThemselvesIsRefused) {
  std::string sql = "CREATE TABLE usuario (";
  for (const std::string& column : Columns(PlayerRecord())) {
    sql += (column == "Id" ? "" : ", ") + ("\"" + column + "\"") +
           (column == "Id" ? " integer PRIMARY KEY" : " text");
  }
  db_->Exec(sql + ")");
  EXPECT_THROW(Open(), StorageError);
}

TEST_F(PgStorageTest, ExportStopsCleanlyWhenTheReaderFails) {
  const std::unique_ptr<PgStorage> storage = Open();
  for (int i = 0; i < 5; ++i) storage->Insert(PlayerRecord(), PlayerValues("a"), "t");
  int seen = 0;
  EXPECT_THROW(storage->ForEachRow(PlayerRecord(),
                                   [&](const std::vector<std::string>&) {
                                     if (++seen == 2) throw std::runtime_error("disk full");
                                   }),
               std::runtime_error);
  // The half-read session is not handed out again.
  EXPECT_EQ(testing::Rows(*storage, PlayerRecord()).size(), 5u);
  EXPECT_EQ(storage->Insert(PlayerRecord(), PlayerValues("b"), "t"), kFirstPlayerNumber + 5);
}

// These need no database server.
TEST(PgStorageErrors, ClearMessageWithoutThePassword) {
  const struct {
    const char* what;
    const char* db;
    const char* says;
  } cases[] = {
      {"nothing listening", "postgresql://zorvik:Hunter2Secret@127.0.0.1:1/research",
       "cannot connect to PostgreSQL database \"research\" on 127.0.0.1"},
      {"malformed escape", "postgresql://zorvik:Hunter2%ZZ@127.0.0.1:1/research",
       "malformed PostgreSQL connection string"},
      {"unknown parameter", "postgresql://u:Hunter2@127.0.0.1:1/research?Hunter2=1",
       "malformed PostgreSQL connection string"},
  };
  for (const auto& c : cases) {
    try {
      OpenStorage(c.db, StorageMode::CreateIfMissing);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const StorageError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find("Hunter2"), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
    }
  }
}

TEST(OpenStorage, DbValueChoosesTheBackend) {
  const struct {
    const char* db;
    bool postgres;
  } cases[] = {
      {"postgresql://host/db", true}, {"postgres://u@host:5433/db", true},
      {"research.db", false},          {"/srv/data/postgresql.db", false},
      {"./postgresql://x", false},     {"POSTGRESQL://host/db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPostgresConnection(c.db), c.postgres) << c.db;
}

}  // namespace
}  // namespace research
