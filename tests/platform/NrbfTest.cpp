#include "platform/Nrbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "state/RosterFiles.h"
#include "support/TestFiles.h"

namespace {

using Names = std::vector<std::optional<std::string>>;

const char* const kLibrary = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// ---------------------------------------------------------------- roster cases
// The same cases as RosterCases.cs writes, built on the C++ side.

NrbfGrid Grid(int32_t rows, int32_t cols, int seed) {
  NrbfGrid g{rows, cols, {}};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) g.values.push_back(seed == 0 ? 0 : (r * 31 + c * 7 + seed) % 3 == 0 ? 1 : 0);
  return g;
}

NrbfObject Roster(int32_t count, std::vector<int32_t> scores, std::vector<int32_t> ids, std::vector<int32_t> genders,
                  std::vector<int32_t> ages, Names names, NrbfGrid colours, NrbfGrid sizes, NrbfGrid accessories) {
  NrbfObject o;
  o.libraryName = kLibrary;
  o.className = "Parametros+GameData";
  o.members = {{"numeroUsuarios", count},
               {"vectorDataScoresMasivo", std::move(scores)},
               {"vectorDataIdsMasivo", std::move(ids)},
               {"vectorDataGeneroMasivo", std::move(genders)},
               {"vectorDataEdadMasivo", std::move(ages)},
               {"vectorDataNamesMasivo", std::move(names)},
               {"tiendaDataColours", std::move(colours)},
               {"tiendaDataSize", std::move(sizes)},
               {"tiendaDataAccesories", std::move(accessories)}};
  return o;
}

const std::vector<int32_t> kSixZeros(6, 0);
const Names kSixMe(6, std::string("Me"));

