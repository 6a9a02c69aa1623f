#include "platform/Nrbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built zorvik-roster tool, found in the working directory (the build directory
// when run by ctest) or in build/ next to the sources.
class ZorvikRoster : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& p : {fs::current_path() / "zorvik-roster",
                              fs::path(__FILE__).parent_path().parent_path().parent_path() / "build" / "zorvik-roster"}) {
      if (access(p.c_str(), X_OK) == 0) {
        tool_ = p.string();
        break;
      }
    }
    if (tool_.empty()) GTEST_SKIP() << "zorvik-roster not built";
    char pattern[] = "/tmp/zorvik_roster_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Exit code of the tool; its output goes to out_ and err_.
  int Run(const std::string& args) {
    const std::string cmd = tool_ + " " + args + " >" + Path("out") + " 2>" + Path("err");
    const int status = std::system(cmd.c_str());
    out_ = Slurp(Path("out"));
    err_ = Slurp(Path("err"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string tool_, dir_, out_, err_;
};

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
  EXPECT_EQ(std::get<NrbfGrid>(*obj->Find("tiendaDataAccesories")), (NrbfGrid{3, 1, {1, 0, 1}}));

  ASSERT_EQ(Run("show " + Path("r.dat")), 0) << err_;
  EXPECT_EQ(out_, kShown);
  Put("shown.json", out_);
  ASSERT_EQ(Run("import " + Path("shown.json") + " " + Path("r2.dat")), 0) << err_;
  EXPECT_EQ(Slurp(Path("r2.dat")), Slurp(Path("r.dat")));
}

TEST_F(ZorvikRoster, RefusesBadInputWithOneLine) {
  const std::string good = kRosterJson;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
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
    EXPECT_EQ(Run("import " + Path("bad.json") + " " + Path("never.dat")), 1) << what;
    EXPECT_FALSE(fs::exists(Path("never.dat"))) << what;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << what << ": " << err_;
  }

  Put("garbage.dat", std::string("\x00\x01garbage", 9));
  for (const std::string& args : {"show " + Path("garbage.dat"), "show " + Path("missing.dat"),
                                  "import " + Path("missing.json") + " " + Path("never.dat")}) {
    EXPECT_EQ(Run(args), 1) << args;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << args << ": " << err_;
  }

  NrbfObject other;
  other.className = "Otra";
  other.members = {{"n", 1}};
  Put("other.dat", NrbfWrite(other));
  EXPECT_EQ(Run("show " + Path("other.dat")), 1);
  EXPECT_NE(err_.find("not a roster file"), std::string::npos) << err_;

  for (const char* args : {"", "show", "list x", "show a b", "import a"}) EXPECT_EQ(Run(args), 2) << args;
}

}  // namespace
