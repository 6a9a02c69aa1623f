#include <filesystem>

#include "platform/Nrbf.h"
#include "scenes/Scenes.h"
#include "screens/Juego_login.h"
#include "state/GameData.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace fs = std::filesystem;

class RosterTest : public Headless {
 protected:
  // Starts the game's shared state as a new run of the game would.
  void Boot() { BootSharedState(); }
  Parametros* P() { return Parametros::parametros; }
  std::string Path() { return (dataDir / "ZorvikData.dat").string(); }
  NrbfObject ReadFile() {
    std::string err;
    auto obj = NrbfRead(Files::ReadAll(Path(), 1 << 20).value(), &err);
    EXPECT_TRUE(obj.has_value()) << err;
    return obj.value_or(NrbfObject{});
  }
  void WriteRaw(const std::string& bytes) { ASSERT_EQ(Files::WriteAtomic(Path(), bytes), ""); }
  int AsideFiles() {
    int n = 0;
    for (auto& f : fs::directory_iterator(dataDir)) n += f.path().filename().string().find(".unreadable-") != std::string::npos;
    return n;
  }
};

TEST_F(RosterTest, FirstRunCreatesAnEmptyRoster) {
  Boot();
  ASSERT_TRUE(fs::exists(Path()));
  NrbfObject obj = ReadFile();
  EXPECT_EQ(obj.className, "Parametros+GameData");
  ASSERT_EQ(obj.members.size(), 9u);
  EXPECT_EQ(obj.members[0].first, "numeroUsuarios");
  EXPECT_EQ(std::get<int32_t>(obj.members[0].second), 0);
  auto names = std::get<std::vector<std::optional<std::string>>>(*obj.Find("vectorDataNamesMasivo"));
  EXPECT_EQ(names, std::vector<std::optional<std::string>>(6, std::string("Me")));
  auto grid = std::get<NrbfGrid>(*obj.Find("tiendaDataAccesories"));
  EXPECT_EQ(grid.rows, 10);
  EXPECT_EQ(grid.cols, 6);
  EXPECT_FALSE(P()->hayUsuarios);
}

TEST_F(RosterTest, PlayersPointsAndPurchasesSurviveARestart) {
  Boot();
  P()->numeroDeUsuariosMasivos = 3;
  P()->vectorNamesMasivo = {"Ana", "Lucía 🐜", "Ana", "Me", "Me", "Me"};
  P()->vectorScoresMasivo[1] = 42;
  P()->vectorIdsMasivo[1] = 57;
  P()->tiendaColoursMasivo[2][1] = 1;
  P()->SaveGamePrefs();
  Boot();
  EXPECT_EQ(P()->numeroDeUsuariosMasivos, 3);
  EXPECT_TRUE(P()->hayUsuarios);
  EXPECT_EQ(P()->vectorNamesMasivo[1], "Lucía 🐜");
  EXPECT_EQ(P()->vectorScoresMasivo[1], 42);
  EXPECT_EQ(P()->tiendaColoursMasivo[2][1], 1);
  // Worn costumes are not part of the roster.
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, std::vector<bool>(5, false));
  // A chosen slot with a server number takes it at once.
  P()->ActualizarGuardarUsuarioActual(1);
  EXPECT_EQ(P()->idNum2, 57);
  EXPECT_EQ(P()->user2ID, "Lucía 🐜");
  EXPECT_EQ(P()->intScore2, 42);
  EXPECT_EQ(P()->jugadorActual, 1);
}

TEST_F(RosterTest, AnUnreadableFileLeavesTheStartUpRosterAndIsKeptAside) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", "not a roster at all"},
      {"truncated", std::string("\x00\x01\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00", 13)},
  };
  for (auto& [what, bytes] : cases) {
    SetUp();
    WriteRaw(bytes);
    Boot();
    EXPECT_EQ(P()->numeroDeUsuariosMasivos, 0) << what;
    EXPECT_FALSE(P()->hayUsuarios) << what;
    EXPECT_EQ(P()->vectorNamesMasivo, std::vector<std::string>(6, "Me")) << what;
    EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), bytes) << what;  // untouched until a save
    P()->SaveGamePrefs();
    EXPECT_EQ(AsideFiles(), 1) << what;
    EXPECT_EQ(ReadFile().className, "Parametros+GameData") << what;
    TearDown();
  }
  SetUp();
}

