/*
 * Checks that the roster survives on disk: the file made at the first run, restarts, unreadable or
 * oddly sized files, names with control characters, the order of saves and the exact bytes. Each
 * Boot ends the running engine and starts another on the same data folder, so what one run saved
 * is what the next one loads. Saves go through a writer thread, so a test that reads the disk
 * calls SaveGamePrefs, then WritesDone, and only then opens the file. Some tests decode the file
 * into an NrbfObject, others compare its raw bytes.
 */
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
  // Read afresh at each call because Boot replaces the engine; a pointer or reference taken before
  // a Boot must not be used after it.
  Parametros* P() { return Parametros::parametros; }
  std::string Path() { return (dataDir / "ZorvikData.dat").string(); }
  // Decodes the file now on the disk, up to 1 MiB. A file that does not parse records a failure
  // with the reader's message and gives an empty object, so the caller goes on to its own checks.
  NrbfObject ReadFile() {
    std::string err;
    auto obj = NrbfRead(Files::ReadAll(Path(), 1 << 20).value(), &err);
    EXPECT_TRUE(obj.has_value()) << err;
    return obj.value_or(NrbfObject{});
  }
  // WriteAtomic returns an empty text on success and the error otherwise. Call this before Boot,
  // since the roster is loaded at start-up.
  void WriteRaw(const std::string& bytes) { ASSERT_EQ(Files::WriteAtomic(Path(), bytes), ""); }
  // Counts the copies set aside by their name; each comparison adds 1 or 0.
  int AsideFiles() {
    int n = 0;
    for (auto& f : fs::directory_iterator(dataDir)) n += f.path().filename().string().find(".unreadable-") != std::string::npos;
    return n;
  }
};

TEST_F(RosterTest, FirstRunCreatesAnEmptyRoster) {
  Boot();
  // No save is asked for here: starting without a file is enough to create one, and Boot has
  // already waited for the write.
  ASSERT_TRUE(fs::exists(Path()));
  NrbfObject obj = ReadFile();
  EXPECT_EQ(obj.className, "Parametros+GameData");
  ASSERT_EQ(obj.members.size(), 9u);
  EXPECT_EQ(obj.members[0].first, "numeroUsuarios");
  EXPECT_EQ(std::get<int32_t>(obj.members[0].second), 0);
  auto names = std::get<std::vector<std::optional<std::string>>>(*obj.Find("vectorDataNamesMasivo"));
  EXPECT_EQ(names, std::vector<std::optional<std::string>>(6, std::string("Me")));
  auto grid = std::get<NrbfGrid>(*obj.Find("tiendaDataAccesories"));
  // Ten items by six player slots: the first index of a grid is the item, the second the player.
  EXPECT_EQ(grid.rows, 10);
  EXPECT_EQ(grid.cols, 6);
  EXPECT_FALSE(P()->roster.hayUsuarios);
}

TEST_F(RosterTest, PlayersPointsAndPurchasesSurviveARestart) {
  Boot();
  P()->roster.numeroDeUsuariosMasivos = 3;
  // Two players share the name "Ana" on purpose: slots are told apart by index, not by name. The
  // second name has characters of two and four bytes in UTF-8.
  P()->roster.vectorNamesMasivo = {"Ana", "Lucía 🐜", "Ana", "Me", "Me", "Me"};
  P()->roster.vectorScoresMasivo[1] = 42;
  P()->roster.vectorIdsMasivo[1] = 57;
  // Item 2 bought by the player in slot 1.
  P()->roster.tiendaColoursMasivo[2][1] = 1;
  P()->roster.SaveGamePrefs();
  WritesDone();
  Boot();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  EXPECT_TRUE(P()->roster.hayUsuarios);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[1], "Lucía 🐜");
  EXPECT_EQ(P()->roster.vectorScoresMasivo[1], 42);
  EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][1], 1);
  // Worn costumes are not part of the roster.
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, std::vector<bool>(5, false));
  // A chosen slot with a server number takes it at once.
  P()->ActualizarGuardarUsuarioActual(1);
  EXPECT_EQ(P()->investigacion.idNum2, 57);
  EXPECT_EQ(P()->partida.user2ID, "Lucía 🐜");
  EXPECT_EQ(P()->partida.intScore2, 42);
  EXPECT_EQ(P()->roster.jugadorActual, 1);
}

