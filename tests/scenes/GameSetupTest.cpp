/*
 * Checks the path from command-line words to a configured engine. A helper turns a list of words
 * into the two option structs plus the parser's verdict, and the plain tests compare those fields,
 * the error texts and the usage text with expected values. The last test goes further: it builds
 * the hooks from parsed options, runs their setup on a headless engine, loads the first scene and
 * reads the state dump. Setup has to come before the load, and what it leaves in process-wide
 * settings is cleared when that test ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Http.h"
#include "scenes/Common.h"
#include "scenes/GameSetup.h"
#include "data/SoundClips.h"
#include "support/Headless.h"

namespace {

// The verdict and the filled options of one parse. A bad option leaves read false with the reason
// in error; a help request sets both read and help.
struct Parsed {
  bool read = false;
  bool help = false;
  std::string error;
  AppOptions app;
  GameOptions game;
};

// The program name goes in first because argv[0] is not an option. The pointers are collected only
// after that insertion, which may move the strings, and they stay valid because args lives until
// the return. The option table is built on p.app and p.game, so parsing writes straight into the
// result.
Parsed Parse(std::vector<std::string> args) {
  Parsed p;
  args.insert(args.begin(), "zorvik");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const std::vector<CommandOption> options = CommandLine(p.app, p.game);
  p.read = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, &p.error, &p.help);
  return p;
}

TEST(GameSetupTest, EveryOptionReachesTheEngineOrTheGame) {
  Parsed p = Parse({"--data-dir", "/d", "--cache-dir", "/c", "--research-url", "http://h:1", "--size", "640x480", "--density", "7.35", "--fullscreen",
                    "--seed", "4294967295", "--headless", "--scene", "escena_menu", "--players", "2", "--frames",
                    "0", "--screenshot", "s.png", "--script", "s.txt", "--demo", "out", "--lang", "es", "--reduced-motion"});
  ASSERT_TRUE(p.read) << p.error;
  EXPECT_FALSE(p.help);
  EXPECT_EQ(p.app.dataDir, "/d");
  EXPECT_EQ(p.app.cacheDir, "/c");
  EXPECT_EQ(p.app.width, 640);
  EXPECT_EQ(p.app.height, 480);
  EXPECT_TRUE(p.app.fullscreen);
  // The largest 32-bit unsigned value, 2^32 - 1, must survive unchanged; one more is refused in
  // the next test.
  EXPECT_EQ(p.app.seed, 4294967295u);
  EXPECT_TRUE(p.app.headless);
  EXPECT_EQ(p.app.scene, "escena_menu");
  EXPECT_EQ(p.app.frames, 0);
  EXPECT_EQ(p.app.screenshot, "s.png");
  EXPECT_EQ(p.app.script, "s.txt");
  EXPECT_EQ(p.game.researchUrl, "http://h:1");
  EXPECT_EQ(p.game.players, 2);
  EXPECT_EQ(p.game.demo, "out");
  EXPECT_TRUE(p.game.reducedMotion);
  EXPECT_EQ(p.game.lang, "es");
  EXPECT_FLOAT_EQ(p.game.density, 7.35f);
  EXPECT_FALSE(Parse({}).game.reducedMotion);
  EXPECT_EQ(Parse({}).game.density, 0) << "no --density: the display's own";
  EXPECT_EQ(Parse({"--class", "acd-efg"}).game.clase, "acd-efg");
}

TEST(GameSetupTest, BadOptionsSayWhatIsWrong) {
  // Each row pairs the words with the exact message. The rows sit on the edges: a width of 63 is
  // one under the minimum of 64, and 4294967296 is one over the largest seed. The nan row matters
  // because every ordered comparison with NaN is false, so a check for "below 1 or above 60" alone
  // would accept it.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--data-dir"}, "--data-dir needs a folder"},
      {{"--data-dir", ""}, "--data-dir needs a folder"},
      {{"--research-url", ""}, "--research-url needs an address"},
      {{"--size"}, "--size needs WxH, for example 1280x800"},
      {{"--size", "63x800"}, "--size needs WxH between 64 and 16384, for example 1280x800, not '63x800'"},
      {{"--size", "800"}, "--size needs WxH between 64 and 16384, for example 1280x800, not '800'"},
      {{"--density"}, "--density needs screen pixels per millimetre from 1 to 60, for example 7.35"},
      {{"--density", "0.5"},
       "--density needs screen pixels per millimetre from 1 to 60, for example 7.35, not '0.5'"},
      {{"--density", "7mm"},
       "--density needs screen pixels per millimetre from 1 to 60, for example 7.35, not '7mm'"},
      {{"--density", "nan"},
       "--density needs screen pixels per millimetre from 1 to 60, for example 7.35, not 'nan'"},
      {{"--seed", "-1"}, "--seed needs a whole number from 0 to 4294967295"},
      {{"--seed", "4294967296"}, "--seed needs a whole number from 0 to 4294967295"},
      {{"--players", "3"}, "--players needs 1 or 2"},
      {{"--players"}, "--players needs 1 or 2"},
      {{"--frames", "x"}, "--frames needs a whole number of frames"},
      {{"--demo"}, "--demo needs a folder"},
      {{"--lang", "fr"}, "--lang needs en or es"},
      {{"--class", "I0O1L2"}, "--class needs a class code, 6 letters and digits as the teacher's page shows it"},
      {{"--class"}, "--class needs a class code, 6 letters and digits as the teacher's page shows it"},
      {{"--colour"}, "unknown option '--colour' (see --help)"},
      {{"--headless", "extra"}, "unknown option 'extra' (see --help)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    Parsed p = Parse(c.args);
    EXPECT_FALSE(p.read);
    EXPECT_EQ(p.error, c.error);
  }
  // Help ends the reading, whatever follows it.
  Parsed help = Parse({"--headless", "-h", "--colour"});
  // The unknown --colour after -h would fail the parse if it were reached.
  EXPECT_TRUE(help.read);
  EXPECT_TRUE(help.help);
}

TEST(GameSetupTest, UsageListsTheOptionsAsTheReadmeShowsThem) {
  AppOptions app;
  GameOptions game;
  // Nothing is parsed here; the two structs exist only because the option table needs somewhere to
  // write.
  EXPECT_EQ(Usage("zorvik", CommandLine(app, game)),
            "usage: zorvik [--data-dir DIR] [--research-url URL] [--cache-dir DIR] [--size WxH]\n"
            "              [--density PX_PER_MM] [--fullscreen] [--seed N] [--headless] [--scene NAME]\n"
            "              [--players 1|2] [--frames N] [--screenshot FILE] [--script FILE] [--demo DIR]\n"
            "              [--lang en|es] [--class CODE] [--reduced-motion]\n");
}

// What the game hands the engine: set up on a headless engine, it gives the scenes, the
// settings from the command line and the shared state in the dump.
class GameHooksTest : public Headless {
 protected:
  // These two are shared by the whole process, so values left by setup would carry over into later
  // tests.
  void TearDown() override {
    GameSettings::Get() = GameSettings();
    Http::Get().SetUserAgent("");
    Headless::TearDown();
  }
};

TEST_F(GameHooksTest, SetUpGivesTheEngineWhatTheGameNeeds) {
  Parsed p = Parse({"--scene", "escena_menu", "--players", "2"});
  ASSERT_TRUE(p.read) << p.error;
  GameHooks hooks = Hooks(p.app, p.game);
  EXPECT_EQ(hooks.program, "zorvik");
  EXPECT_EQ(hooks.title, "Zorvik");
  EXPECT_EQ(hooks.clips.size(), GameSoundClips().size());
  EXPECT_FALSE(hooks.session) << "no demo asked for";
  ASSERT_TRUE(hooks.setup);
  hooks.setup(*engine);
  // The scene is looked up only after setup has run on this engine.
  EXPECT_TRUE(engine->HasScene(hooks.firstScene));
  EXPECT_EQ(GameSettings::Get().players, 2);
  EXPECT_TRUE(GameSettings::Get().directScene);
  EXPECT_FALSE(GameSettings::Get().movimientoReducido);
  EXPECT_FLOAT_EQ(engine->PixelsPerMm(), Engine::kDefaultPixelsPerMm) << "a display that says nothing: 96 dpi";
  // A second setup on the same engine replaces the default density with the one asked for.
  Hooks(p.app, Parse({"--density", "6"}).game).setup(*engine);
  EXPECT_FLOAT_EQ(engine->PixelsPerMm(), 6.0f);
  engine->LoadSceneNow(hooks.firstScene);
  Frames();
  const std::string dump = engine->DumpState();
  EXPECT_NE(dump.find("\"parametros\":{\"experiencia\":51,"), std::string::npos) << dump.substr(0, 300);

  // Only the presence of the session is checked; it is not run. Without --demo it was empty above.
  EXPECT_TRUE(Hooks(p.app, Parse({"--demo", "out"}).game).session) << "--demo plays the demo session";
}

}  // namespace
