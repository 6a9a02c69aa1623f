// Storing under load, in both backends: many requests at once share commits and each gets its
// own number; a record sent again with its Idempotency-Key is stored once and answered as the
// first time, also after a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "Handler.h"
#include "SqliteStorage.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Encode;
using testing::Rows;
using testing::TotalRows;

class WriteTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    Open();
  }
  void Open() {
    handler_.reset();
    storage_.reset();
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(
        *storage_, RequestHandler::Options{"", [] { return std::string("2024-03-05T08:00:00Z"); }, {}});
  }
  Response Post(const std::string& path, const testing::Fields& fields,
                std::optional<std::string> key) {
    Request r{"POST", path, "", "", Encode(fields)};
    r.idempotencyKey = std::move(key);
    return handler_->Handle(r);
  }

  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<RequestHandler> handler_;
};

TEST_P(WriteTest, ManyRequestsAtOnceGetDistinctNumbersAndAllAreStored) {
  constexpr int kThreads = 48;
  constexpr int kEach = 25;
  std::vector<std::vector<std::pair<int32_t, int>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int tag = t * 1000 + i;
        const Response r = Post("/api/estadistica",
                                testing::With(testing::LevelFields(1), "Tiempo1", std::to_string(tag)),
                                std::nullopt);
        got[static_cast<std::size_t>(t)].emplace_back(testing::GameReadsId(r.body).value_or(-1), tag);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  // Every answered number names the record that got it, and no number twice.
  std::map<std::string, std::string> stored;
  for (const auto& row : Rows(*storage_, LevelRecord())) stored[row[0]] = row[4];
  std::set<int32_t> numbers;
  for (const auto& list : got) {
    for (const auto& [number, tag] : list) {
      EXPECT_TRUE(numbers.insert(number).second) << number;
      EXPECT_EQ(stored[std::to_string(number)], std::to_string(tag));
    }
  }
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_P(WriteTest, ARepeatedKeyGetsTheFirstAnswerAndStoresNothing) {
  const Response player = Post("/api/usuario", testing::PlayerFields(), "dev7:usuario:1");
  ASSERT_EQ(player.status, 200);
  const Response match = Post("/api/partida", testing::MatchFields(kFirstPlayerNumber), "dev7:partida:1");
  ASSERT_EQ(match.status, 200);
  const int32_t m = testing::GameReadsId(match.body).value_or(0);
  const struct {
    std::string path;
    testing::Fields fields;
    std::string key;
  } records[] = {
      {"/api/usuario", testing::PlayerFields(), "dev7:usuario:1"},
      {"/api/partida", testing::MatchFields(kFirstPlayerNumber), "dev7:partida:1"},
      {"/api/estadistica", testing::LevelFields(m), "dev7:estadistica:1"},
      {"/api/partida/" + std::to_string(m), testing::MatchFinalFields(m, kFirstPlayerNumber),
       "dev7:final:1"},
  };
  std::vector<Response> first;
  for (const auto& r : records) first.push_back(Post(r.path, r.fields, r.key));
  const std::size_t stored = TotalRows(*storage_);
  EXPECT_EQ(stored, 4u);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(records); ++i) {
      const Response again = Post(records[i].path, records[i].fields, records[i].key);
      EXPECT_EQ(again.status, first[i].status) << records[i].path;
      EXPECT_EQ(again.body, first[i].body) << records[i].path;
    }
    EXPECT_EQ(TotalRows(*storage_), stored);
    Open();  // and after a restart
  }

  // Another key, or none, is another record.
  EXPECT_NE(Post("/api/usuario", testing::PlayerFields(), "dev7:usuario:2").body, player.body);
  Post("/api/estadistica", testing::LevelFields(m), std::nullopt);
  Post("/api/estadistica", testing::LevelFields(m), std::nullopt);
  EXPECT_EQ(TotalRows(*storage_), stored + 3);
  // The same key on another kind of record names another record.
  EXPECT_EQ(Post("/api/estadistica", testing::LevelFields(m), "dev7:usuario:1").status, 200);
  EXPECT_EQ(TotalRows(*storage_), stored + 4);
}

TEST_P(WriteTest, MalformedKeysAreRefusedAndStoreNothing) {
  for (const std::string& key : {std::string(), std::string("a b"), std::string(129, 'k'),
                                std::string("clave-\xC3\xB1"), std::string("a/b")}) {
    const Response r = Post("/api/usuario", testing::PlayerFields(), key);
    EXPECT_EQ(r.status, 400) << key;
    EXPECT_NE(r.body.find("Idempotency-Key"), std::string::npos) << r.body;
  }
  EXPECT_EQ(TotalRows(*storage_), 0u);
  EXPECT_EQ(Post("/api/usuario", testing::PlayerFields(), std::string(128, 'k')).status, 200);
}

TEST_P(WriteTest, OneKeySentByManyAtOnceIsStoredOnce) {
  // Two storages stand for two server processes on one database (PostgreSQL), or one process.
  const std::unique_ptr<Storage> second = GetParam() == testing::Backend::Postgres ? db_->Open() : nullptr;
  RequestHandler other(second ? *second : *storage_, {"", {}, {}});
  constexpr int kThreads = 16;
  std::vector<std::string> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Request r{"POST", "/api/estadistica", "", "", Encode(testing::LevelFields(3))};
      r.idempotencyKey = "same-key";
      bodies[static_cast<std::size_t>(t)] = (t % 2 ? other : *handler_).Handle(r).body;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& b : bodies) EXPECT_EQ(b, bodies[0]);
  EXPECT_EQ(Rows(*storage_, LevelRecord()).size(), 1u);
}

ZV_INSTANTIATE_FOR_BACKENDS(WriteTest);

// The database and its log files are their owner's alone, whatever the umask.
TEST(SqliteFile, IsReadableByItsOwnerOnly) {
  testing::ScratchDir dir;
  const std::string path = (dir.path() / "r.db").string();
  const mode_t was = ::umask(022);
  {
    SqliteStorage storage(path);
    RequestHandler handler(storage, {"", {}, {}});
    ASSERT_EQ(handler.Handle({"POST", "/api/usuario", "", "", Encode(testing::PlayerFields())}).status, 200);
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
  }
  ::umask(was);
}

// Under writes that never pause, the write-ahead log is still cut back once it passes its
// limit, and is left small when they stop.
TEST(SqliteFile, TheLogStaysBoundedUnderSteadyWrites) {
  testing::ScratchDir dir;
  const std::string path = (dir.path() / "r.db").string();
  constexpr long long kLimit = 256 * 1024;
  SqliteStorage storage(path, StorageMode::CreateIfMissing, kLimit);
  RequestHandler handler(storage, {"", {}, {}});
  const auto logSize = [&] {
    struct stat st {};
    return ::stat((path + "-wal").c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0LL;
  };
  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&] {
      const std::string body = Encode(testing::LevelFields(1));
      while (writing) handler.Handle({"POST", "/api/estadistica", "", "", body});
    });
  }
  long long largest = 0;
  bool cut = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    const long long now = logSize();
    if (now < largest / 2) cut = true;
    largest = std::max(largest, now);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writing = false;
  for (std::thread& t : writers) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_GT(largest, kLimit) << "the load did not reach the limit; nothing shown";
  EXPECT_TRUE(cut) << "the log was never cut back while writes went on";
  EXPECT_LE(logSize(), kLimit) << "largest seen " << largest;
}

}  // namespace
}  // namespace research
