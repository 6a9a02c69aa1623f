// The state dump shows every member of every component: the members are read from the classes
// as declared in src/ (so nothing here lists them again), and every scene's dump is read back.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <cstring>

#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/TestFiles.h"

namespace {

// Members the dump leaves out on purpose, or shows under another name, by the class that
// declares them.
struct LeftOut {
  const char* declaredIn;
  const char* member;
  const char* why;
};
const LeftOut kLeftOut[] = {
    {"Component", "owner_", "the object it is on: the dump lists it there"},
    {"Component", "started_", "the engine's own bookkeeping"},
    {"Component", "tasks_", "the engine's own bookkeeping"},
    {"Animator", "params", "each parameter is shown by its own name"},
    {"Button", "binding", "shown as \"onClick\", what the button is bound to"},
    {"Button", "longPressBinding", "shown as \"onLongPress\""},
    {"Toggle", "binding", "shown as \"onValueChanged\""},
    {"InputField", "binding", "shown as \"onEndEdit\""},
    {"Image", "colour", "shown as \"color\", the key the dump's readers know"},
    {"Panel", "colour", "shown as \"color\", the key the dump's readers know"},
    {"Label", "colour", "shown as \"color\", the key the dump's readers know"},
    // The shared state's own fields are described by the shared state's tables.
    {"Parametros::OutboxPropio", "outbox", "the outbox itself, not a field"},
    {"Parametros::ConsultaPropia", "llamada", "the call under way, not a field"},
    {"ControladorAnt", "burbuja_", "shown as \"burbujaRestante\": \"burbuja\" is the bubble itself"},
};

// The one component the dump does not list: it sits on the interface's root, and the dump
// lists what hangs from the roots.
const std::string kNotInTheDump = "CanvasScaler";

// ---------------------------------------------------------------- the classes as declared

struct Member {
  std::string name, type;
};
struct Declared {
  std::string file;
  std::vector<std::string> bases;
  std::vector<Member> members;  // non-static data members, in declaration order
};

std::string WithoutCommentsAndLiterals(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
      out += '\n';
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 1;
      out += ' ';
    } else if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i];
      for (++i; i < s.size() && s[i] != q; ++i)
        if (s[i] == '\\') ++i;
      out += q;
      out += q;
    } else {
      out += s[i];
    }
  }
  // Preprocessor lines, with their continuations.
  std::string kept;
  std::istringstream lines(out);
  bool continued = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(" \t");
    const bool directive = continued || (first != std::string::npos && line[first] == '#');
    continued = directive && !line.empty() && line.back() == '\\';
    if (!directive) kept += line + '\n';
  }
  return std::regex_replace(kept, std::regex(R"(\bZV_[A-Z_]+\s*\([^)]*\))"), " ");
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\n\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\n\r") - a + 1);
}

// Template arguments taken out: `std::map<A, B> m` reads `std::map m`.
std::string WithoutTemplateArguments(std::string s) {
  static const std::regex innermost("<[^<>;{}=]*>");
  for (std::string next; (next = std::regex_replace(s, innermost, "")) != s;) s = next;
  return s;
}

size_t Matching(const std::string& s, size_t open) {
  const char o = s[open], c = o == '{' ? '}' : ')';
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == o) ++depth;
    if (s[i] == c && --depth == 0) return i;
  }
  return s.size();
}

bool StartsWithWord(const std::string& s, const char* word) {
  return std::regex_search(s, std::regex(std::string("^") + word + R"(\b)"));
}

