/*
 * Runs the zorvik-roster program through the shell, as a user would, and judges it by exit code,
 * output and the files it leaves. Each test gets its own temporary directory; Put writes inputs
 * there and Run keeps the latest output in out_ and err_. Results are checked against the
 * project's own readers, NrbfRead and LeerGameData, so the tool and the game cannot drift apart
 * unnoticed. The tests expect 0 for success, 1 for refused input or a failed write, and 2 for a
 * wrong command line.
 */
#include "platform/Nrbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "state/GameData.h"
#include "state/RosterFiles.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Runs the built zorvik-roster tool, found in the working directory (the build directory
// when run by ctest) or in build/ next to the sources.
class ZorvikRoster : public ::testing::Test {
 protected:
  // The working directory is tried first, so a tool there wins over the one in build/.
  void SetUp() override {
    for (const fs::path& p : {fs::current_path() / "zorvik-roster",
                              fs::path(__FILE__).parent_path().parent_path().parent_path() / "build" / "zorvik-roster"}) {
      if (access(p.c_str(), X_OK) == 0) {
        tool_ = p.string();
        break;
      }
    }
    if (tool_.empty()) GTEST_SKIP() << "zorvik-roster not built";
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/zorvik_roster_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // dir_ is still empty when SetUp skipped or could not make the directory, and TearDown runs
    // even then.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool is started.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Exit code of the tool; its output goes to out_ and err_.
  int Run(const std::string& args) {
    // The arguments reach the shell unquoted and are split at spaces, so the paths must not
    // contain any. The redirections empty both files on each run, so out_ and err_ hold nothing
    // from an earlier one.
    const std::string cmd = tool_ + " " + args + " >" + Path("out") + " 2>" + Path("err");
    const int status = std::system(cmd.c_str());
    out_ = Slurp(Path("out"));
    err_ = Slurp(Path("err"));
    // -1 matches no exit code the tests expect, so an end by signal fails the check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string tool_, dir_, out_, err_;
};

// Holds the awkward cases in one roster: members out of order, escaped letters, a surrogate pair,
// quotes, a null name, the largest 32-bit integer and an empty grid. Other tests cut out exact
// pieces of this text, such as [10, -3], so a change in spacing or values here must be carried
// over to them.
const char* const kRosterJson = R"({
  "tiendaDataSize": [[0, 1], [1, 0]],
  "numeroUsuarios": 2,
  "vectorDataScoresMasivo": [10, -3],
  "vectorDataIdsMasivo": [0, 2147483647],
  "vectorDataGeneroMasivo": [1, 0],
  "vectorDataEdadMasivo": [5, 7],
  "vectorDataNamesMasivo": ["Jos\u00e9", "\ud83d\udc1c \"q\"", null],
  "tiendaDataColours": [],
  "tiendaDataAccesories": [[1], [0], [1]]
})";

// Members come out in the game's order, whatever the JSON's order was.
const char* const kShown = R"({
  "numeroUsuarios": 2,
  "vectorDataScoresMasivo": [10, -3],
  "vectorDataIdsMasivo": [0, 2147483647],
  "vectorDataGeneroMasivo": [1, 0],
  "vectorDataEdadMasivo": [5, 7],
  "vectorDataNamesMasivo": ["José", "🐜 \"q\"", null],
  "tiendaDataColours": [],
  "tiendaDataSize": [
    [0, 1],
    [1, 0]
  ],
  "tiendaDataAccesories": [
    [1],
    [0],
    [1]
  ]
}
)";

TEST_F(ZorvikRoster, ImportsAndShows) {
  Put("in.json", kRosterJson);
  ASSERT_EQ(Run("import " + Path("in.json") + " " + Path("r.dat")), 0) << err_;
  auto obj = NrbfRead(Slurp(Path("r.dat")), nullptr);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->className, "Parametros+GameData");
  // The nested rows [[1], [0], [1]] are stored as a grid of 3 rows and 1 column with the cells in
  // one flat list.
  EXPECT_EQ(std::get<NrbfGrid>(*obj->Find("tiendaDataAccesories")), (NrbfGrid{3, 1, {1, 0, 1}}));

  ASSERT_EQ(Run("show " + Path("r.dat")), 0) << err_;
  EXPECT_EQ(out_, kShown);
  Put("shown.json", out_);
  ASSERT_EQ(Run("import " + Path("shown.json") + " " + Path("r2.dat")), 0) << err_;
  // What show prints is valid input for import, and the second file matches the first byte for
  // byte although the member order and escapes of the two JSON texts differ.
  EXPECT_EQ(Slurp(Path("r2.dat")), Slurp(Path("r.dat")));
}

