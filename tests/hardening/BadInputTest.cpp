// Bad input across the game: what typed texts, numbers past 32 bits, names that are not clean
// UTF-8 and unusable files or folders each get. None of them crashes or loses the roster.
#include <filesystem>
#include <fstream>

#include "research/BaseDatos.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace fs = std::filesystem;

namespace {
// Passing 0 as the start position makes rfind test only the beginning of the line, so a prefix
// that turns up further in does not count.
bool LoggedStartingWith(const std::string& prefix) {
  for (auto& l : Log::Lines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}
}  // namespace

// The limit of 12 counts characters, not bytes: "Lucía Fernán" is 12 letters in 13 bytes. Control
// characters are skipped and the text after them is kept, but a malformed byte ends the input, so
// "Ana\x80Leo" leaves "Ana".
TEST(BadInput, TypedTextKeepsCleanCharactersUpToTheLimit) {
  struct Case {
    const char* what;
    std::string typed;
    std::string kept;
  } cases[] = {
      {"far too long", std::string(100000, 'a'), std::string(12, 'a')},
      {"far too long, two-byte letters", std::string(5000, 'n') + "ñññññññññññññ", std::string(12, 'n')},
      {"letters past the limit", "Lucía Fernández", "Lucía Fernán"},
      {"C0 controls, DEL and C1 controls", "A\x01\tB\x1b\x7f" "C\xC2\x85" "D", "ABCD"},
      {"a stray continuation byte", "Ana\x80Leo", "Ana"},
      {"a byte that starts nothing", "Ana\xFFLeo", "Ana"},
      {"an overlong NUL", "Ana\xC0\x80", "Ana"},
      {"a surrogate", "Ana\xED\xA0\x80", "Ana"},
      {"past U+10FFFF", "Ana\xF4\x90\x80\x80", "Ana"},
      {"cut off at the end", "Ana\xE2\x82", "Ana"},
      {"emoji are letters", "🐜🐜", "🐜🐜"},
  };
  for (const Case& c : cases) {
    // A new field for each row, so no text carries over from the row before.
    InputField field;
    field.maxLength = 12;
    field.OnClick(PointerEventData{});
    field.TypeText(c.typed);
    EXPECT_EQ(field.text, c.kept) << c.what;
  }
}

// Both ends of the 32-bit range are valid. Blanks around the number and leading zeros are
// accepted, but one stray character turns the whole text into 0, so a caller cannot tell a
// rejected text from a typed 0.
TEST(BadInput, NumbersPastThirtyTwoBitsGiveZero) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"4294967353", 0},  // 57 past 2^32: no wrap-around to 57
      {"99999999999999999999999999", 0},
      {"00000000000000000000057", 57},
      {" +57\t", 57},
      {"5 7", 0},
      {"57}", 0},
      {"0x39", 0},
      {"", 0},
      {"-", 0},
      {"\xD9\xA5\xD9\xA7", 0},  // Arabic-Indic digits
  };
  for (const Case& c : cases) {
    // The two converters share one table, so a change to one must be matched in the other.
    EXPECT_EQ(Parametros::ConvertirAInt(c.text), c.value) << c.text;
    EXPECT_EQ(BaseDatos::ConvertirAInt(c.text), c.value) << c.text;
  }
}

// 178956970 years are 2147483640 months, 7 below INT32_MAX; one more year would overflow, so the
// result stays at the limit. Negative ages stop at INT32_MIN in the same way.
TEST(BadInput, AnAgeInYearsPastAnyRealOneSaturatesInMonths) {
  struct Case {
    int32_t years, months;
  } cases[] = {{5, 60}, {178956970, 2147483640}, {178956971, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (const Case& c : cases) {
    Parametros p;
    p.investigacion.edadyears = c.years;
    EXPECT_EQ(p.investigacion.DimeloEnMeses(), c.months) << c.years;
  }
}

class BadInputFiles : public Headless {
 protected:
  void Boot() { BootSharedState(); }
  // Reads the static pointer at each call, so nothing here holds on to an object from before a
  // second Boot.
  Parametros* P() { return Parametros::parametros; }
  std::string Path() { return (dataDir / "ZorvikData.dat").string(); }
};

// Each bad byte becomes its own U+FFFD: \xC0\x80 gives two, \xED\xA0\x80 three. Control
// characters, which typing drops, come back unchanged.
TEST_F(BadInputFiles, NamesThatAreNotUtf8AreSavedWithReplacementsAndTheRosterStaysReadable) {
  Boot();
  P()->roster.numeroDeUsuariosMasivos = 4;
  P()->roster.vectorNamesMasivo = {"Ana\xFF", "\xC0\x80", "Leo\x01\x1b", "Lucía\xED\xA0\x80", "Me", "Me"};
  P()->roster.SaveGamePrefs();
  WritesDone();
  Log::Clear();
  Boot();
  EXPECT_FALSE(LoggedStartingWith("No se pudo leer"));
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 4);
  EXPECT_EQ(P()->roster.vectorNamesMasivo, (std::vector<std::string>{"Ana\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD",
                                                              "Leo\x01\x1b", "Lucía\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                                                              "Me", "Me"}));
}

TEST_F(BadInputFiles, ARosterPathThatIsAFolderIsReadAsUnreadableAndSetAside) {
  fs::create_directories(Path());
  // The file inside marks the folder, so the test can recognise it after it has been renamed.
  std::ofstream(Path() + "/inside") << "kept";
  Boot();
  EXPECT_TRUE(LoggedStartingWith("The roster file could not be read " + Path() + ": "));
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 0);
  P()->roster.numeroDeUsuariosMasivos = 1;
  P()->roster.SaveGamePrefs();
  WritesDone();
  EXPECT_TRUE(fs::is_regular_file(Path()));
  // Adds 1 for each set-aside entry that still holds the marker; a lost folder would give 0.
  int aside = 0;
  for (auto& f : fs::directory_iterator(dataDir))
    if (f.path().filename().string().find(".unreadable-") != std::string::npos)
      aside += fs::exists(f.path() / "inside");
  EXPECT_EQ(aside, 1);  // the folder and what it held are kept
  Boot();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 1);
}

TEST_F(BadInputFiles, ADataFolderThatCannotBeCreatedLogsEverySaveAndTheGameGoesOn) {
  // A regular file as the parent makes creating the folder fail whatever the user's permissions.
  std::ofstream(dataDir / "a-file") << "x";
  Files::SetDataDir((dataDir / "a-file" / "Zorvik").string());
  Boot();
  EXPECT_TRUE(LoggedStartingWith("The roster file could not be saved: cannot create "));
  ASSERT_NE(P(), nullptr);
  EXPECT_EQ(P()->roster.vectorNamesMasivo.size(), 6u);
  // Without this, the line logged during Boot would satisfy the last check.
  Log::Clear();
  P()->roster.SaveGamePrefs();
  WritesDone();
  EXPECT_TRUE(LoggedStartingWith("The roster file could not be saved: cannot create "));
}