NrbfObject RosterCase(const std::string& name) {
  if (name == "fresh")
    return Roster(0, kSixZeros, kSixZeros, kSixZeros, kSixZeros, kSixMe, Grid(5, 6, 0), Grid(5, 6, 0), Grid(10, 6, 0));
  if (name == "three")
    return Roster(3, {12, 0, 7, 0, 0, 0}, {101, 0, 1234567, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {5, 6, 8, 0, 0, 0},
                  {"Ana", "Ana", "Luis", "Me", "Me", "Me"}, Grid(5, 6, 1), Grid(5, 6, 2), Grid(10, 6, 3));
  if (name == "six")
    return Roster(6, {1, 2, 3, 4, 2147483647, -2147483647 - 1}, {7, 8, 9, 10, 11, -1}, {0, 1, 0, 1, 0, 1},
                  {4, 5, 6, 7, 8, 4}, {"Ana", "Luis", "Marta", "Pablo", "Sara", "Leo"}, Grid(5, 6, 4), Grid(5, 6, 5),
                  Grid(10, 6, 6));
  if (name == "long") {
    std::string accents;
    for (int i = 0; i < 70; ++i) accents += "é";  // 70 characters, 140 bytes
    return Roster(6, kSixZeros, kSixZeros, kSixZeros, kSixZeros,
                  {"José María", "Zoë Ñandú", "🐜🌸", std::string(200, 'a'), accents, ""}, Grid(5, 6, 0),
                  Grid(5, 6, 0), Grid(10, 6, 0));
  }
  if (name == "nulls")
    return Roster(2, kSixZeros, kSixZeros, kSixZeros, kSixZeros, {std::nullopt, "Ana", std::nullopt, std::nullopt, "Me", std::nullopt},
                  Grid(5, 6, 0), Grid(5, 6, 0), Grid(10, 6, 0));
  // "shapes": lengths other than a new record's, and runs of 1, 2, 255, 256 and 82 nulls.
  std::vector<int32_t> genders;
  for (int i = 0; i < 300; ++i) genders.push_back(i * 1000003);
  Names names(600);
  names[0] = "x";
  names[3] = "y";
  names[259] = "z";
  names[516] = "w";
  names[599] = "x";
  return Roster(-5, {}, {42}, genders, {1, 2, 3, 4, 5, 6, 7, 8}, names, Grid(3, 7, 1), Grid(0, 6, 0), Grid(1, 1, 2));
}

// The text RosterCases.exe prints for a record. Equal strings count as one instance, which is
// what NrbfWrite makes of them.
std::string Describe(const NrbfObject& o) {
  std::ostringstream out;
  auto ints = [&](const std::vector<int32_t>& v) {
    out << '[';
    for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
    out << ']';
  };
  for (const auto& [name, value] : o.members) {
    out << name << '=';
    if (const auto* i = std::get_if<int32_t>(&value)) {
      out << *i;
    } else if (const auto* v = std::get_if<std::vector<int32_t>>(&value)) {
      ints(*v);
    } else if (const auto* g = std::get_if<NrbfGrid>(&value)) {
      out << g->rows << 'x' << g->cols;
      ints(g->values);
    } else {
      const auto& names = std::get<Names>(value);
      std::string same = "[";
      out << '[';
      for (size_t i = 0; i < names.size(); ++i) {
        out << (i ? "," : "");
        same += i ? "," : "";
        if (!names[i]) {
          out << "null";
          same += "-1";
          continue;
        }
        out << '"';
        for (unsigned char c : *names[i]) {
          static const char* kHex = "0123456789abcdef";
          out << kHex[c >> 4] << kHex[c & 15];
        }
        out << '"';
        size_t first = 0;
        while (names[first] != names[i]) ++first;
        same += std::to_string(first);
      }
      out << "]\nsameInstance=" << same << ']';
    }
    out << '\n';
  }
  return out.str();
}

// ---------------------------------------------------------------- byte building

struct Bytes {
  std::string s;
  Bytes& B(int b) {
    s.push_back(static_cast<char>(b));
    return *this;
  }
  Bytes& I(int64_t v) {
    for (int i = 0; i < 4; ++i) B(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes& S(const std::string& text) {
    for (uint64_t n = text.size();; n >>= 7) {
      B(static_cast<int>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
      if (n <= 0x7f) break;
    }
    s += text;
    return *this;
  }
  Bytes& Raw(const std::string& more) {
    s += more;
    return *this;
  }
  operator std::string() const { return s; }
};

// A small object with one member of each kind, as .NET writes it:
//   n = -2, v = {1, 0x01020304}, s = {"a", null, "a" (same instance), "ñ"}, g = 2 x 3 {1..6}.
struct Stream {
  std::string header = Bytes().B(0).I(1).I(-1).I(1).I(0);
  std::string library = Bytes().B(12).I(2).S("Lib");
  std::string classHead = Bytes().B(5).I(1).S("Caja").I(4).S("n").S("v").S("s").S("g");
  std::string types = Bytes().B(0).B(7).B(6).B(3).B(8).B(8).S("System.Int32[,]");
  std::string classLibrary = Bytes().I(2);
  std::string values = Bytes().I(-2).B(9).I(3).B(9).I(4).B(9).I(5);
  std::string ints = Bytes().B(15).I(3).I(2).B(8).I(1).I(0x01020304);
  std::string strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(10).B(9).I(6).B(6).I(7).S("ñ");
  std::string grid = Bytes().B(7).I(5).B(2).I(2).I(2).I(3).B(0).B(8).I(1).I(2).I(3).I(4).I(5).I(6);
  std::string end = Bytes().B(11);

  std::string Join() const {
    return header + library + classHead + types + classLibrary + values + ints + strings + grid + end;
  }
};

NrbfObject Boxed() {
  NrbfObject o;
  o.libraryName = "Lib";
  o.className = "Caja";
  o.members = {{"n", -2},
               {"v", std::vector<int32_t>{1, 0x01020304}},
               {"s", Names{"a", std::nullopt, "a", "ñ"}},
               {"g", NrbfGrid{2, 3, {1, 2, 3, 4, 5, 6}}}};
  return o;
}

std::optional<NrbfObject> Read(const std::string& bytes) {
  std::string error;
  auto obj = NrbfRead(bytes, &error);
  EXPECT_EQ(obj.has_value(), error.empty()) << error;
  return obj;
}

// ---------------------------------------------------------------- format without .NET

TEST(Nrbf, WritesTheBytesDotNetWrites) {
  EXPECT_EQ(NrbfWrite(Boxed()), Stream().Join());
}

TEST(Nrbf, ReadsWhatDotNetWrites) {
  auto obj = Read(Stream().Join());
  ASSERT_TRUE(obj);
  EXPECT_EQ(*obj, Boxed());
  ASSERT_NE(obj->Find("g"), nullptr);
  EXPECT_EQ(std::get<NrbfGrid>(*obj->Find("g")).At(1, 0), 4);
  EXPECT_EQ(obj->Find("missing"), nullptr);
}

// Layouts the writer never makes but a reader meets: arrays in another order than their
// references, a string referenced before it is defined, other groupings of nulls, an array
// in place of its reference, members in another order.
TEST(Nrbf, ReadsOtherValidLayouts) {
  const NrbfObject expected = Boxed();
  std::vector<std::pair<std::string, Stream>> layouts;
  {
    Stream st;
    std::swap(st.ints, st.grid);
    layouts.push_back({"arrays in reverse order", st});
  }
  {
    Stream st;
    st.strings = Bytes().B(17).I(4).I(4).B(9).I(6).B(10).B(6).I(6).S("a").B(6).I(7).S("ñ");
    layouts.push_back({"forward string reference", st});
  }
  {
    Stream st;
    st.strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(13).B(1).B(9).I(6).B(6).I(7).S("ñ");
    layouts.push_back({"one null as ObjectNullMultiple256", st});
  }
  {
    Stream st;
    st.strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(14).I(1).B(9).I(6).B(6).I(7).S("ñ");
    layouts.push_back({"one null as ObjectNullMultiple", st});
  }
  {
    Stream st;
    st.strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(10).B(6).I(8).S("a").B(6).I(7).S("ñ");
    layouts.push_back({"equal strings as distinct instances", st});
  }
  {
    Stream st;
    st.values = Bytes().I(-2).B(9).I(3).Raw(st.strings).B(9).I(5);
    st.strings.clear();
    layouts.push_back({"array in place of its reference", st});
  }
  {
    Stream st;
    st.library += Bytes().B(12).I(9).S("Other");
    layouts.push_back({"an extra library", st});
  }
  for (const auto& [what, st] : layouts) {
    auto obj = Read(st.Join());
    ASSERT_TRUE(obj) << what;
    EXPECT_EQ(*obj, expected) << what;
  }

  NrbfObject reordered = RosterCase("six");
  std::rotate(reordered.members.begin(), reordered.members.begin() + 4, reordered.members.end());
  auto obj = Read(NrbfWrite(reordered));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->members.front().first, "vectorDataEdadMasivo");
  EXPECT_EQ(*obj, reordered);
  EXPECT_EQ(std::get<int32_t>(*obj->Find("numeroUsuarios")), 6);
}

TEST(Nrbf, RoundTripsEveryRosterCase) {
  for (const char* name : {"fresh", "three", "six", "long", "nulls", "shapes"}) {
    const NrbfObject o = RosterCase(name);
    auto back = Read(NrbfWrite(o));
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(*back, o) << name;
  }
}

// The game takes every case, and what it saves of one it loads again the same.
TEST(Nrbf, TheGameTakesEveryRosterCaseAndItsSave) {
  for (const char* name : {"fresh", "three", "six", "long", "nulls", "shapes"})
    EXPECT_TRUE(RoundTripsInTheGame(NrbfWrite(RosterCase(name)), name)) << name;
}

TEST(Nrbf, WritesEqualStringsOnceAndGroupsNulls) {
  NrbfObject o;
  o.className = "C";
  o.members = {{"s", Names{"Me", "Me", std::nullopt, std::nullopt, "Me", std::nullopt}},
               {"t", Names(255)},
               {"u", Names(256)}};
  std::string expected = Bytes()
                             .B(17).I(3).I(6).B(6).I(6).S("Me").B(9).I(6).B(13).B(2).B(9).I(6).B(10)
                             .B(17).I(4).I(255).B(13).B(255)
                             .B(17).I(5).I(256).B(14).I(256)
                             .B(11);
  const std::string bytes = NrbfWrite(o);
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
}

struct Malformed {
  const char* what;
  std::function<void(Stream&)> change;
};

TEST(Nrbf, RejectsMalformedStreams) {
  const std::vector<Malformed> cases = {
      {"not a stream", [](Stream& s) { s.header = Bytes().B(5).I(1).I(-1).I(1).I(0); }},
      {"version 2.0", [](Stream& s) { s.header = Bytes().B(0).I(1).I(-1).I(2).I(0); }},
      {"root id names no class", [](Stream& s) { s.header = Bytes().B(0).I(7).I(-1).I(1).I(0); }},
      {"class names a missing library", [](Stream& s) { s.classLibrary = Bytes().I(9); }},
      {"library id reused by the class", [](Stream& s) { s.library = Bytes().B(12).I(1).S("Lib"); }},
      {"System class record", [](Stream& s) { s.classHead[0] = 4; }},
      {"member of type String", [](Stream& s) { s.types = Bytes().B(1).B(7).B(6).B(3).B(8).S("System.Int32[,]"); }},
      {"member of type Int64", [](Stream& s) { s.types = Bytes().B(0).B(7).B(6).B(3).B(9).B(8).S("System.Int32[,]"); }},
      {"Int64[] member", [](Stream& s) { s.types = Bytes().B(0).B(7).B(6).B(3).B(8).B(9).S("System.Int32[,]"); }},
      {"member of a user class", [](Stream& s) { s.types = Bytes().B(0).B(7).B(6).B(4).B(8).B(8).S("X").I(2); }},
      {"three-dimensional member", [](Stream& s) { s.types = Bytes().B(0).B(7).B(6).B(3).B(8).B(8).S("System.Int32[,,]"); }},
      {"member named twice", [](Stream& s) { s.classHead = Bytes().B(5).I(1).S("Caja").I(4).S("n").S("v").S("s").S("v"); }},
      {"member count beyond the data", [](Stream& s) { s.classHead = Bytes().B(5).I(1).S("Caja").I(0x7fffffff); }},
      {"negative member count", [](Stream& s) { s.classHead = Bytes().B(5).I(1).S("Caja").I(-1); }},
      {"null array member", [](Stream& s) { s.values = Bytes().I(-2).B(10).B(9).I(4).B(9).I(5); }},
      {"Int32[] member refers to the String[]", [](Stream& s) { s.values = Bytes().I(-2).B(9).I(4).B(9).I(4).B(9).I(5); }},
      {"grid member refers to the Int32[]", [](Stream& s) { s.values = Bytes().I(-2).B(9).I(3).B(9).I(4).B(9).I(3); }},
      {"reference to a missing id", [](Stream& s) { s.values = Bytes().I(-2).B(9).I(3).B(9).I(4).B(9).I(42); }},
      {"member refers to the class itself", [](Stream& s) { s.values = Bytes().I(-2).B(9).I(1).B(9).I(4).B(9).I(5); }},
      {"Int16 single array", [](Stream& s) { s.ints = Bytes().B(15).I(3).I(2).B(7).I(1).I(0x01020304); }},
      {"Int32[] longer than the data", [](Stream& s) { s.ints = Bytes().B(15).I(3).I(0x7fffffff).B(8).I(1); }},
      {"negative Int32[] length", [](Stream& s) { s.ints = Bytes().B(15).I(3).I(-1).B(8); }},
      {"object array for the Int32[]", [](Stream& s) { s.ints = Bytes().B(16).I(3).I(2).B(10).B(10); }},
      {"id used twice", [](Stream& s) { s.ints = Bytes().B(15).I(4).I(2).B(8).I(1).I(0x01020304); }},
      {"String[] too long", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(0x7fffffff).B(14).I(0x7fffffff); }},
      {"nulls beyond the String[]", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(14).I(5); }},
      {"run of zero nulls", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(13).B(0).B(13).B(4); }},
      {"negative run of nulls", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(14).I(-4); }},
      {"String[] entry refers to a missing string",
       [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(10).B(9).I(42).B(6).I(7).S("ñ"); }},
      {"String[] entry refers to an array",
       [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(6).I(6).S("a").B(10).B(9).I(3).B(6).I(7).S("ñ"); }},
      {"Int32 record in a String[]",
       [](Stream& s) { s.strings = Bytes().B(17).I(4).I(4).B(8).B(8).I(1).B(10).B(9).I(6).B(6).I(7).S("ñ"); }},
      {"string longer than the data", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(1).B(6).I(6).B(0xff).B(0xff).B(0x7f); }},
      {"string length of more than 5 bytes",
       [](Stream& s) { s.strings = Bytes().B(17).I(4).I(1).B(6).I(6).B(0x80).B(0x80).B(0x80).B(0x80).B(0x10); }},
      {"string not UTF-8", [](Stream& s) { s.strings = Bytes().B(17).I(4).I(1).B(6).I(6).S("\xc3(").B(11); }},
      {"class name not UTF-8", [](Stream& s) { s.classHead = Bytes().B(5).I(1).S("Caj\xff").I(4).S("n").S("v").S("s").S("g"); }},
      {"single BinaryArray for the grid",
       [](Stream& s) { s.grid = Bytes().B(7).I(5).B(0).I(1).I(6).B(0).B(8).I(1).I(2).I(3).I(4).I(5).I(6); }},
      {"rank-3 grid", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(3).I(1).I(2).I(3).B(0).B(8).I(1).I(2).I(3).I(4).I(5).I(6); }},
      {"grid of Int64", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(2).I(2).I(3).B(0).B(9).I(1).I(2).I(3).I(4).I(5).I(6); }},
      {"grid of objects", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(2).I(2).I(3).B(2).I(1).I(2).I(3).I(4).I(5).I(6); }},
      {"grid larger than the data", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(2).I(65536).I(65536).B(0).B(8).I(1); }},
      {"grid of 2^31 x 2^31", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(2).I(0x7fffffff).I(0x7fffffff).B(0).B(8); }},
      {"negative grid length", [](Stream& s) { s.grid = Bytes().B(7).I(5).B(2).I(2).I(-1).I(3).B(0).B(8); }},
      {"unknown record", [](Stream& s) { s.grid = Bytes().B(8).B(8).I(1).Raw(s.grid); }},
      {"no MessageEnd", [](Stream& s) { s.end.clear(); }},
      {"data after MessageEnd", [](Stream& s) { s.end += "x"; }},
  };
  for (const Malformed& c : cases) {
    Stream st;
    c.change(st);
    std::string error;
    EXPECT_FALSE(NrbfRead(st.Join(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
}

TEST(Nrbf, RejectsEmptyOversizedAndTruncatedInput) {
  std::string error;
  EXPECT_FALSE(NrbfRead("", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(NrbfRead(std::string(kNrbfMaxInput + 1, '\0'), &error));
  EXPECT_FALSE(NrbfRead("", nullptr));

  for (const std::string& whole : {Stream().Join(), NrbfWrite(RosterCase("long"))}) {
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      error.clear();
      EXPECT_FALSE(NrbfRead(whole.substr(0, cut), &error)) << "cut at " << cut;
      EXPECT_FALSE(error.empty()) << "cut at " << cut;
    }
  }
}

// Any byte of a valid stream changed: read or refuse, but never crash or over-allocate.
TEST(Nrbf, SurvivesGarbledBytes) {
  const std::string whole = Stream().Join();
  for (size_t at = 0; at < whole.size(); ++at) {
    for (int value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string garbled = whole;
      garbled[at] = static_cast<char>(value);
      std::string error;
      auto obj = NrbfRead(garbled, &error);
      EXPECT_EQ(obj.has_value(), error.empty());
    }
  }
}

// ---------------------------------------------------------------- with mono's BinaryFormatter

class NrbfDotnet : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v mcs >/dev/null 2>&1 && command -v mono >/dev/null 2>&1") != 0) return;
    char pattern[] = "/tmp/nrbf_dotnet_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const auto source = std::filesystem::path(__FILE__).parent_path() / "nrbf_dotnet" / "RosterCases.cs";
    // The assembly name becomes the stream's library name.
    const std::string cmd = "mcs -nologo -out:" + dir_ + "/Assembly-CSharp.exe " + source.string() + " >" + dir_ +
                            "/mcs.log 2>&1";
    compiled_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    if (dir_.empty()) GTEST_SKIP() << "mcs or mono not installed";
    ASSERT_TRUE(compiled_) << Slurp(dir_ + "/mcs.log");
  }

  // Runs the C# program; returns its stdout, or nullopt when it fails.
  static std::optional<std::string> Mono(const std::string& args) {
    const std::string cmd = "mono " + dir_ + "/Assembly-CSharp.exe " + args + " >" + dir_ + "/out.txt 2>" + dir_ + "/err.txt";
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "mono " << args << ": " << Slurp(dir_ + "/err.txt");
      return std::nullopt;
    }
    return Slurp(dir_ + "/out.txt");
  }

  static inline std::string dir_;
  static inline bool compiled_ = false;
};

TEST_P(NrbfDotnet, ReadsWhatMonoWrites) {
  const std::string file = dir_ + "/" + GetParam() + ".mono.dat";
  ASSERT_TRUE(Mono(std::string("write ") + GetParam() + " " + file));
  const std::string bytes = Slurp(file);
  auto obj = Read(bytes);
  ASSERT_TRUE(obj);
  EXPECT_EQ(*obj, RosterCase(GetParam()));
  EXPECT_TRUE(RoundTripsInTheGame(bytes, GetParam()));
  // Where every equal string is one instance, the writer's bytes are mono's bytes.
  if (std::string(GetParam()) != "three") {
    EXPECT_EQ(NrbfWrite(*obj), bytes);
  }
}

TEST_P(NrbfDotnet, MonoReadsWhatWeWrite) {
  const std::string file = dir_ + "/" + GetParam() + ".cpp.dat";
  const NrbfObject o = RosterCase(GetParam());
  {
    std::ofstream out(file, std::ios::binary);
    out << NrbfWrite(o);
  }
  auto printed = Mono("read " + file);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, Describe(o));
}

