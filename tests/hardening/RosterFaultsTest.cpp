// The roster file under faults: the process killed in the middle of saving, a full disk, a
// data folder that cannot be written, a device short of memory, files crafted to cost far more
// than their size. After each the next start finds the old roster, the new one or a fresh one,
// never a broken file and never a crash, and a save that failed is in the log.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/Nrbf.h"
#include "state/GameData.h"
#include "state/Parametros.h"
#include "state/RosterFiles.h"
#include "support/Headless.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {
const std::vector<std::string> kOld = {"Ana", "Leo", "Me", "Me", "Me", "Me"};
// Longer than the old one, so a cut-off copy of it could not pass for it.
const std::vector<std::string> kNew = {"Ana", "Leo", "Lucía 🐜", "Mar", "Íñigo", "Zoë"};

bool SaveFailedLogged() {
  for (auto& l : Log::Lines())
    if (l.rfind("The roster file could not be saved: ", 0) == 0) return true;
  return false;
}
}  // namespace

class RosterFaultsTest : public Headless {
 protected:
  // A new start of the game: the shared state loads the roster file as it does at start-up.
  void Boot() { BootSharedState(); }
  Parametros* P() { return Parametros::parametros; }
  std::string Path() { return (dataDir / "ZorvikData.dat").string(); }
  void SetRoster(const std::vector<std::string>& names) {
    P()->roster.vectorNamesMasivo = names;
    P()->roster.numeroDeUsuariosMasivos = names == kOld ? 2 : 6;
  }
  // Starts again and tells which roster the game found: "old", "new", or what went wrong.
  std::string RosterFound() {
    Log::Clear();
    Boot();
    for (auto& l : Log::Lines())
      if (l.rfind("No se pudo leer", 0) == 0) return l;
    if (P()->roster.vectorNamesMasivo == kOld && P()->roster.numeroDeUsuariosMasivos == 2) return "old";
    if (P()->roster.vectorNamesMasivo == kNew && P()->roster.numeroDeUsuariosMasivos == 6) return "new";
    return "another roster";
  }
};

TEST_F(RosterFaultsTest, AKillAtAnyPointOfASaveLeavesTheOldOrTheNewRoster) {
  Boot();
  SetRoster(kOld);
  P()->roster.SaveGamePrefs();
  WritesDone();
  // Kills spread over a few saves, however long a save takes on this machine (and build).
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    P()->roster.SaveGamePrefs();
    WritesDone();
  }
  const auto saveUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 5;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delayUs(0, static_cast<int>(std::max<int64_t>(1500, 4 * saveUs)));
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 300; ++round) {
    // The child saves the old and the new roster in turn until it is killed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        SetRoster(i % 2 ? kOld : kNew);
        P()->roster.SaveGamePrefs();
        WritesDone();
      }
    }
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string err;
    auto bytes = Files::ReadAll(Path(), 1 << 20);
    ASSERT_TRUE(bytes.has_value()) << "round " << round;
    ASSERT_TRUE(NrbfRead(*bytes, &err).has_value()) << "round " << round << ": " << err;
    const std::string found = RosterFound();
    ASSERT_TRUE(found == "old" || found == "new") << "round " << round << ": " << found;
    (found == "old" ? sawOld : sawNew)++;
    SetRoster(kOld);  // the next round starts from the old roster again
    P()->roster.SaveGamePrefs();
    WritesDone();
  }
  // Kills landed before and after the file was replaced.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST_F(RosterFaultsTest, AFullDiskKeepsTheOldRosterAndIsLogged) {
  Boot();
  SetRoster(kOld);
  P()->roster.SaveGamePrefs();
  WritesDone();
  const std::string before = Files::ReadAll(Path(), 1 << 20).value();
  // Writes past a few hundred bytes fail with EFBIG, as on a full disk.
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{300, 300};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    Log::Clear();
    SetRoster(kNew);
    P()->roster.SaveGamePrefs();
    WritesDone();
    return SaveFailedLogged();
  });
  EXPECT_EQ(status, 0) << "the failed save was not logged";
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), before);
  for (auto& f : fs::directory_iterator(dataDir))
    EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << f.path();
  EXPECT_EQ(RosterFound(), "old");
}

TEST_F(RosterFaultsTest, AReadOnlyDataFolderKeepsTheOldRosterAndIsLogged) {
  Boot();
  SetRoster(kOld);
  P()->roster.SaveGamePrefs();
  WritesDone();
  const std::string before = Files::ReadAll(Path(), 1 << 20).value();
  ASSERT_EQ(chmod(dataDir.c_str(), 0555), 0);
  const int status = InChild([&] {
    // Root writes anywhere; as another user the folder's mode holds.
    if (geteuid() == 0 && setuid(65534) != 0) return false;
    Log::Clear();
    SetRoster(kNew);
    P()->roster.SaveGamePrefs();
    WritesDone();
    return SaveFailedLogged();
  });
  chmod(dataDir.c_str(), 0755);
  EXPECT_EQ(status, 0) << "the failed save was not logged";
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), before);
  EXPECT_EQ(RosterFound(), "old");
}

namespace {
using namespace roster_files;

int AsideFiles(const fs::path& dir, const std::string& kind) {
  int n = 0;
  for (auto& f : fs::directory_iterator(dir)) n += f.path().filename().string().find(kind) != std::string::npos;
  return n;
}
}  // namespace