TEST_F(RosterTest, SmallerArraysArePaddedAndLargerOnesKept) {
  NrbfObject obj;
  obj.libraryName = "OtraLibreria, Version=1.2.3.4";
  obj.className = "Parametros+GameData";
  obj.members = {
      {"numeroUsuarios", int32_t{2}},
      {"vectorDataScoresMasivo", std::vector<int32_t>{5, 9}},
      {"vectorDataIdsMasivo", std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}},
      {"vectorDataGeneroMasivo", std::vector<int32_t>{}},
      {"vectorDataEdadMasivo", std::vector<int32_t>{6}},
      {"vectorDataNamesMasivo", std::vector<std::optional<std::string>>{std::string("Leo"), std::nullopt}},
      {"tiendaDataColours", NrbfGrid{2, 2, {1, 0, 0, 1}}},
      {"tiendaDataSize", NrbfGrid{5, 6, std::vector<int32_t>(30, 0)}},
      {"tiendaDataAccesories", NrbfGrid{10, 8, std::vector<int32_t>(80, 0)}},
  };
  WriteRaw(NrbfWrite(obj));
  Boot();
  EXPECT_EQ(P()->vectorScoresMasivo, (std::vector<int32_t>{5, 9, 0, 0, 0, 0}));
  EXPECT_EQ(P()->vectorIdsMasivo.size(), 7u);
  EXPECT_EQ(P()->vectorGeneroMasivo, std::vector<int32_t>(6, 0));
  EXPECT_EQ(P()->vectorNamesMasivo, (std::vector<std::string>{"Leo", "", "Me", "Me", "Me", "Me"}));
  ASSERT_EQ(P()->tiendaColoursMasivo.size(), 5u);
  EXPECT_EQ(P()->tiendaColoursMasivo[0], (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(P()->tiendaColoursMasivo[1][1], 1);
  EXPECT_EQ(P()->tiendaAccesoriesMasivo[0].size(), 8u);
  // A rewrite keeps the file's own library name.
  P()->SaveGamePrefs();
  EXPECT_EQ(ReadFile().libraryName, "OtraLibreria, Version=1.2.3.4");
}

// A name with control characters (a "\r" left by a .NET program): the roster and its file keep
// it as it is; the login's cloud shows it without them.
TEST_F(RosterTest, NamesWithControlCharactersAreKeptAndShownClean) {
  GameData d;
  d.numeroUsuarios = 2;
  d.vectorDataNamesMasivo = {"Ana\r", "Leo\tMar\n", "Me", "Me", "Me", "Me"};
  d.vectorDataIdsMasivo = {7, 8, 0, 0, 0, 0};
  WriteRaw(NrbfWrite(ObjetoDeGameData(d, kLibreriaGameData)));
  Boot();
  EXPECT_EQ(P()->vectorNamesMasivo[0], "Ana\r");
  P()->SaveGamePrefs();
  auto names = std::get<std::vector<std::optional<std::string>>>(*ReadFile().Find("vectorDataNamesMasivo"));
  EXPECT_EQ(names[1], "Leo\tMar\n");
  P()->ActualizarGuardarUsuarioActual(0);
  EXPECT_EQ(P()->nombre, "Ana\r");
  EXPECT_EQ(P()->user2ID, "Ana");  // the score labels show it

  engine->RegisterScene("escena_login", BuildLogin);
  engine->LoadSceneNow("escena_login");
  Frames(2);
  ASSERT_NE(Juego_login::login, nullptr);
  EXPECT_EQ(Juego_login::login->nombreNube[0]->text, "Ana");
  EXPECT_EQ(Juego_login::login->nombreNube[1]->text, "LeoMar");
}