TEST_F(RosterTest, AnUnreadableFileLeavesTheStartUpRosterAndIsKeptAside) {
  // The truncated case gives its length, 13, because its bytes include NULs and a plain C string
  // would end at the first one. It stops four bytes short of a full 17-byte stream header.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", "not a roster at all"},
      {"truncated", std::string("\x00\x01\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00", 13)},
  };
  for (auto& [what, bytes] : cases) {
    // Every case gets its own data folder, so the count of files set aside starts from zero.
    SetUp();
    WriteRaw(bytes);
    Boot();
    EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 0) << what;
    EXPECT_FALSE(P()->roster.hayUsuarios) << what;
    EXPECT_EQ(P()->roster.vectorNamesMasivo, std::vector<std::string>(6, "Me")) << what;
    EXPECT_EQ(Files::ReadAll(Path(), 1 << 20).value(), bytes) << what;  // untouched until a save
    // The first save is what moves the unreadable file aside and puts a valid roster in its place;
    // loading alone changes nothing on the disk.
    P()->roster.SaveGamePrefs();
    WritesDone();
    EXPECT_EQ(AsideFiles(), 1) << what;
    EXPECT_EQ(ReadFile().className, "Parametros+GameData") << what;
    TearDown();
  }
  // The test framework runs TearDown once more after the body, so an engine and a folder are made
  // for it to clear.
  SetUp();
}

