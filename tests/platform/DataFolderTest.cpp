// The data folder under the faults of a real device: writers at once, files that are not what
// their names say (a FIFO, a link, a huge file), a torn journal, a disk that refuses writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/DataLock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/JournalFile.h"
#include "platform/Log.h"
#include "platform/RasterCache.h"
#include "research/Outbox.h"
#include "research/Research.h"
#include "support/RecordingPeer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under /tmp, removed with all it holds, so a test may leave
// FIFOs, links or set-aside files behind.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zorvik_folder_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text) const {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file when Put
    // returns.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (auto& f : fs::directory_iterator(dir_)) out.push_back(f.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  size_t NamesStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& name : Names()) n += name.rfind(prefix, 0) == 0;
    return n;
  }
  // A call that must come back at once, not hang on a FIFO.
  template <class F>
  static void Promptly(const char* what, F f) {
    // The async policy starts f on another thread at once. A deferred call would not have started,
    // and wait_for would not report it ready.
    auto done = std::async(std::launch::async, f);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << what << " blocked";
    // Passes on an exception thrown by f, which would otherwise be lost with the future.
    done.get();
  }

  std::string dir_;
};

// ---- whole-file writes ----

TEST_F(DataFolderTest, ManyWritersAtOnceLeaveOneWholeFileAndNoTemporaries) {
  const std::string path = Path("ZorvikData.dat");
  constexpr int kWriters = 12, kWrites = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each writer's own content, large enough that two writes into one file would mix.
      const std::string mine(20000, static_cast<char>('a' + w));
      bool ok = true;
      // WriteAtomic gives an empty string on success and the error text otherwise. A failed write
      // does not end the loop, so the pressure from all 40 writes stays on the other writers.
      for (int i = 0; i < kWrites; ++i) ok &= Files::WriteAtomic(path, mine).empty();
      // The child leaves by _exit, so it never returns into gtest, where the fixture's TearDown
      // would delete the folder under the other writers.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A writer killed by a signal counts as failed too, not only one that exits with 1.
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0) << "a writer's write failed";
  const std::string got = Slurp(path);
  ASSERT_EQ(got.size(), 20000u);
  // Any writer may come last, so the first letter tells whose content to expect; the size check
  // above makes sure there is one.
  EXPECT_EQ(got, std::string(20000, got[0])) << "two writers' contents were mixed";
  EXPECT_EQ(Names(), std::vector<std::string>{"ZorvikData.dat"});
}

TEST_F(DataFolderTest, TemporariesOfDeadWritersGoAndLiveOnesStay) {
  // A process that has ended: its pid is free.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  // Until it is waited for, an ended child remains a zombie and its pid still counts as existing.
  waitpid(dead, nullptr, 0);
  const std::string live = std::to_string(::getpid());
  Put("ZorvikData.dat.tmp-" + std::to_string(dead) + "-00ff", "killed mid-write");
  Put("ZorvikData.dat.tmp-" + live + "-0a0b", "being written");
  Put("ZorvikOutbox.journal.tmp", "left by an older version");
  Put("ZorvikDevice.id.tmp-" + live + "-0c0d", "live, but from more than an hour ago");
  Put("notes.tmp-kept", "not one of ours");
  // Two hours back, for both access and modification time. The pid in that name is this live
  // process, so age alone has to condemn the file, while the fresh one with the same pid stays.
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("ZorvikDevice.id.tmp-" + live + "-0c0d").c_str(), old, 0), 0);
  Files::RemoveStaleTemporaries(dir_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ZorvikData.dat.tmp-" + live + "-0a0b", "notes.tmp-kept"}));
}

// ---- files that are not what their names say ----