INSTANTIATE_TEST_SUITE_P(Rosters, NrbfDotnet, ::testing::Values("fresh", "three", "six", "long", "nulls", "shapes"));

}  // namespace

namespace {
using namespace roster_files;

// Streams whose few bytes stand for far more memory: the reader counts before it builds and
// refuses them, within its budget, as soon as the budget is spent.
TEST(Nrbf, RefusesStreamsThatWouldCostMoreMemoryThanTheirBudget) {
  const std::pair<const char*, std::string> cases[] = {
      {"1,000 runs of 65,536 nulls (14 KB)", NullRunArrays(1000)},
      {"2,000 runs of 65,536 nulls (28 KB)", NullRunArrays(2000)},
      {"65,536 references to one 4 KB name", SharedNameReferences(65536, 4000)},
  };
  for (const auto& [what, bytes] : cases) {
    std::string error;
    size_t cost = 0;
    EXPECT_FALSE(NrbfRead(bytes, &error, NrbfLimits{}, &cost)) << what;
    EXPECT_NE(error.find("more memory than"), std::string::npos) << what << ": " << error;
    EXPECT_LE(cost, NrbfLimits{}.Budget(bytes.size())) << what;
  }
  // Within the budget the same kinds of record read as before.
  std::string error;
  size_t cost = 0;
  EXPECT_TRUE(NrbfRead(SharedNameReferences(600, 100), &error, NrbfLimits{}, &cost)) << error;
  EXPECT_GT(cost, 600u * 100u);  // every copy of the name is counted
  const NrbfLimits tight{kNrbfMaxInput, 0, 1, 1u << 30};
  EXPECT_FALSE(NrbfRead(Stream().Join(), &error, tight)) << "a stream costs more than its own bytes";
  EXPECT_FALSE(NrbfRead(Stream().Join(), &error, NrbfLimits{16, 1u << 20, 16, 1u << 20}));
  EXPECT_NE(error.find("larger than 16 bytes"), std::string::npos) << error;
}
}  // namespace
