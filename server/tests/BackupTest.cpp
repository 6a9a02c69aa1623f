// zorvik-research-server backup: a copy taken while the server stores records under load.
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
#include <sstream>
#include <thread>

#include "OpenStorage.h"
#include "research/Records.h"
#include "ServerProgram.h"
#include "TestSupport.h"

namespace research {
namespace {

using testing::Child;
using testing::ReadAll;
using testing::Slurp;
using testing::Spawn;
using testing::Wait;

// Starts the server program as a child process and checks its backup command from outside, by exit
// status, output and files. The first test keeps eight threads posting level records while a
// backup runs, then opens the copy and compares its rows with the replies the threads noted in a
// map shared under one mutex. A snapshot of that map is taken before the backup starts, since only
// records acknowledged by then can be demanded of the copy. The second test feeds the command
// cases it must refuse.
TEST(Backup, ACopyTakenUnderLoadHoldsEveryAcknowledgedRecord) {
  testing::ScratchDir dir;
  const std::string db = (dir.path() / "research.db").string();
  const std::string copy = (dir.path() / "backup.db").string();
  const std::string err = (dir.path() / "err").string();
  Child server = Spawn({"serve", "--db", db, "--port", "0"}, err);
  ASSERT_GT(server.pid, 0);
  std::string line;
  // Reads single bytes so as to stop at the newline while the server runs on. If the server dies
  // first, read returns 0, the loop ends, and the check below shows its error output.
  for (char c; read(server.out, &c, 1) == 1 && c != '\n';) line += c;
  close(server.out);
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << Slurp(err);
  const int port = std::stoi(line.substr(line.rfind(':') + 1));

  // Each level record is told apart by its Tiempo1.
  std::map<int, int32_t> acknowledged;  // tag -> number answered
  std::mutex mutex;
  int nextTag = 0;
  std::atomic<bool> go{true};
  std::vector<std::thread> senders;
  for (int s = 0; s < 8; ++s) {
    senders.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      while (go) {
        int tag;
        {
          std::lock_guard lock(mutex);
          // Handed out under the lock, so no two posts share a tag and a tag found twice in the
          // copy means a record stored twice.
          tag = nextTag++;
        }
        auto r = client.Post("/api/estadistica",
                             testing::Encode(testing::With(testing::LevelFields(1), "Tiempo1", std::to_string(tag))),
                             "application/x-www-form-urlencoded");
        // A post without a 200 may still have been stored, so its tag can turn up in the copy
        // without being in this map.
        if (r && r->status == 200) {
          std::lock_guard lock(mutex);
          acknowledged[tag] = testing::GameReadsId(r->body).value_or(-1);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::map<int, int32_t> before;
  {
    std::lock_guard lock(mutex);
    before = acknowledged;
  }
  Child backup = Spawn({"backup", "--db", db, "--out", copy}, (dir.path() / "backup-err").string());
  // Output is read to its end before waiting for the exit; the other way round, a child blocked on
  // a full pipe would never finish.
  const std::string said = ReadAll(backup.out);
  const int code = Wait(backup.pid);
  // The load goes on past the end of the backup, so the copy is compared with a database that has
  // since grown.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  go = false;
  for (std::thread& t : senders) t.join();
  kill(server.pid, SIGTERM);
  EXPECT_EQ(Wait(server.pid), 0);
  ASSERT_EQ(code, 0) << Slurp(dir.path() / "backup-err");
  EXPECT_NE(said.find("estadistica"), std::string::npos) << said;
  ASSERT_GT(before.size(), 50u) << "the load never got going";
  EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none) << "the copy holds children's records";

  // The copy alone, without the database's write-ahead log beside it.
  const std::filesystem::path moved = dir.path() / "elsewhere.db";
  std::filesystem::rename(copy, moved);
  // The rename moves only the main file; a log the copy still depended on would be left under the
  // old name.
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
  const std::unique_ptr<Storage> stored = OpenStorage(moved.string(), StorageMode::ExistingOnly);
  std::map<int, std::vector<std::string>> byTag;
  const testing::Fields sent = testing::LevelFields(1);
  for (const auto& row : testing::Rows(*stored, LevelRecord())) {
    // Column 0 is the record's number and column 4 its Tiempo1, which holds the tag.
    const int tag = std::stoi(row[4]);
    ASSERT_EQ(byTag.count(tag), 0u) << "record " << tag << " twice";
    byTag[tag] = row;
  }
  for (const auto& [tag, number] : before) {
    ASSERT_EQ(byTag.count(tag), 1u) << "acknowledged record " << tag << " is not in the copy";
    const std::vector<std::string>& row = byTag[tag];
    EXPECT_EQ(row[0], std::to_string(number));
    // The number in column 0 shifts the rest by one: sent[0] is compared with row[1]. Tiempo1 is
    // skipped because every sender put its own tag there.
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].first == "Tiempo1") continue;
      EXPECT_EQ(row[i + 1], sent[i].second) << sent[i].first << " of record " << tag;
    }
  }
  // Nothing in the copy that the server did not store.
  std::lock_guard lock(mutex);
  // Tags without a noted reply are let pass; for the others the number in the copy must be the one
  // the client was told.
  for (const auto& [tag, row] : byTag) {
    if (acknowledged.count(tag)) {
      EXPECT_EQ(row[0], std::to_string(acknowledged[tag]));
    }
  }
}

TEST(Backup, RefusesWhatItCannotCopyWithOneLine) {
  testing::ScratchDir dir;
  const std::string err = (dir.path() / "err").string();
  const std::string db = (dir.path() / "research.db").string();
  { std::ofstream(db) << "not a database at all, but the user's file"; }
  // Status 2 stands for a command line that is refused or a database of the wrong kind, 1 for a
  // backup that was tried and threw.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"backup", "--db", "postgresql://zorvik@db.invalid/research", "--out", "x.db"}, 2, "pg_dump"},
      {{"backup", "--db", (dir.path() / "missing.db").string(), "--out", (dir.path() / "x.db").string()}, 1, "no database"},
      {{"backup", "--db", db, "--out", db}, 1, "the database itself"},
      {{"backup", "--db", db, "--out", dir.path().string()}, 1, "not a folder"},
      {{"backup", "--db", db, "--out", (dir.path() / "x.db").string()}, 1, "cannot back up"},
      {{"backup", "--db", db}, 2, "--out"},
      {{"backup", "--out", "x.db"}, 2, "--db"},
  };
  for (const auto& c : cases) {
    Child child = Spawn(c.args, err);
    ReadAll(child.out);
    EXPECT_EQ(Wait(child.pid), c.code) << c.args.back();
    const std::string said = Slurp(err);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("zorvik@"), std::string::npos) << "the connection string is never shown";
  }
  EXPECT_EQ(Slurp(db), "not a database at all, but the user's file") << "the source is left as it was";
  // A refused backup may leave neither a finished copy nor a half-made one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.db.partial"));
}

}  // namespace
}  // namespace research
