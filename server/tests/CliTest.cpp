#include "Cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <sstream>

#include "ServerProgram.h"
#include "TestBackends.h"

namespace research {
namespace {

TEST(ParseCommandLine, ReadsServeAndExport) {
  auto serve = ParseCommandLine({"serve", "--db", "r.db"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(serve));
  EXPECT_EQ(std::get<ServeCommand>(serve).bind, "127.0.0.1");
  EXPECT_EQ(std::get<ServeCommand>(serve).port, 8471);
  EXPECT_EQ(std::get<ServeCommand>(serve).token, "");

  auto full = ParseCommandLine(
      {"serve", "--db=r.db", "--bind", "0.0.0.0", "--port", "0", "--token", "abc"}, "env");
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(full));
  const auto& s = std::get<ServeCommand>(full);
  EXPECT_EQ(s.db, "r.db");
  EXPECT_EQ(s.bind, "0.0.0.0");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.token, "abc") << "--token wins over the environment";

  auto fromEnv = ParseCommandLine({"serve", "--db", "r.db"}, "env-token");
  EXPECT_EQ(std::get<ServeCommand>(fromEnv).token, "env-token");

  auto exp = ParseCommandLine({"export", "--out", "dir", "--db", "r.db"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ExportCommand>(exp));
  EXPECT_EQ(std::get<ExportCommand>(exp).out, "dir");
  EXPECT_FALSE(std::get<ExportCommand>(exp).raw) << "guarded for spreadsheets by default";
  auto raw = ParseCommandLine({"export", "--raw", "--out", "dir", "--db", "r.db"}, nullptr);
  EXPECT_TRUE(std::get<ExportCommand>(raw).raw);

  auto limits = ParseCommandLine({"serve", "--db", "r.db", "--workers", "8", "--request-timeout=3",
                                  "--max-per-address", "0"},
                                 nullptr);
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(limits));
  EXPECT_EQ(std::get<ServeCommand>(limits).workers, 8);
  EXPECT_EQ(std::get<ServeCommand>(limits).requestTimeoutSeconds, 3);
  EXPECT_EQ(std::get<ServeCommand>(limits).maxPerAddress, 0);
}

TEST(ParseCommandLine, RejectsBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"run"},
      {"serve"},
      {"serve", "--db"},
      {"serve", "--db", ""},
      {"serve", "--db", "r.db", "--port", "65536"},
      {"serve", "--db", "r.db", "--port", "-1"},
      {"serve", "--db", "r.db", "--port", "80a"},
      {"serve", "--db", "r.db", "--port", ""},
      {"serve", "--db", "r.db", "--token", ""},
      {"serve", "--db", "r.db", "--token", "two words"},
      {"serve", "--db", "r.db", "--db", "s.db"},
      {"serve", "--db", "r.db", "--out", "dir"},
      {"serve", "--db", "r.db", "extra"},
      {"export", "--db", "r.db"},
      {"export", "--db", "r.db", "--out", "d", "--port", "1"},
      {"export", "--db", "r.db", "--out", "d", "--raw=yes"},
      {"serve", "--db", "r.db", "--raw"},
      {"serve", "--db", "r.db", "--workers", "0"},
      {"serve", "--db", "r.db", "--workers", "many"},
      {"serve", "--db", "r.db", "--request-timeout", "0"},
      {"serve", "--db", "r.db", "--request-timeout", "-3"},
      {"serve", "--db", "r.db", "--max-per-address", "1e3"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    const Command c = ParseCommandLine(args, nullptr);
    ASSERT_TRUE(std::holds_alternative<CliError>(c)) << joined;
    const std::string& message = std::get<CliError>(c).message;
    EXPECT_FALSE(message.empty()) << joined;
    EXPECT_EQ(message.find('\n'), std::string::npos) << joined;
  }
}

using testing::Child;
using testing::ReadAll;
using testing::ReadLine;
using testing::Slurp;
using testing::Spawn;
using testing::Wait;