TEST_F(ZorvikRoster, RefusesBadInputWithOneLine) {
  const std::string good = kRosterJson;
  // Changes the first occurrence only. The piece must be in the text: otherwise find gives npos
  // and replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Apart from the first two, the entries are the good roster with one thing spoilt, so a refusal
  // can be put down to that. 2147483648, for example, is one more than a 32-bit integer holds.
  const std::vector<std::pair<const char*, std::string>> badJson = {
      {"not JSON", "roster"},
      {"not an object", "[1, 2]"},
      {"member missing", replaced("\"numeroUsuarios\": 2,", "")},
      {"unknown member", replaced("\"numeroUsuarios\": 2,", "\"numeroUsuarios\": 2, \"extra\": 1,")},
      {"member twice", replaced("\"numeroUsuarios\": 2,", "\"numeroUsuarios\": 2, \"numeroUsuarios\": 3,")},
      {"fraction", replaced("[10, -3]", "[10.5, -3]")},
      {"out of range", replaced("2147483647", "2147483648")},
      {"wrong kind", replaced("\"numeroUsuarios\": 2", "\"numeroUsuarios\": [2]")},
      {"number among names", replaced("null]", "7]")},
      {"rows differ", replaced("[[1], [0], [1]]", "[[1], [0, 0], [1]]")},
      {"nested too deeply", replaced("[[1], [0], [1]]", "[[[1]]]")},
      {"lone surrogate", replaced("\\ud83d\\udc1c", "\\ud83d")},
      {"unterminated", good.substr(0, good.size() / 2)},
      {"text after", good + "x"},
  };
  for (const auto& [what, text] : badJson) {
    Put("bad.json", text);
    // A refusal means exit code 1, no output file, and a message of exactly one line.
    EXPECT_EQ(Run("import " + Path("bad.json") + " " + Path("never.dat")), 1) << what;
    EXPECT_FALSE(fs::exists(Path("never.dat"))) << what;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << what << ": " << err_;
  }

  // The explicit length of 9 keeps the leading zero byte, at which a plain C string would end.
  Put("garbage.dat", std::string("\x00\x01garbage", 9));
  for (const std::string& args : {"show " + Path("garbage.dat"), "show " + Path("missing.dat"),
                                  "import " + Path("missing.json") + " " + Path("never.dat")}) {
    EXPECT_EQ(Run(args), 1) << args;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << args << ": " << err_;
  }

  // A well-formed object of another class: the bytes can be read, so the refusal has to come from
  // the class check.
  NrbfObject other;
  other.className = "Otra";
  other.members = {{"n", 1}};
  Put("other.dat", NrbfWrite(other));
  EXPECT_EQ(Run("show " + Path("other.dat")), 1);
  EXPECT_NE(err_.find("not a roster file"), std::string::npos) << err_;

  // In turn: no command, no file, an unknown command, one argument too many, and one too few.
  for (const char* args : {"", "show", "list x", "show a b", "import a"}) EXPECT_EQ(Run(args), 2) << args;
}