// The data members one statement of a class body declares (none for a function, a type, a
// static or a using).
void ReadDeclaration(const std::string& statement, std::vector<Member>& members) {
  std::string s = Trim(statement);
  // A member of a type defined where it is declared: `struct Demo { ... } demo;`.
  std::smatch inPlace;
  if (std::regex_match(s, inPlace, std::regex(R"((struct|class)\s+(\w+)\s*\{\}\s*(\w+))"))) {
    members.push_back({inPlace[3], inPlace[2]});
    return;
  }
  for (const char* w : {"static", "using", "friend", "typedef", "template", "enum", "struct", "class", "union",
                        "virtual", "explicit"})
    if (StartsWithWord(s, w)) return;
  if (std::regex_search(s, std::regex(R"(\boperator\b)"))) return;
  s = Trim(std::regex_replace(s, std::regex(R"(^(mutable|inline)\b)"), ""));
  s = WithoutTemplateArguments(s);
  std::vector<std::string> pieces;
  int depth = 0;
  std::string piece;
  for (char ch : s) {
    if (ch == '(' || ch == '{' || ch == '[') ++depth;
    if (ch == ')' || ch == '}' || ch == ']') --depth;
    if (ch == ',' && depth == 0) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += ch;
    }
  }
  pieces.push_back(piece);
  std::string type;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string p = pieces[k];
    if (size_t cut = p.find_first_of("={"); cut != std::string::npos) p = p.substr(0, cut);
    if (p.find('(') != std::string::npos) return;  // a function
    p = std::regex_replace(p, std::regex(R"(\[[^\]]*\]|:\s*\d+)"), "");
    std::smatch m;
    if (!std::regex_search(p, m, std::regex(R"((\w+)\s*$)"))) return;
    if (k == 0) type = Trim(p.substr(0, static_cast<size_t>(m.position(1))));
    if (type.empty()) return;
    members.push_back({m[1], type});
  }
}

void ReadBody(const std::string& body, Declared& d) {
  const std::string b = std::regex_replace(body, std::regex(R"(\b(public|private|protected)\s*:(?!:))"), ";");
  std::string statement;
  int parens = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const char ch = b[i];
    if (ch == '(') ++parens;
    if (ch == ')') --parens;
    if (ch == '{' && parens == 0) {
      const size_t end = Matching(b, i);
      const std::string head = Trim(statement);
      const bool function = WithoutTemplateArguments(head.substr(0, head.find('='))).find('(') != std::string::npos;
      i = end;
      if (function) {
        statement.clear();
      } else {
        statement += "{}";
      }
      continue;
    }
    if (ch == ';' && parens == 0) {
      ReadDeclaration(statement, d.members);
      statement.clear();
      continue;
    }
    statement += ch;
  }
}

std::map<std::string, Declared> ReadClasses(const std::filesystem::path& src) {
  std::map<std::string, Declared> classes;
  static const std::regex head(R"(\b(class|struct)\s+(\w+)\s*(final\s*)?(:[^{;()]*)?\{)");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".h") continue;
    const std::string text = WithoutCommentsAndLiterals(Slurp(entry.path()));
    // Classes of this file by where their bodies end, so that a nested one is named after the
    // class it is in (`Juego_tutorial::Demostracion`).
    std::vector<std::pair<size_t, std::string>> open;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const std::string before = text.substr(0, static_cast<size_t>(m.position(0)));
      if (std::regex_search(before, std::regex(R"(\benum\s*$)"))) continue;
      Declared d;
      d.file = std::filesystem::relative(entry.path(), src).string();
      std::string bases = WithoutTemplateArguments(m[4].str());
      static const std::regex base(R"((\w+)\s*(,|$))");
      for (auto b = std::sregex_iterator(bases.begin(), bases.end(), base);
           b != std::sregex_iterator(); ++b)
        d.bases.push_back((*b)[1]);
      const size_t start = static_cast<size_t>(m.position(0) + m.length(0)) - 1, end = Matching(text, start);
      while (!open.empty() && open.back().first < start) open.pop_back();
      const std::string name = open.empty() ? m[2].str() : open.back().second + "::" + m[2].str();
      ReadBody(text.substr(start + 1, end - start - 1), d);
      classes[name] = d;
      open.emplace_back(end, name);
    }
  }
  return classes;
}

bool IsComponent(const std::map<std::string, Declared>& classes, const std::string& name) {
  if (name == "Component") return true;
  auto it = classes.find(name);
  if (it == classes.end()) return false;
  for (const std::string& b : it->second.bases)
    if (IsComponent(classes, b)) return true;
  return false;
}

