// The roster file under faults: the process killed in the middle of saving, a full disk, a
// data folder that cannot be written. After each the next start finds the old roster or the
// new one, never a broken file, and a save that failed is in the log.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/Nrbf.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace fs = std::filesystem;

namespace {
const std::vector<std::string> kOld = {"Ana", "Leo", "Me", "Me", "Me", "Me"};
// Longer than the old one, so a cut-off copy of it could not pass for it.
const std::vector<std::string> kNew = {"Ana", "Leo", "Lucía 🐜", "Mar", "Íñigo", "Zoë"};

bool SaveFailedLogged() {
  for (auto& l : Log::Lines())
    if (l.rfind("No se pudo guardar el archivo de jugadores: ", 0) == 0) return true;
  return false;
}
}  // namespace

class RosterFaultsTest : public Headless {
 protected:
  // A new start of the game: the shared state loads the roster file as it does at start-up.
  void Boot() {
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
    engine->RegisterScene("boot", [](Engine& e) {
      auto* p = e.CreateObject("Parametros")->AddComponent<Parametros>();
      p->SetNumeroDeJugadores(1);
      p->SetGuardoABaseDeDatos(false);
    });
    engine->LoadSceneNow("boot");
    Frames();
  }
  Parametros* P() { return Parametros::parametros; }
  std::string Path() { return (dataDir / "ZorvikData.dat").string(); }
  void SetRoster(const std::vector<std::string>& names) {
    P()->vectorNamesMasivo = names;
    P()->numeroDeUsuariosMasivos = names == kOld ? 2 : 6;
  }
  // Starts again and tells which roster the game found: "old", "new", or what went wrong.
  std::string RosterFound() {
    Log::Clear();
    Boot();
    for (auto& l : Log::Lines())
      if (l.rfind("No se pudo leer", 0) == 0) return l;
    if (P()->vectorNamesMasivo == kOld && P()->numeroDeUsuariosMasivos == 2) return "old";
    if (P()->vectorNamesMasivo == kNew && P()->numeroDeUsuariosMasivos == 6) return "new";
    return "another roster";
  }
  // Runs `body` in a child process and gives its exit status (0 when it returned true).
  static int InChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(RosterFaultsTest, AKillAtAnyPointOfASaveLeavesTheOldOrTheNewRoster) {
  Boot();
  SetRoster(kOld);
  P()->SaveGamePrefs();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delayUs(0, 1500);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 300; ++round) {
    // The child saves the old and the new roster in turn until it is killed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        SetRoster(i % 2 ? kOld : kNew);
        P()->SaveGamePrefs();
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
    P()->SaveGamePrefs();
  }
  // Kills landed before and after the file was replaced.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST_F(RosterFaultsTest, AFullDiskKeepsTheOldRosterAndIsLogged) {
  Boot();
  SetRoster(kOld);
  P()->SaveGamePrefs();
  const std::string before = Files::ReadAll(Path(), 1 << 20).value();
  // Writes past a few hundred bytes fail with EFBIG, as on a full disk.
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{300, 300};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    Log::Clear();
    SetRoster(kNew);
    P()->SaveGamePrefs();
    return SaveFailedLogged();
  });
  EXPECT_EQ(status, 0) << "the failed save was not logged";
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), before);
  EXPECT_FALSE(fs::exists(Path() + ".tmp"));
  EXPECT_EQ(RosterFound(), "old");
}

TEST_F(RosterFaultsTest, AReadOnlyDataFolderKeepsTheOldRosterAndIsLogged) {
  Boot();
  SetRoster(kOld);
  P()->SaveGamePrefs();
  const std::string before = Files::ReadAll(Path(), 1 << 20).value();
  ASSERT_EQ(chmod(dataDir.c_str(), 0555), 0);
  const int status = InChild([&] {
    // Root writes anywhere; as another user the folder's mode holds.
    if (geteuid() == 0 && setuid(65534) != 0) return false;
    Log::Clear();
    SetRoster(kNew);
    P()->SaveGamePrefs();
    return SaveFailedLogged();
  });
  chmod(dataDir.c_str(), 0755);
  EXPECT_EQ(status, 0) << "the failed save was not logged";
  EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), before);
  EXPECT_EQ(RosterFound(), "old");
}