TEST_F(DataFolderTest, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
  // The link leads to a readable file well under the bound of 1000 bytes, so its refusal can only
  // come from its being a link.
  Put("target", "the target's own text");
  const std::string big(5000, 'x');
  Put("big", big);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  fs::create_directories(Path("folder"));
  struct Case {
    const char* name;
    bool read;
  } cases[] = {{"target", true}, {"fifo", false}, {"link", false}, {"folder", false}, {"big", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Promptly(c.name, [&] {
      EXPECT_EQ(Files::ReadAll(Path(c.name), 1000).has_value(), c.read);
      // "big" is refused for its 5000 bytes and not for its kind, so it still counts as a regular
      // file.
      EXPECT_EQ(Files::IsRegularFile(Path(c.name)), c.read || std::string(c.name) == "big");
    });
  }
  // A write to the link's name replaces the link and leaves its target alone.
  ASSERT_EQ(Files::WriteAtomic(Path("link"), "new"), "");
  EXPECT_EQ(Slurp(Path("target")), "the target's own text");
  EXPECT_EQ(Slurp(Path("link")), "new");
}

TEST_F(DataFolderTest, AJournalThatIsNotARegularFileIsSetAsideAndANewOneBegins) {
  const std::string journal = Path("ZorvikOutbox.journal");
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); }},
      {"link", [&] {
         Put("elsewhere", "someone else's file\n");
         ASSERT_EQ(symlink(Path("elsewhere").c_str(), journal.c_str()), 0);
       }},
      {"larger than the bound", [&] {
         const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, static_cast<off_t>(JournalFile::kMaxBytes) + 1), 0);  // sparse: no disk taken
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder; files set aside by the case before would spoil the
    // count of one below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make();
    // Starts as a text no journal here holds, so an empty string afterwards proves the callback
    // ran and was given nothing.
    std::string seen = "unread", error;
    Promptly(c.what, [&] {
      JournalFile file(journal, [&](const std::string& text, const std::string& e) {
        seen = text;
        error = e;
      });
      // Append only hands back a ticket. Flush waits for the write, and Durable then tells whether
      // the line of that ticket is on the disk.
      const uint64_t t = file.Append("0 line\n");
      file.Flush();
      EXPECT_TRUE(file.Durable(t));
    });
    EXPECT_EQ(seen, "");
    // The message must name the path the old file was moved to, so that whoever reads it can find
    // the data.
    EXPECT_NE(error.find("kept aside as " + journal + ".unreadable-"), std::string::npos) << error;
    EXPECT_TRUE(Files::IsRegularFile(journal));
    EXPECT_EQ(Slurp(journal), "0 line\n");
    EXPECT_EQ(NamesStartingWith("ZorvikOutbox.journal.unreadable-"), 1u);  // kept as it was
    // Only the link case makes this file. The new journal must not have been written through the
    // link into it.
    if (fs::exists(Path("elsewhere"))) {
      EXPECT_EQ(Slurp(Path("elsewhere")), "someone else's file\n");
    }
  }
}