// The members a component's dump must show, by the names it shows them under: its own and its
// bases', a part of a game type shown as the owner's own members, a private member's trailing
// underscore dropped. Function objects are code, not state.
struct Expectation {
  std::string declaredIn, member, shown;
};
void Expected(const std::map<std::string, Declared>& classes, const std::string& name, std::vector<Expectation>& out) {
  auto it = classes.find(name);
  if (it == classes.end()) return;
  for (const std::string& b : it->second.bases) Expected(classes, b, out);
  for (const Member& m : it->second.members) {
    if (m.type.find("function") != std::string::npos) continue;
    std::string type = std::regex_replace(m.type, std::regex(R"(\bconst\b|\s)"), "");
    if (classes.count(name + "::" + type)) type = name + "::" + type;
    auto part = classes.find(type);
    if (part != classes.end() && part->second.file.rfind("platform/", 0) != 0 && !IsComponent(classes, type)) {
      Expected(classes, type, out);
      continue;
    }
    std::string shown = m.name;
    if (shown.size() > 1 && shown.back() == '_') {
      shown.pop_back();
      for (const Member& other : it->second.members)
        if (other.name == shown) shown = m.name;  // the plain name is another member's
    }
    out.push_back({name, m.name, shown});
  }
}

// ---------------------------------------------------------------- the dump read back