// A full disk in the middle of an import: the old roster stays whole and no temporary file is
// left. Writes past the first kilobyte fail, as on a full disk; the new file takes 2 KB.
TEST_F(ZorvikRoster, AnImportThatCannotFinishLeavesTheOldFileWhole) {
  Put("in.json", kRosterJson);
  ASSERT_EQ(Run("import " + Path("in.json") + " " + Path("r.dat")), 0) << err_;
  const std::string before = Slurp(Path("r.dat"));
  std::string other = kRosterJson;
  // 9 is the length of the escaped name in the JSON source, not of the decoded one. The 2,000
  // letters push the new file past the limit set below.
  other.replace(other.find("Jos\\u00e9"), 9, std::string(2000, 'x'));
  Put("other.json", other);
  // Run is not used, since the limit has to apply to the tool alone. Going over it normally kills
  // the process with SIGXFSZ; the ignored signal carries over exec, so the write fails with an
  // error the tool can report. Because of exec, the exit status is the tool's own.
  const std::string limited = "sh -c \"trap '' XFSZ; ulimit -f 1; exec " + tool_ + " import " + Path("other.json") +
                              " " + Path("r.dat") + "\" >" + Path("out") + " 2>" + Path("err");
  const int status = std::system(limited.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  err_ = Slurp(Path("err"));
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  // The system's text for a write over the size limit, which shows that the import failed for this
  // reason and not because of its input.
  EXPECT_NE(err_.find("File too large"), std::string::npos) << err_;
  EXPECT_EQ(Slurp(Path("r.dat")), before);
  for (auto& f : fs::directory_iterator(dir_))
    EXPECT_EQ(f.path().filename().string().find("r.dat.tmp"), std::string::npos) << "left behind: " << f.path();
  // With room, the same import replaces it.
  ASSERT_EQ(Run("import " + Path("other.json") + " " + Path("r.dat")), 0) << err_;
  // Shows that the size limit alone stopped the earlier attempt.
  EXPECT_NE(Slurp(Path("r.dat")), before);
}

// The tool keeps the game's limits: it writes nothing the game would not load as it is, and
// shows nothing the game refuses.
TEST_F(ZorvikRoster, ImportAndShowKeepTheGamesLimits) {
  // Repeats one piece of JSON as an array: rows(3, "7") gives [7,7,7].
  auto rows = [](int n, const char* row) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(row);
    return s + "]";
  };
  auto with = [](const std::string& from, const std::string& to) {
    std::string s = kRosterJson;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  std::string tall = with("\"tiendaDataColours\": []", "\"tiendaDataColours\": " + rows(80000, "[]"));
  // 15 is the length of the text being replaced. The 80,000 rows of one four-byte cell make the
  // 320 KB; the empty rows of the other grid add no cells.
  tall.replace(tall.find("[[1], [0], [1]]"), 15, rows(80000, "[0]"));
  const std::pair<const char*, std::string> imports[] = {
      // 1.2 MB: within the stream reader's own limit, past the game's.
      {"past the file's size", with("[10, -3]", rows(300000, "7"))},
      // 320 KB, yet 5.76 MB once the game pads every item to six slots.
      {"past the size once padded", tall},
  };
  // Need not be a roster, as its bytes are only compared afterwards to show that a refused import
  // left them alone.
  Put("r.dat", "the old file");
  for (const auto& [what, json] : imports) {
    Put("big.json", json);
    EXPECT_EQ(Run("import " + Path("big.json") + " " + Path("r.dat")), 1) << what;
    // This wording ties the refusal to the game's limits; a JSON error would also exit with 1.
    EXPECT_NE(err_.find("the game would"), std::string::npos) << what << ": " << err_;
    EXPECT_EQ(Slurp(Path("r.dat")), "the old file") << what;
  }

  // The library and class names are right, so what is left to refuse is the lack of members.
  NrbfObject empty;
  empty.libraryName = std::string(kLibreriaGameData);
  empty.className = std::string(kClaseGameData);
  // The second file is about expansion: 1,000 runs of 65,536 make over 65 million entries.
  const std::pair<const char*, std::string> shows[] = {
      {"a record with no members", NrbfWrite(empty)},
      {"1,000 runs of 65,536 nulls", roster_files::NullRunArrays(1000)},
  };
  for (const auto& [what, bytes] : shows) {
    Put("refused.dat", bytes);
    EXPECT_EQ(Run("show " + Path("refused.dat")), 1) << what;
    // Nothing may be printed before the refusal, or a caller could take part of a roster for a
    // whole one.
    EXPECT_EQ(out_, "") << what;
    EXPECT_NE(err_.find("not a roster file the game loads"), std::string::npos) << what << ": " << err_;
  }
}

// Over every seed of the fuzz targets: show succeeds exactly for the files the game takes, and
// importing what it shows gives a file the game loads to the same roster.
TEST_F(ZorvikRoster, ShowAndImportAgreeWithTheGameOnEverySeed) {
  const fs::path seeds = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "seeds";
  int files = 0;
  for (const char* target : {"roster", "nrbf"}) {
    for (const auto& entry : fs::directory_iterator(seeds / target)) {
      ++files;
      const std::string bytes = Slurp(entry.path().string());
      std::string error;
      // The game's own loader gives the verdict that show must match, so seeds can be added
      // without listing which are valid.
      const auto game = LeerGameData(bytes, &error);
      ASSERT_EQ(Run("show " + entry.path().string()), game ? 0 : 1) << entry.path() << ": " << err_;
      if (!game) continue;
      Put("shown.json", out_);
      ASSERT_EQ(Run("import " + Path("shown.json") + " " + Path("again.dat")), 0) << entry.path() << ": " << err_;
      const auto again = LeerGameData(Slurp(Path("again.dat")), &error);
      ASSERT_TRUE(again) << entry.path() << ": " << error;
      // Compares the loaded records and not the files' bytes: the promise is the same roster, not
      // the same encoding.
      EXPECT_TRUE(again->datos == game->datos) << entry.path();
    }
  }
  // Without this, empty seed directories would let the test pass with nothing checked.
  EXPECT_GE(files, 6);
}

}  // namespace