TEST_F(RosterTest, SmallerArraysArePaddedAndLargerOnesKept) {
  NrbfObject obj;
  obj.libraryName = "OtraLibreria, Version=1.2.3.4";
  obj.className = "Parametros+GameData";
  // Each array has a different wrong size: shorter than six, empty, longer than six, or holding a
  // null name. The grids are too small, exact, and too wide.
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
  EXPECT_EQ(P()->roster.vectorScoresMasivo, (std::vector<int32_t>{5, 9, 0, 0, 0, 0}));
  EXPECT_EQ(P()->roster.vectorIdsMasivo.size(), 7u);
  EXPECT_EQ(P()->roster.vectorGeneroMasivo, std::vector<int32_t>(6, 0));
  // A null entry that is in the file becomes an empty name, while slots the file lacks get the
  // start-up name "Me".
  EXPECT_EQ(P()->roster.vectorNamesMasivo, (std::vector<std::string>{"Leo", "", "Me", "Me", "Me", "Me"}));
  ASSERT_EQ(P()->roster.tiendaColoursMasivo.size(), 5u);
  // Grid cells are stored row by row, so {1, 0, 0, 1} in a 2 by 2 grid is the rows {1, 0} and {0,
  // 1}. Each row is widened on its right, which keeps the second 1 at [1][1]; padding the flat
  // list instead would move it to another player.
  EXPECT_EQ(P()->roster.tiendaColoursMasivo[0], (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(P()->roster.tiendaColoursMasivo[1][1], 1);
  // Eight columns stay eight: cutting them to six would lose purchases at the next save.
  EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo[0].size(), 8u);
  // A rewrite keeps the file's own library name.
  P()->roster.SaveGamePrefs();
  WritesDone();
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
  EXPECT_EQ(P()->roster.vectorNamesMasivo[0], "Ana\r");
  P()->roster.SaveGamePrefs();
  WritesDone();
  auto names = std::get<std::vector<std::optional<std::string>>>(*ReadFile().Find("vectorDataNamesMasivo"));
  EXPECT_EQ(names[1], "Leo\tMar\n");
  P()->ActualizarGuardarUsuarioActual(0);
  // The research name keeps the stored text, "\r" included; only the label for display is
  // stripped.
  EXPECT_EQ(P()->investigacion.nombre, "Ana\r");
  EXPECT_EQ(P()->partida.user2ID, "Ana");  // the score labels show it

  // The login is loaded into the engine that Boot started, so it reads the roster already in
  // memory.
  engine->RegisterScene("escena_login", BuildLogin);
  engine->LoadSceneNow("escena_login");
  Frames(2);
  ASSERT_NE(Juego_login::login, nullptr);
  EXPECT_EQ(Juego_login::login->nombreNube[0]->text, "Ana");
  // Control characters are dropped, not replaced by a space, so "Leo\tMar\n" reads as one word.
  EXPECT_EQ(Juego_login::login->nombreNube[1]->text, "LeoMar");
}

// Saves leave the frame at once: the file is written on the engine's writer thread, saves in
// the order made, and the newest roster is the one on the disk at the next start, even when
// the run ends with saves still queued.
TEST_F(RosterTest, SavesAreWrittenOffTheFrameInOrderAndNoneIsLostAtTheEnd) {
  Boot();
  for (int i = 1; i <= 40; ++i) {
    // Every save carries its own score, so the value found later tells which save reached the disk
    // last.
    P()->roster.vectorScoresMasivo[0] = i;
    P()->roster.SaveGamePrefs();
  }
  Frames();
  WritesDone();
  const auto written = engine->Writer().Written();
  // Only some write is required, not forty: the test does not fix how many of the queued saves
  // become writes of their own.
  ASSERT_FALSE(written.empty());
  for (const auto& [path, thread] : written) {
    EXPECT_EQ(path, Path());
    EXPECT_NE(thread, std::this_thread::get_id()) << "written on the frame's thread";
  }
  for (int i = 41; i <= 60; ++i) {
    P()->roster.vectorScoresMasivo[0] = i;
    P()->roster.SaveGamePrefs();
  }
  // There is no WritesDone before this, so ending the old engine has to finish its queue. Any
  // score below 60 would mean a save was lost or written out of order.
  Boot();  // the run ends at once, its saves still queued
  EXPECT_EQ(P()->roster.vectorScoresMasivo[0], 60);
}

namespace {
// Two lowercase digits a byte, so that a mismatch can be read and NUL bytes show. The loop takes
// unsigned char because a negative char would index before the digits: 0xc3 gives digits[12] and
// digits[3], "c3".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The roster file the game wrote for the roster built below, byte for byte: the file's format
// stays as it is, whatever the game does to its state in memory.
const char* const kRosterDeReferencia =
    "0001000000ffffffff01000000000000000c0200000046417373656d626c792d4353686172702c2056657273696f6e3d"
    "302e302e302e302c2043756c747572653d6e65757472616c2c205075626c69634b6579546f6b656e3d6e756c6c050100"
    "000013506172616d6574726f732b47616d6544617461090000000e6e756d65726f5573756172696f7316766563746f72"
    "4461746153636f7265734d617369766f13766563746f72446174614964734d617369766f16766563746f724461746147"
    "656e65726f4d617369766f14766563746f7244617461456461644d617369766f15766563746f72446174614e616d6573"
    "4d617369766f117469656e646144617461436f6c6f7572730e7469656e64614461746153697a65147469656e64614461"
    "746141636365736f7269657300070707070603030308080808080f53797374656d2e496e7433325b2c5d0f5379737465"
    "6d2e496e7433325b2c5d0f53797374656d2e496e7433325b2c5d02000000030000000903000000090400000009050000"
    "000906000000090700000009080000000909000000090a0000000f0300000006000000080c0000002a00000000000000"
    "0000000000000000000000000f0400000006000000080700000039000000000000000000000000000000000000000f05"
    "00000006000000080100000001000000000000000000000000000000000000000f060000000600000008050000000700"
    "000004000000000000000000000000000000110700000006000000060b00000003416e61060c0000000b4c7563c3ad61"
    "20f09f909c060d000000034c656f060e000000024d65090e000000090e00000007080000000202000000050000000600"
    "000000080000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000100000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000709000000020200000005000000060000000008"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000100000000000000000000000000000000000000070a00000002020000000a00000006000000000800000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000010000000000000000000000000000000b";
}  // namespace

// Players added, given points, numbers and purchases, one of them taken off: the file is the
// reference file, and a file in the game's shape is written back as it was read.
TEST_F(RosterTest, TheFileKeepsItsBytes) {
  Boot();
  // This reference is good only until the Boot further down; after it the test goes through P()
  // again.
  Parametros& p = *P();
  p.roster.numeroDeUsuariosMasivos = 4;
  p.roster.vectorNamesMasivo = {"Ana", "Quitada", "Lucía 🐜", "Leo", "Me", "Me"};
  p.roster.vectorScoresMasivo = {12, 99, 42, 0, 0, 0};
  p.roster.vectorIdsMasivo = {7, 8, 57, 0, 0, 0};
  p.roster.vectorGeneroMasivo = {1, 0, 1, 0, 0, 0};
  p.roster.vectorEdadMasivo = {5, 6, 7, 4, 0, 0};
  p.roster.tiendaColoursMasivo[2][0] = 1;
  p.roster.tiendaSizeMasivo[4][2] = 1;
  p.roster.tiendaAccesoriesMasivo[9][3] = 1;
  p.roster.tiendaAccesoriesMasivo[0][1] = 1;
  // Removing slot 1 moves later players down one slot in every array and grid column, and saves
  // without a separate call. Scores {12, 99, 42} become {12, 42, 0}, the size bought at [4][2]
  // moves to [4][1], the accessory at [9][3] moves to [9][2], and the one at [0][1] goes with its
  // owner. The freed last slot is filled with the start-up values.
  p.QuitarJugador(1);
  WritesDone();
  const std::string escrito = Files::ReadAll(Path(), 1 << 20).value();
  EXPECT_EQ(Hex(escrito), kRosterDeReferencia);

  Boot();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[1], "Lucía 🐜");
  P()->roster.SaveGamePrefs();
  WritesDone();
  // Loading and saving with no change in between must give the same bytes, so a restart alone
  // never alters a roster already in this shape.
  EXPECT_EQ(Hex(Files::ReadAll(Path(), 1 << 20).value()), Hex(escrito));
}