struct Json {
  enum Kind { null, scalar, string, array, object } kind = null;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  const Json* Get(const std::string& key) const {
    for (auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  Json Read() {
    Space();
    Json j;
    if (s_[i_] == '{') {
      j.kind = Json::object;
      ++i_;
      for (Space(); s_[i_] != '}'; Space()) {
        std::string key = String();
        Space();
        ++i_;  // ':'
        j.members.emplace_back(key, Read());
        Space();
        if (s_[i_] == ',') ++i_;
        Space();
      }
      ++i_;
    } else if (s_[i_] == '[') {
      j.kind = Json::array;
      ++i_;
      for (Space(); s_[i_] != ']'; Space()) {
        j.items.push_back(Read());
        Space();
        if (s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (s_[i_] == '"') {
      j.kind = Json::string;
      j.text = String();
    } else {
      const size_t start = i_;
      while (i_ < s_.size() && !std::strchr(",]} \n", s_[i_])) ++i_;
      j.text = s_.substr(start, i_ - start);
      j.kind = j.text == "null" ? Json::null : Json::scalar;
    }
    return j;
  }

 private:
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  std::string String() {
    std::string out;
    for (++i_; s_[i_] != '"'; ++i_) {
      if (s_[i_] == '\\') ++i_;
      out += s_[i_];
    }
    ++i_;
    return out;
  }
  const std::string& s_;
  size_t i_ = 0;
};

// Every component of the tree, with the object that holds it.
void EachComponent(const Json& objects,
                   const std::function<void(const std::string& object, const std::string& type, const Json&)>& f) {
  for (const Json& o : objects.items) {
    const Json* name = o.Get("name");
    if (const Json* cs = o.Get("components"))
      for (auto& [type, fields] : cs->members) f(name ? name->text : "?", type, fields);
    if (const Json* ch = o.Get("children")) EachComponent(*ch, f);
  }
}

class StateDumpTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    classes = ReadClasses(std::filesystem::path(ZORVIK_ASSET_DIR).parent_path() / "src");
  }
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }
  std::map<std::string, Declared> classes;
};

// The ways the scenes are built: some components exist only with two players, on a small
// screen or in a scene named on the command line.
struct WayToBuild {
  const char* what;
  int width, height;
  float pixelsPerMm;  // 0: the default
  int players;
  bool directScene;
};
const WayToBuild kWaysToBuild[] = {
    {"one player", 1280, 800, 0, 1, false},
    {"two players", 1280, 800, 0, 2, false},
    {"two players on a 5-inch phone", 800, 480, 7.35f, 2, false},
    {"a scene named on the command line", 1280, 800, 0, 1, true},
};

TEST_F(StateDumpTest, EverySceneShowsEveryMemberOfEveryComponentOnce) {
  std::set<std::string> missing, seen;
  for (const WayToBuild& setup : kWaysToBuild) {
    SCOPED_TRACE(setup.what);
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(setup.width, setup.height), 1.0f / 60.0f);
    if (setup.pixelsPerMm > 0) engine->SetPixelsPerMm(setup.pixelsPerMm);
    RegisterScenes(*engine);
    GameSettings::Get().players = setup.players;
    GameSettings::Get().directScene = setup.directScene;
    engine->LoadSceneNow("escena_start");
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
    Parametros::parametros->SetNumeroDeJugadores(setup.players);
    for (const std::string& scene : engine->SceneNames()) {
      if (setup.directScene) {
        // What prepares a scene named on the command line is gone once the scene has started.
        GameSettings::Get().directScene = true;
        engine->LoadSceneNow(scene);
      } else {
        engine->LoadScene(scene);
        Frames(3);
      }
      ASSERT_EQ(engine->ActiveSceneName(), scene);
      const Json dump = JsonReader(engine->DumpState()).Read();
      ASSERT_NE(dump.Get("objects"), nullptr) << scene;
      EachComponent(*dump.Get("objects"), [&](const std::string& object, const std::string& type, const Json& fields) {
        seen.insert(type);
        std::set<std::string> keys;
        for (auto& [k, v] : fields.members)
          EXPECT_TRUE(keys.insert(k).second) << scene << ": " << object << "'s " << type << " shows " << k << " twice";
        ASSERT_TRUE(classes.count(type)) << "no header in src/ declares the component " << type;
        std::vector<Expectation> expected;
        Expected(classes, type, expected);
        for (const Expectation& e : expected) {
          bool leftOut = false;
          for (const LeftOut& l : kLeftOut) leftOut |= l.declaredIn == e.declaredIn && l.member == e.member;
          if (!leftOut && !keys.count(e.shown) && missing.insert(e.declaredIn + "::" + e.member).second)
            ADD_FAILURE() << scene << ": the dump of " << object << "'s " << type << " lacks the member "
                          << e.declaredIn << "::" << e.member << " (" << classes[e.declaredIn].file << ")";
        }
      });
    }
  }
  // Every component of the game is in some scene's dump, so none goes unchecked; a base of
  // other components is checked through them.
  std::set<std::string> bases;
  for (auto& [n, d] : classes) bases.insert(d.bases.begin(), d.bases.end());
  for (auto& [n, d] : classes)
    if (IsComponent(classes, n) && !bases.count(n) && !seen.count(n) && n != kNotInTheDump)
      ADD_FAILURE() << n << " (" << d.file << ") is in no scene's dump";
  // The list of members left out names real members.
  for (const LeftOut& l : kLeftOut) {
    bool found = false;
    if (classes.count(l.declaredIn))
      for (const Member& m : classes[l.declaredIn].members) found |= m.name == l.member;
    EXPECT_TRUE(found) << l.declaredIn << "::" << l.member << " is left out but is no member";
  }
}

// The reader of declarations finds what a class declares, whatever the way it is written.
TEST(StateDumpHeaders, ReadsEveryWayAMemberIsDeclared) {
  const std::string dir = std::filesystem::temp_directory_path() / ("zorvik-headers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir + "/screens");
  std::ofstream(dir + "/screens/Muestra.h") << R"(#pragma once
#define ZV_FOO(X) \
  int notAMember;
struct Parte { float alto = 1; };
class Muestra : public Component {
  ZV_COMPONENT(Muestra)
 public:
  static inline Muestra* instancia = nullptr;
  static constexpr float kLimite = 2.5f;
  ObjRef a, b;  // two at once
  std::map<int, std::string> tabla;
  Vec3 donde{0.5f, 1, 0};
  float s = std::sqrt(2.0f), t = 1;
  std::function<void(bool)> alCambiar;
  Parte parte;
  struct Limites { int minimo, maximo; };
  struct Demo { ObjRef mano; Vec3 punta{1, 2, 0}; } demo;
  enum class Tipo { uno, dos };
  Muestra() : a(nullptr) {}
  Muestra& operator=(const Muestra&) = delete;
  bool Dentro(int x) const { return x < 3 && x > 1; }
  void Describe(Fields& f) const override;
 private:
  int cuenta_ = 0;
  const char* texto = "a; b { c";
};
)";
  auto classes = ReadClasses(dir);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(classes.count("Muestra"));
  std::vector<std::string> names;
  for (const Member& m : classes["Muestra"].members) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "tabla", "donde", "s", "t", "alCambiar", "parte", "demo",
                                             "cuenta_", "texto"}));
  std::vector<Expectation> expected;
  Expected(classes, "Muestra", expected);
  std::vector<std::string> shown;
  for (const Expectation& e : expected) shown.push_back(e.shown);
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "tabla", "donde", "s", "t", "alto", "mano", "punta", "cuenta", "texto"}));
}

}  // namespace