TEST_F(DataFolderTest, AFifoOrALinkInARastersPlaceIsNoRasterAndNothingWaits) {
  RasterCache cache(dir_, 1 << 20);
  const std::string fifo = RasterCache::Name("picture", "v1", 8, 8, 0, 0, 8, 8);
  const std::string link = RasterCache::Name("other", "v1", 8, 8, 0, 0, 8, 8);
  ASSERT_EQ(mkfifo(Path(fifo).c_str(), 0600), 0);
  std::vector<uint8_t> pixels(8 * 8 * 4, 7);
  // Rows are 8 pixels of 4 bytes, hence the stride of 32. A real raster is stored so that the link
  // below has something whole to lead to, and a refusal cannot be put down to a missing file.
  ASSERT_TRUE(cache.Store(RasterCache::Name("third", "v1", 8, 8, 0, 0, 8, 8), 8, 8, 1, pixels.data(), 32));
  ASSERT_EQ(symlink(Path(RasterCache::Name("third", "v1", 8, 8, 0, 0, 8, 8)).c_str(), Path(link).c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  Promptly("a FIFO", [&] { EXPECT_FALSE(cache.Find(fifo, 8, 8).has_value()); });
  Promptly("a link", [&] { EXPECT_FALSE(cache.Find(link, 8, 8).has_value()); });
}

// ---- the journal's tail and its failed writes ----

TEST_F(DataFolderTest, ATornLastLineIsCutBeforeTheNextAppend) {
  const std::string journal = Path("ZorvikOutbox.journal");
  // The second line has no newline, which marks it as torn. The reader is given "1 whole" only,
  // and without the cut the next append would run on as "2 torn by a ki3 next".
  Put("ZorvikOutbox.journal", "1 whole\n2 torn by a ki");
  std::string seen;
  {
    JournalFile file(journal, [&](const std::string& text, const std::string&) { seen = text; });
    file.Append("3 next\n");
    file.Flush();
  }
  EXPECT_EQ(seen, "1 whole\n");
  EXPECT_EQ(Slurp(journal), "1 whole\n3 next\n");
}

TEST_F(DataFolderTest, AnAppendTheDiskRefusesIsReportedAndCutBack) {
  const std::string journal = Path("ZorvikOutbox.journal");
  Put("ZorvikOutbox.journal", std::string(99, 'a') + "\n");
  // A resource limit lasts for the life of the process, so it is set in a child and the tests that
  // follow keep theirs. The checks travel back as the exit status, 0 when the lambda gives true.
  const int status = InChild([&] {
    // By default this signal ends the process at the limit; ignored, the write fails with EFBIG
    // and the code under test gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    // Files may grow to 150 bytes, as a disk with a little room left.
    rlimit limit{150, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    JournalFile file(journal, {});
    // The file starts at 100 bytes. The first line brings it to 131, the second would need 192 and
    // passes the limit of 150, and the third fits only after the cut back to 131, ending at 142.
    const uint64_t first = file.Append(std::string(30, 'b') + "\n");
    const uint64_t second = file.Append(std::string(60, 'c') + "\n");  // past the room: written in part
    const uint64_t third = file.Append(std::string(10, 'd') + "\n");
    file.Flush();
    // Each ticket is judged by itself: the failure in the middle neither taints the line before it
    // nor stops the one after.
    return file.Durable(first) && !file.Failed(first) && !file.Durable(second) && file.Failed(second) &&
           file.Durable(third) && file.LastFailed() == second && !file.WriteError().empty();
  });
  EXPECT_EQ(status, 0);
  // The part of the refused line is gone: the next line starts a line of its own.
  EXPECT_EQ(Slurp(journal), std::string(99, 'a') + "\n" + std::string(30, 'b') + "\n" + std::string(10, 'd') + "\n");
}

// The outbox on a disk that refuses its writes: the records stay in memory and are not sent
// while they are not on the disk; once the disk takes writes again the journal is written anew,
// in order, and they go out with their links filled.
TEST_F(DataFolderTest, RecordsTheDiskRefusedStayInMemoryAndGoOutInOrderOnceWritten) {
  const std::string journal = Path("ZorvikOutbox.journal");
  Put("ZorvikOutbox.journal", "");
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. With the hard one left open, the process can raise it again
    // further down without privileges.
    rlimit limit{40, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    RecordingPeer peer;
    peer.Reply("/api/usuario", "{\"Ok\":true,\"Id\":57,\"x\":0}");
    peer.Reply("/api/partida", "{\"Ok\":true,\"Id\":12,\"x\":0}");
    Research::SetBaseUrl(peer.Url());
    Log::Clear();
    Outbox outbox(journal, {[](const Outbox::Registro&, const HttpResult& r) -> std::optional<int32_t> {
                              // Skips the five characters of the key, and atoi stops at the comma:
                              // the first reply gives 57.
                              const size_t at = r.body.find("\"Id\":");
                              return std::atoi(r.body.c_str() + at + 5);
                            },
                            {}});
    // Agregar gives back a key for the record. The third argument of the next calls ties a field
    // to such a key, and its "0" is replaced by the Id the server answers for that record, so a
    // record cannot leave before the one it points to.
    const std::string usuario = outbox.Agregar(Outbox::Tipo::usuario, {{"Nombre", "Ana"}});
    const std::string partida =
        outbox.Agregar(Outbox::Tipo::partida, {{"IdUsuario2", "0"}}, {{"IdUsuario2", usuario}});
    outbox.Agregar(Outbox::Tipo::estadistica, {{"IdPartida", "0"}}, {{"IdPartida", partida}});
    double now = 0;
    // The outbox runs on the time it is handed, 1/60 s a frame. 120 frames are two seconds to it
    // but need little more than a quarter of a second here; the short sleep gives the network and
    // disk work real time to move.
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        now += 1.0 / 60;
        outbox.Pump(now);
        Http::Get().Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    frames(120);
    bool logged = false;
    for (const std::string& l : Log::Lines())
      logged |= l.rfind("The research journal could not be written (", 0) == 0 &&
                l.find("3 research records are kept in memory and written again") != std::string::npos;
    // All three must hold at once: nothing reached the server, the outbox knows it has no disk,
    // and no record was dropped.
    const bool heldBack = peer.Received().empty() && outbox.SinDisco() && outbox.Pendientes().size() == 3 && logged;
    // Room again.
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    // Ten seconds of outbox time, enough for a retry of the journal and three requests one after
    // the other.
    frames(600);
    const auto got = peer.Requests();
    bool again = false;
    for (const std::string& l : Log::Lines()) again |= l.rfind("The research journal is written again", 0) == 0;
    // Exactly three requests means none was sent twice. The 57 and the 12 show that each link took
    // the Id from the reply before it.
    return heldBack && again && !outbox.SinDisco() && got.size() == 3 && got[0].path == "/api/usuario" &&
           got[1].path == "/api/partida" && got[1].form == FormFields{{"IdUsuario2", "57"}} &&
           got[2].form == FormFields{{"IdPartida", "12"}} && outbox.Pendientes().empty();
  });
  EXPECT_EQ(status, 0);
  // What the journal holds reads back whole.
  EXPECT_FALSE(Outbox::Leer(Slurp(journal)).roto);
}

TEST_F(DataFolderTest, ARecordWrittenTwiceReadsBackAsOneRecord) {
  // A write reported failed may have reached the disk all the same; the copy written again is
  // the same record, not damage.
  const std::string journal = Path("ZorvikOutbox.journal");
  {
    Outbox o(journal, {});
    o.Agregar(Outbox::Tipo::partida, {{"IdUsuario1", "1"}});
    o.Esperar();
  }
  const std::string once = Slurp(journal);
  // Doubling the text gives two identical lines for one record; the reader has to fold them
  // together without reporting the journal as broken.
  Outbox::Lectura l = Outbox::Leer(once + once);
  EXPECT_FALSE(l.roto);
  EXPECT_EQ(l.registros.size(), 1u);
}

// ---- the folder's lock ----

TEST_F(DataFolderTest, TheFolderIsHeldByOneAtATime) {
  DataLock::Result result;
  std::string error;
  std::unique_ptr<DataLock> first = DataLock::Take(dir_, 0, &result, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(result, DataLock::Result::taken);
  // A wait of 0 asks once and gives up. The second taker sits in the same process, so the lock has
  // to keep out another holder there too, not only another process.
  EXPECT_FALSE(DataLock::Take(dir_, 0, &result, &error));
  EXPECT_EQ(result, DataLock::Result::busy);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  // A second one that waits gets it once the first lets go.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Runs on the other thread, so the test leaves first alone until the join.
    first.reset();
  });
  // The 200 ms before release fall well inside the five seconds allowed, so this call has to wait
  // and then succeed.
  std::unique_ptr<DataLock> second = DataLock::Take(dir_, 5, &result, &error);
  release.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(result, DataLock::Result::taken);
}

TEST_F(DataFolderTest, ALockFileThatIsNotARegularFileIsSetAsideAndTheLockHolds) {
  Put("target", "kept");
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(Path("ZorvikData.lock").c_str(), 0600), 0); }},
      {"link", [&] { ASSERT_EQ(symlink(Path("target").c_str(), Path("ZorvikData.lock").c_str()), 0); }},
      {"folder", [&] { fs::create_directories(Path("ZorvikData.lock")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves the link's target in place but clears lock files of the previous case. The lock held
    // then was already let go when its pointer left the loop body.
    for (auto& f : fs::directory_iterator(dir_))
      if (f.path().filename() != "target") fs::remove_all(f.path());
    c.make();
    DataLock::Result result;
    std::string error;
    // Declared outside the lambda, so the lock is still held when the second Take is tried below.
    std::unique_ptr<DataLock> held;
    Promptly(c.what, [&] { held = DataLock::Take(dir_, 0, &result, &error); });
    ASSERT_TRUE(held) << error;
    EXPECT_TRUE(Files::IsRegularFile(Path("ZorvikData.lock")));
    EXPECT_EQ(NamesStartingWith("ZorvikData.lock.unreadable-"), 1u);
    EXPECT_EQ(Slurp(Path("target")), "kept");
    // Shows that the new file really carries the lock; a holder still tied to the file set aside
    // would let this one in.
    EXPECT_FALSE(DataLock::Take(dir_, 0, &result, &error));
    EXPECT_EQ(result, DataLock::Result::busy);
  }
}

TEST_F(DataFolderTest, TheDataFolderIsMadeWithEveryFolderAboveIt) {
  const std::string deep = Path("a/b/c");
  EXPECT_EQ(Files::MakeDataDir(deep), "");
  EXPECT_TRUE(fs::is_directory(deep));
  // The folders made on the way get the owner's rights alone (0700), not only the last one.
  EXPECT_EQ(fs::status(Path("a/b")).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Files::MakeDataDir(deep), "");  // there already
  Put("file", "x");
  // A regular file stands where a folder is needed. As a parent it makes creation fail, and as the
  // data folder itself it exists but is of the wrong kind, so the two cases give different
  // messages.
  EXPECT_NE(Files::MakeDataDir(Path("file/d")).find("cannot create the data folder"), std::string::npos);
  EXPECT_NE(Files::MakeDataDir(Path("file")).find("is not a folder"), std::string::npos);
}

}  // namespace