// Crafted files that cost far more memory than their size, or a file too large: the game starts
// with the start-up roster, and the file is set aside whole before the next save.
TEST_F(RosterFaultsTest, AFileThatWouldCostTooMuchMemoryIsSetAsideAndTheGameStartsFresh) {
  const std::pair<const char*, std::string> cases[] = {
      {"1,000 runs of 65,536 nulls", NullRunArrays(1000)},
      {"2,000 runs of 65,536 nulls", NullRunArrays(2000)},
      {"65,536 references to one 4 KB name", SharedNameReferences(65536, 4000)},
      {"larger than 1 MB", std::string(kLimitesGameData.maxBytes + 1, 'x')},
  };
  for (const auto& [what, bytes] : cases) {
    SetUp();
    ASSERT_EQ(Files::WriteAtomic(Path(), bytes), "");
    Boot();
    EXPECT_TRUE(P()->roster.archivoIlegible) << what;
    EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 0) << what;
    EXPECT_EQ(P()->roster.vectorNamesMasivo, std::vector<std::string>(6, "Me")) << what;
    P()->roster.SaveGamePrefs();
    WritesDone();
    EXPECT_EQ(AsideFiles(dataDir, ".unreadable-"), 1) << what;
    EXPECT_EQ(RosterFound(), "another roster") << what;  // the fresh one, read without complaint
    TearDown();
  }
  SetUp();
}

// A load that runs out of memory (a device with little to spare) starts fresh as well, whatever
// the failure: the error reaches no caller. The child's address space is capped just above what
// it has, so the load's first large allocation fails.
TEST_F(RosterFaultsTest, ALoadThatRunsOutOfMemoryStartsFresh) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves address space beyond any cap";
#else
  GameData d;
  d.numeroUsuarios = 2;
  d.vectorDataNamesMasivo = {"Ana", "Leo", "Me", "Me", "Me", "Me"};
  d.vectorDataIdsMasivo.assign(200000, 7);  // 800 KB: a file the game takes, on a device with room
  ASSERT_EQ(Files::WriteAtomic(Path(), Stream(d)), "");
  const int status = InChild([&] {
    Parametros p;
    malloc_trim(0);  // memory freed earlier is no room to spare
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    Log::Clear();
    const bool loaded = p.roster.LoadGamePrefs();
    bool logged = false;
    for (auto& l : Log::Lines()) logged |= l.rfind("The roster file could not be read", 0) == 0;
    return !loaded && logged && p.roster.archivoIlegible && p.roster.vectorNamesMasivo.empty();
  });
  EXPECT_EQ(status, 0);
  // With room to spare the same file loads.
  Boot();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 2);
  EXPECT_EQ(P()->roster.vectorIdsMasivo.size(), 200000u);
#endif
}

// Grids of 80,000 items and no slots: 320 KB in the file, 5.76 MB once padded, past the file's
// limit. The game keeps every child's points and purchases and leaves out the items beyond the
// shop's; what it saves is within the limit and loads the same; the original is kept aside.
TEST_F(RosterFaultsTest, GridsThatWouldPadPastTheLimitAreTakenAtTheGamesShape) {
  const std::string bytes = TallEmptyGrids(80000);
  ASSERT_LT(bytes.size(), 330u * 1024u);
  ASSERT_EQ(Files::WriteAtomic(Path(), bytes), "");
  Boot();
  EXPECT_FALSE(P()->roster.archivoIlegible);
  EXPECT_TRUE(P()->roster.archivoRecortado);
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 4);
  EXPECT_EQ(P()->roster.vectorScoresMasivo, (std::vector<int32_t>{10, 20, 30, 45, 0, 0}));
  EXPECT_EQ(P()->roster.vectorNamesMasivo[3], "Iker");
  EXPECT_EQ(P()->roster.tiendaColoursMasivo, GameData::Grid(5, 6));
  ASSERT_EQ(P()->roster.tiendaAccesoriesMasivo.size(), 10u);
  EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo[2], (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), bytes);  // untouched until a save

  P()->roster.vectorScoresMasivo[3] = 50;  // a run ends
  P()->roster.SaveGamePrefs();
  WritesDone();
  EXPECT_EQ(AsideFiles(dataDir, ".before-trim-"), 1);
  const std::string saved = Files::ReadAll(Path(), kLimitesGameData.maxBytes).value();
  EXPECT_LT(saved.size(), 2048u);
  const std::vector<std::vector<int32_t>> accessories = P()->roster.tiendaAccesoriesMasivo;
  Boot();
  EXPECT_FALSE(P()->roster.archivoRecortado);
  EXPECT_EQ(P()->roster.vectorScoresMasivo, (std::vector<int32_t>{10, 20, 30, 50, 0, 0}));
  EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo, accessories);
}

// What the game saves, the next load takes as it is: a roster grown past the limit in the game
// (here a name typed longer than anything a file may hold) is not written over a good file.
TEST_F(RosterFaultsTest, ASaveTheNextLoadWouldRefuseKeepsTheOldFile) {
  Boot();
  SetRoster(kOld);
  P()->roster.SaveGamePrefs();
  WritesDone();
  const std::string before = Files::ReadAll(Path(), 1 << 20).value();
  Log::Clear();
  P()->roster.vectorNamesMasivo[2] = std::string(kLimitesGameData.maxBytes, 'a');
  P()->roster.numeroDeUsuariosMasivos = 3;
  P()->roster.SaveGamePrefs();
  WritesDone();
  EXPECT_TRUE(SaveFailedLogged());
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), before);
  EXPECT_EQ(RosterFound(), "old");
}