TEST(ServerProgram, BadArgumentsExitTwoWithOneLine) {
  testing::ScratchDir dir;
  const std::string err = (dir.path() / "err").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--port", "1"}, {"frobnicate"},
        {"serve", "--db", "x.db", "--port", "http"}}) {
    Child c = Spawn(args, err);
    ASSERT_GT(c.pid, 0);
    ReadAll(c.out);
    EXPECT_EQ(Wait(c.pid), 2);
    const std::string text = Slurp(err);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

class ServerProgramTest : public ::testing::TestWithParam<testing::Backend> {};

TEST_P(ServerProgramTest, ServesThenStopsCleanlyOnSignalAndExports) {
  std::unique_ptr<testing::TestDb> store;
  ZV_REQUIRE_DB(store, GetParam());
  testing::ScratchDir dir;
  const std::string db = store->Db();
  const std::string err = (dir.path() / "err").string();
  const std::string secret = store->Secret();
  for (int signal : {SIGTERM, SIGINT}) {
    Child c = Spawn({"serve", "--db", db, "--port", "0"}, err);
    ASSERT_GT(c.pid, 0);
    const std::string line = ReadLine(c.out);
    close(c.out);
    ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << Slurp(err);
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    auto r = client.Post("/api/usuario", testing::Encode(testing::PlayerFields()),
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    kill(c.pid, signal);
    EXPECT_EQ(Wait(c.pid), 0) << Slurp(err);
    const std::string log = Slurp(err);
    EXPECT_NE(log.find("POST /api/usuario 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("Luc"), std::string::npos) << log;
    if (!secret.empty()) {
      EXPECT_EQ(log.find(secret), std::string::npos) << "password logged";
    }
  }

  Child e = Spawn({"export", "--db", db, "--out", (dir.path() / "csv").string()}, err);
  ASSERT_GT(e.pid, 0);
  const std::string said = ReadAll(e.out);
  EXPECT_EQ(Wait(e.pid), 0) << Slurp(err);
  EXPECT_NE(said.find("usuario.csv (2 rows)"), std::string::npos) << said;
  const std::string csv = Slurp(dir.path() / "csv" / "usuario.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "header and both players";

  // Export reads an existing database and never creates one.
  const std::unique_ptr<testing::TestDb> missing = testing::MakeTestDb(GetParam());
  Child m = Spawn({"export", "--db", missing->Db(), "--out", dir.path().string()}, err);
  ReadAll(m.out);
  EXPECT_EQ(Wait(m.pid), 1);
  const std::string complaint = Slurp(err);
  EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
  if (!secret.empty()) {
    EXPECT_EQ(complaint.find(secret), std::string::npos) << complaint;
  }
  EXPECT_THROW(missing->Open(StorageMode::ExistingOnly), StorageError);
  if (GetParam() == testing::Backend::Sqlite) {
    EXPECT_FALSE(std::filesystem::exists(missing->Db())) << "no file left behind";
  }
}

// Starts the server program on db and returns its pid and port.
std::pair<pid_t, int> StartServer(const std::string& db, const std::string& err) {
  Child c = Spawn({"serve", "--db", db, "--port", "0"}, err);
  if (c.pid <= 0) return {-1, 0};
  const std::string line = ReadLine(c.out);
  close(c.out);
  if (!line.starts_with("listening on 127.0.0.1:")) return {c.pid, 0};
  return {c.pid, std::stoi(line.substr(line.rfind(':') + 1))};
}

TEST_P(ServerProgramTest, AcknowledgedRecordsSurviveKillNineAndKeysPreventDuplicates) {
  std::unique_ptr<testing::TestDb> store;
  ZV_REQUIRE_DB(store, GetParam());
  testing::ScratchDir dir;
  const std::string err = (dir.path() / "err").string();
  constexpr int kSenders = 8;
  // Each record is told apart by its Tiempo1 and carries the key of the same name.
  std::map<int, int32_t> acknowledged;  // tag -> number answered
  std::set<int> sent;
  std::mutex mutex;
  int nextTag = 0;
  for (int kill9 = 0; kill9 < 2; ++kill9) {
    auto [pid, port] = StartServer(store->Db(), err);
    ASSERT_GT(port, 0) << Slurp(err);
    std::atomic<bool> go{true};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, port = port] {
        httplib::Client client("127.0.0.1", port);
        while (go) {
          int tag;
          {
            std::lock_guard lock(mutex);
            tag = nextTag++;
            sent.insert(tag);
          }
          auto r = client.Post("/api/estadistica", {{"Idempotency-Key", "tag-" + std::to_string(tag)}},
                               testing::Encode(testing::With(testing::LevelFields(1), "Tiempo1",
                                                             std::to_string(tag))),
                               "application/x-www-form-urlencoded");
          if (r && r->status == 200) {
            std::lock_guard lock(mutex);
            acknowledged[tag] = testing::GameReadsId(r->body).value_or(-1);
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    go = false;
    for (std::thread& t : senders) t.join();
  }
  ASSERT_GT(acknowledged.size(), 50u) << "the load never got going";

  // Every acknowledged record is stored under the number it was given.
  auto [pid, port] = StartServer(store->Db(), err);
  ASSERT_GT(port, 0) << Slurp(err);
  const auto stored = [&] {
    std::map<int, std::vector<int32_t>> byTag;
    const std::unique_ptr<Storage> s = store->Open(StorageMode::ExistingOnly);
    for (const auto& row : testing::Rows(*s, LevelRecord())) {
      byTag[std::stoi(row[4])].push_back(std::stoi(row[0]));
    }
    return byTag;
  };
  auto byTag = stored();
  for (const auto& [tag, number] : acknowledged) {
    ASSERT_EQ(byTag.count(tag), 1u) << "acknowledged record " << tag << " lost";
    EXPECT_EQ(byTag[tag], std::vector<int32_t>{number});
  }
  // The senders try again what got no answer, with the same keys: nothing is stored twice.
  httplib::Client client("127.0.0.1", port);
  for (int tag : sent) {
    if (acknowledged.count(tag)) continue;
    auto r = client.Post("/api/estadistica", {{"Idempotency-Key", "tag-" + std::to_string(tag)}},
                         testing::Encode(testing::With(testing::LevelFields(1), "Tiempo1",
                                                       std::to_string(tag))),
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  byTag = stored();
  EXPECT_EQ(byTag.size(), sent.size());
  for (const auto& [tag, numbers] : byTag) EXPECT_EQ(numbers.size(), 1u) << "tag " << tag;
}

ZV_INSTANTIATE_FOR_BACKENDS(ServerProgramTest);

// Needs no database server: nothing listens on port 1.
TEST(ServerProgram, UnusablePostgresExitsOneAndNeverShowsThePassword) {
  testing::ScratchDir dir;
  const std::string err = (dir.path() / "err").string();
  const struct {
    const char* what;
    const char* db;
  } cases[] = {
      {"nothing listening", "postgresql://zorvik:Hunter2Secret@127.0.0.1:1/research"},
      {"short scheme", "postgres://zorvik:Hunter2Secret@127.0.0.1:1/research"},
      {"malformed escape", "postgresql://zorvik:Hunter2%ZZSecret@127.0.0.1:1/research"},
      {"bad parameter", "postgresql://zorvik:Hunter2Secret@127.0.0.1:1/research?bogus=Hunter2"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"serve", "export"}) {
      std::vector<std::string> args{command, "--db", c.db};
      if (std::string_view(command) == "serve") {
        args.insert(args.end(), {"--port", "0"});
      } else {
        args.insert(args.end(), {"--out", (dir.path() / "csv").string()});
      }
      Child child = Spawn(args, err);
      ASSERT_GT(child.pid, 0);
      const std::string out = ReadAll(child.out);
      EXPECT_EQ(Wait(child.pid), 1) << c.what << " " << command;
      const std::string text = out + Slurp(err);
      EXPECT_EQ(text.find("Hunter2"), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find("PostgreSQL"), std::string::npos) << c.what << ": " << text;
    }
  }
}

}  // namespace
}  // namespace research
