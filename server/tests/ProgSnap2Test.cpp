// The ProgSnap2 export checked against the rules of the working group's machine-readable
// description of the format (progsnap2.yaml of the ProgSnap2 toolbox), kept here as a small
// table: the required columns, each column's type, the allowed values of its enumerations, the
// columns some event types require, and the toolbox's two timestamp formats. Every row of an
// export of played sessions (one child, two children in a match, a child not yet known, and
// events stored by the previous release) must pass them, and say who did what.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Events.h"
#include "Handler.h"
#include "ProgSnap2Export.h"
#include "Schema.h"
#include "TestBackends.h"

namespace research {
namespace {

// ---- The rules, from progsnap2.yaml -------------------------------------------------------

enum class Kind { Id, String, Integer, Real, Boolean, Timestamp, Enum, SourceLocation };

struct ColumnRule {
  std::string_view name;
  Kind kind;
  bool required;                           // in every row
  std::set<std::string_view> values = {};  // an enumeration's values
};

const std::vector<ColumnRule>& MainTableRules() {
  static const std::vector<ColumnRule> rules{
      {"EventType", Kind::Enum, true},
      {"EventID", Kind::Id, true},
      {"CodeStateID", Kind::Id, true},
      {"SubjectID", Kind::Id, true},
      {"ToolInstances", Kind::String, true},
      {"Order", Kind::Integer, false},
      {"ClientTimestamp", Kind::Timestamp, false},
      {"ServerTimestamp", Kind::Timestamp, false},
      {"ProblemID", Kind::Id, false},
      {"Attempt", Kind::Integer, false},
      {"TeamID", Kind::Id, false},
      {"SessionID", Kind::Id, false},
      {"ProjectID", Kind::Id, false},
      {"CodeStateSection", Kind::SourceLocation, false},
      {"EditType", Kind::Enum, false,
       {"Insert", "Delete", "Replace", "Move", "Paste", "Undo", "Redo", "Refactor", "Reset",
        "GenericEdit"}},
      {"ExecutionResult", Kind::Enum, false, {"Success", "Timeout", "Error", "TestFailed"}},
      {"Score", Kind::Real, false},
  };
  return rules;
}

// The built-in event types and the columns each requires; custom types begin with "X-".
const std::map<std::string_view, std::vector<std::string_view>>& EventTypeRules() {
  static const std::map<std::string_view, std::vector<std::string_view>> rules{
      {"Session.Start", {"SessionID"}},
      {"Session.End", {"SessionID"}},
      {"Project.Open", {"ProjectID"}},
      {"Project.Close", {"ProjectID"}},
      {"File.Create", {"CodeStateSection"}},
      {"File.Delete", {"CodeStateSection"}},
      {"File.Open", {"CodeStateSection"}},
      {"File.Close", {"CodeStateSection"}},
      {"File.Save", {"CodeStateSection"}},
      {"File.Rename", {"CodeStateSection", "DestinationCodeStateSection"}},
      {"File.Copy", {"CodeStateSection", "DestinationCodeStateSection"}},
      {"File.Edit", {"CodeStateSection", "EditType"}},
      {"File.Focus", {"CodeStateSection"}},
      {"Compile", {"CodeStateSection", "CompileResult"}},
      {"Compile.Error", {"ParentEventID", "CodeStateSection", "CompileMessageType", "CompileMessageData", "SourceLocation"}},
      {"Compile.Warning", {"ParentEventID", "CodeStateSection", "CompileMessageType", "CompileMessageData", "SourceLocation"}},
      {"Submit", {}},
      {"Run.Program", {"ExecutionResult"}},
      {"Run.Test", {"ExecutionID", "TestID", "ExecutionResult"}},
      {"Debug.Program", {"ExecutionResult"}},
      {"Debug.Test", {"ExecutionID", "TestID", "ExecutionResult"}},
      {"Resource.View", {"ResourceID"}},
      {"Intervention", {"EventInitiator", "InterventionCategory", "InterventionType", "InterventionMessage"}},
  };
  return rules;
}

// Event-specific columns belong to the built-in types that name them (required or optional).
const std::map<std::string_view, std::set<std::string_view>>& OwnedColumns() {
  static const std::map<std::string_view, std::set<std::string_view>> owners{
      {"ProjectID", {"Project.Open", "Project.Close"}},
      {"EditType", {"File.Edit"}},
      {"CodeStateSection", {"File.Create", "File.Delete", "File.Open", "File.Close", "File.Save",
                            "File.Rename", "File.Copy", "File.Edit", "File.Focus", "Compile",
                            "Compile.Error", "Compile.Warning"}},
      {"ExecutionResult", {"Run.Program", "Run.Test", "Debug.Program", "Debug.Test"}},
      {"Score", {"Submit", "Run.Program", "Run.Test", "Debug.Program", "Debug.Test"}},
  };
  return owners;
}

// The toolbox reads timestamps with Python's strptime and these two formats.
constexpr std::array<std::string_view, 2> kTimestampFormats{"%Y-%m-%dT%H:%M:%S.%f%z",
                                                            "%Y-%m-%dT%H:%M:%S.%f"};

// strptime's reading of the directives above: %Y four digits, %m %d %H %M %S one or two, %f one
// to six, %z "Z" or a sign, hours and minutes with an optional colon; fields in their ranges.
bool Strptime(std::string_view text, std::string_view format) {
  std::size_t at = 0;
  std::map<char, int> got;
  auto number = [&](std::size_t least, std::size_t most, int& out) {
    std::size_t n = 0;
    out = 0;
    while (n < most && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      out = out * 10 + (text[at++] - '0');
      ++n;
    }
    return n >= least;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      if (at >= text.size() || text[at++] != format[i]) return false;
      continue;
    }
    const char d = format[++i];
    int v = 0;
    if (d == 'Y' && !number(4, 4, v)) return false;
    if ((d == 'm' || d == 'd' || d == 'H' || d == 'M' || d == 'S') && !number(1, 2, v)) return false;
    if (d == 'f' && !number(1, 6, v)) return false;
    if (d == 'z') {
      if (at < text.size() && text[at] == 'Z') {
        ++at;
      } else {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
        ++at;
        int h = 0, m = 0;
        if (!number(2, 2, h)) return false;
        if (at < text.size() && text[at] == ':') ++at;
        if (!number(2, 2, m) || h > 23 || m > 59) return false;
      }
    }
    got[d] = v;
  }
  if (at != text.size()) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = got['Y'], m = got['m'], d = got['d'];
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] && !(m == 2 && d == 29 && !leap) &&
         got['H'] <= 23 && got['M'] <= 59 && got['S'] <= 61;
}

// ---- Reading the export -------------------------------------------------------------------

using Row = std::map<std::string, std::string>;

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, inCell = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = inCell = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
      inCell = true;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<Row> Table(const std::string& csv) {
  const auto cells = ParseCsv(csv);
  std::vector<Row> out;
  for (std::size_t r = 1; r < cells.size(); ++r) {
    EXPECT_EQ(cells[r].size(), cells[0].size()) << "row " << r;
    Row row;
    for (std::size_t c = 0; c < cells[0].size() && c < cells[r].size(); ++c) row[cells[0][c]] = cells[r][c];
    out.push_back(std::move(row));
  }
  return out;
}

bool IsInteger(const std::string& v) {
  if (v.empty()) return false;
  for (std::size_t i = v[0] == '-' ? 1 : 0; i < v.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  }
  return v != "-";
}

// Every rule, for every row; the failures as readable lines.
std::vector<std::string> Violations(const ProgSnap2Tables& t) {
  std::vector<std::string> out;
  const auto header = ParseCsv(t.main).at(0);
  const std::set<std::string> columns(header.begin(), header.end());
  std::map<std::string_view, const ColumnRule*> rules;
  for (const ColumnRule& r : MainTableRules()) rules[r.name] = &r;
  for (const std::string& c : header) {
    // Timezones stand beside the timestamps (which carry their offset too) for older readers.
    if (!rules.count(c) && !c.starts_with("X-") && c != "ServerTimezone" && c != "ClientTimezone") {
      out.push_back("column " + c + " is neither ProgSnap2's nor custom (X-)");
    }
  }
  for (const ColumnRule& r : MainTableRules()) {
    if (r.required && !columns.count(std::string(r.name))) out.push_back("no column " + std::string(r.name));
  }
  std::set<std::string> codeStates, eventIds;
  for (const Row& r : Table(t.codeStates)) codeStates.insert(r.at("CodeStateID"));

  for (const Row& row : Table(t.main)) {
    const std::string where = "event " + row.at("EventID") + " (" + row.at("EventType") + "): ";
    const std::string& type = row.at("EventType");
    if (!eventIds.insert(row.at("EventID")).second) out.push_back(where + "EventID not distinct");
    if (!EventTypeRules().count(type) && !type.starts_with("X-")) out.push_back(where + "unknown event type");
    if (!codeStates.count(row.at("CodeStateID"))) out.push_back(where + "CodeStateID not in CodeStates");
    for (const auto& [name, value] : row) {
      const auto rule = rules.find(name);
      if (rule == rules.end()) continue;
      if (value.empty()) {
        if (rule->second->required) out.push_back(where + name + " is empty");
        continue;
      }
      bool ok = true;
      switch (rule->second->kind) {
        case Kind::Id:
          ok = value.size() <= 255;
          break;
        case Kind::Integer:
          ok = IsInteger(value);
          break;
        case Kind::Real:
          ok = value.find_first_not_of("0123456789.") == std::string::npos && std::stod(value) >= 0 &&
               std::stod(value) <= 1;
          break;
        case Kind::Boolean:
          ok = value == "true" || value == "false";
          break;
        case Kind::Timestamp:
          ok = Strptime(value, kTimestampFormats[0]) || Strptime(value, kTimestampFormats[1]);
          break;
        case Kind::Enum:
          ok = rule->second->values.empty() || rule->second->values.count(value);
          break;
        case Kind::String:
        case Kind::SourceLocation:
          break;
      }
      if (!ok) out.push_back(where + name + " = '" + value + "' is not of its type");
      // A column an event type owns appears only at the types that name it.
      const auto owned = OwnedColumns().find(name);
      if (owned != OwnedColumns().end() && EventTypeRules().count(type) && !owned->second.count(type)) {
        out.push_back(where + name + " does not belong to this event type");
      }
    }
    const auto required = EventTypeRules().find(type);
    if (required != EventTypeRules().end()) {
      for (std::string_view c : required->second) {
        const auto cell = row.find(std::string(c));
        if (cell == row.end() || cell->second.empty()) out.push_back(where + "requires " + std::string(c));
      }
    }
  }

  std::map<std::string, std::string> metadata;
  for (const Row& r : Table(t.metadata)) metadata[r.at("Property")] = r.at("Value");
  const std::map<std::string, std::set<std::string>> allowed{
      {"IsEventOrderingConsistent", {"true", "false"}},
      {"EventOrderScope", {"Global", "Restricted", "None"}},
      {"CodeStateRepresentation", {"Table", "Directory", "Git"}},
  };
  for (const auto& [property, values] : allowed) {
    if (metadata.count(property) && !values.count(metadata[property])) out.push_back("metadata " + property);
  }
  if (metadata["EventOrderScope"] == "Restricted") {
    // A non-empty, semicolon-separated list of main table columns.
    std::string scope = metadata["EventOrderScopeColumns"];
    if (scope.empty()) out.push_back("metadata EventOrderScopeColumns empty");
    for (std::size_t from = 0; from < scope.size();) {
      const std::size_t semi = std::min(scope.find(';', from), scope.size());
      if (!columns.count(scope.substr(from, semi - from))) out.push_back("metadata scope column " + scope.substr(from, semi - from));
      from = semi + 1;
    }
  }
  return out;
}

TEST(ProgSnap2Rules, TheTimestampFormatsReadAsTheToolboxReadsThem) {
  struct Case {
    const char* text;
    bool withZone, withoutZone;
  };
  for (const Case& c : std::vector<Case>{
           {"2027-01-02T10:00:00.250+00:00", true, false},
           {"2027-01-02T10:00:00.250Z", true, false},
           {"2027-01-02T10:00:00.5-0330", true, false},
           {"2027-01-02T10:00:00.123456", false, true},
           {"2027-01-02T10:00:00Z", false, false},  // no fraction: neither format
           {"2027-01-02 10:00:00.250", false, false},
           {"2027-02-29T10:00:00.000", false, false},
           {"2027-01-02T24:00:00.000", false, false},
           {"2027-01-02T10:00:00.1234567", false, false},
       }) {
    EXPECT_EQ(Strptime(c.text, kTimestampFormats[0]), c.withZone) << c.text;
    EXPECT_EQ(Strptime(c.text, kTimestampFormats[1]), c.withoutZone) << c.text;
  }
}

// ---- Played sessions ----------------------------------------------------------------------

// One event as the game sends it; every field given.
struct Ev {
  std::string session, type;
  int order;
  int player = 2;   // Jugador
  int one = 1, two = 123;
  int match = 7;
  int level = 3, attempt = 1;
  int slot = -1, tile = -1;
  std::string block = "", result = "", reason = "", detail = "";
  std::string program = "flechas=empty,empty,empty;numeros=0,0,0";
  std::string zone = "+01:00";
};

testing::Fields EventForm(const Ev& e, bool latestRelease = true) {
  const std::map<std::string, std::string> v{
      {"Sesion", e.session}, {"Orden", std::to_string(e.order)}, {"Tipo", e.type},
      {"FechaHora", "2027-01-02T11:00:" + std::string(e.order < 10 ? "0" : "") + std::to_string(e.order) + ".125"},
      {"ZonaHoraria", e.zone}, {"Dispositivo", std::string(32, 'a')}, {"Version", "1.2.0"},
      {"IdUsuario1", std::to_string(e.one)}, {"IdUsuario2", std::to_string(e.two)},
      {"Nivel", std::to_string(e.level)}, {"Intento", std::to_string(e.level ? e.attempt : 0)},
      {"Semilla", "42"}, {"Tablero", e.level ? "[0,1,0,0,3,0,2,0,4]" : ""},
      {"Programa", e.level ? e.program : ""}, {"Casilla", std::to_string(e.slot)}, {"Bloque", e.block},
      {"Paso", "0"}, {"Resultado", e.result}, {"Motivo", e.reason}, {"Detalle", e.detail},
      {"Jugador", std::to_string(e.player)}, {"IdPartida", std::to_string(e.match)},
      {"Baldosa", std::to_string(e.tile)},
  };
  testing::Fields f;
  for (const FieldLayout& field : EventRecord().fields) {
    if (!latestRelease && (field.name == "Jugador" || field.name == "IdPartida" || field.name == "Baldosa")) continue;
    f.emplace_back(std::string(field.name), v.at(std::string(field.name)));
  }
  return f;
}

class ProgSnap2Test : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    storage_ = db_->Open();
  }
  void Send(const std::vector<Ev>& events, const std::string& receivedAt, bool latestRelease = true) {
    RequestHandler handler(*storage_, {"", [=] { return receivedAt; }, {}});
    testing::Fields outer;
    for (const Ev& e : events) outer.emplace_back(std::string(kEventField), testing::Encode(EventForm(e, latestRelease)));
    const Response r = handler.Handle({"POST", std::string(kEventsPath), "", "", testing::Encode(outer)});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::map<std::string, Row> ByEvent(const ProgSnap2Tables& t) {  // "session:order" -> row
    std::map<std::string, Row> out;
    for (const Row& r : Table(t.main)) out[r.at("SessionID") + ":" + r.at("Order")] = r;
    return out;
  }
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
};

const std::string kProgramAfterInsert = "flechas=derecha,empty,empty;numeros=0,0,0";

// A child's session, a two-player match and a child not known yet, as the game sends them.
std::vector<Ev> PlayedEvents() {
  std::vector<Ev> e;
  auto add = [&](Ev ev) { e.push_back(std::move(ev)); return &e.back(); };
  // One child (123) with the game as player 1; the first event before the child was chosen,
  // the last one no child did by itself.
  add({.session = "a1", .type = "Session.Start", .order = 1, .player = 0, .two = 0, .match = 0, .level = 0});
  add({.session = "a1", .type = "X-Mood", .order = 2, .match = 0, .level = 0, .block = "player2=4", .reason = "before"});
  add({.session = "a1", .type = "Project.Open", .order = 3});
  add({.session = "a1", .type = "File.Edit", .order = 4, .slot = 0, .block = "flechas=derecha", .detail = "Insert", .program = kProgramAfterInsert});
  add({.session = "a1", .type = "File.Edit", .order = 5, .slot = 2, .block = "flechas=derecha", .detail = "Move", .program = "flechas=empty,empty,derecha;numeros=0,0,0"});
  add({.session = "a1", .type = "File.Edit", .order = 6, .slot = 2, .block = "flechas=derecha", .detail = "Delete"});
  add({.session = "a1", .type = "File.Edit", .order = 7, .slot = 1, .block = "numeros=2", .detail = "Insert", .program = "flechas=empty,empty,empty;numeros=0,2,0"});
  add({.session = "a1", .type = "Run.Program", .order = 8, .detail = "[(derecha,2)]"});
  add({.session = "a1", .type = "X-Run.Step", .order = 9, .tile = 4, .block = "derecha", .result = "moved"});
  add({.session = "a1", .type = "X-Run.End", .order = 10, .result = "won", .reason = "goal", .detail = "[3,4]"});
  add({.session = "a1", .type = "X-Level.TryAgain", .order = 11, .attempt = 2});
  add({.session = "a1", .type = "Run.Program", .order = 12, .attempt = 2});
  add({.session = "a1", .type = "X-Run.End", .order = 13, .attempt = 2, .result = "lost", .reason = "red ant"});
  add({.session = "a1", .type = "Run.Program", .order = 14, .attempt = 2});
  add({.session = "a1", .type = "Project.Close", .order = 15, .attempt = 2, .result = "abandoned", .reason = "left during the run"});
  add({.session = "a1", .type = "Session.End", .order = 16, .player = 0, .level = 0});
  // Two children (200 and 201) in a match: each one's own acts, and the pair's.
  add({.session = "b2", .type = "Session.Start", .order = 1, .player = 0, .one = 200, .two = 201, .match = 0, .level = 0});
  add({.session = "b2", .type = "X-Mood", .order = 2, .player = 1, .one = 200, .two = 201, .match = 0, .level = 0, .block = "player1=3"});
  add({.session = "b2", .type = "Project.Open", .order = 3, .player = 0, .one = 200, .two = 201, .match = 8, .level = 1});
  add({.session = "b2", .type = "File.Edit", .order = 4, .player = 2, .one = 200, .two = 201, .match = 8, .level = 1, .slot = 0, .block = "flechas=arriba", .detail = "Insert", .program = "flechas=arriba,empty,empty"});
  // A new child whose registration is not answered yet, the match not known either; the
  // device could not tell its offset.
  add({.session = "c3", .type = "Project.Open", .order = 1, .two = 0, .match = 0, .level = 2, .zone = ""});
  return e;
}

TEST_P(ProgSnap2Test, PlayedSessionsPassEveryRuleAndNameWhoDidWhat) {
  Send(PlayedEvents(), "2027-01-02T10:00:09.250Z");
  const ProgSnap2Tables t = BuildProgSnap2(*storage_);
  EXPECT_EQ(Violations(t), std::vector<std::string>{});
  std::map<std::string, Row> rows = ByEvent(t);
  ASSERT_EQ(rows.size(), PlayedEvents().size());

  struct Expected {
    const char* event;  // session:order
    std::map<std::string, std::string> cells;
  };
  const std::vector<Expected> expected{
      {"a1:1", {{"SubjectID", "UNKNOWN"}, {"TeamID", ""}, {"ProjectID", ""}}},
      {"a1:2", {{"SubjectID", "123"}, {"X-Block", "player2=4"}}},
      {"a1:3", {{"SubjectID", "123"}, {"ProjectID", "M7-L3"}, {"ProblemID", "3"}, {"X-Match", "7"},
                {"ClientTimestamp", "2027-01-02T11:00:03.125+01:00"},
                {"ServerTimestamp", "2027-01-02T10:00:09.250+00:00"}}},
      {"a1:4", {{"EditType", "Insert"}, {"CodeStateSection", "flechas"}, {"X-Slot", "0"}, {"X-Tile", ""}, {"X-Block", "flechas=derecha"}}},
      {"a1:5", {{"EditType", "Move"}, {"X-Slot", "2"}, {"X-Block", "flechas=derecha"}}},
      {"a1:6", {{"EditType", "Delete"}, {"X-Slot", "2"}, {"X-Block", "flechas=derecha"}}},
      {"a1:7", {{"EditType", "Insert"}, {"CodeStateSection", "numeros"}, {"X-Slot", "1"}}},
      {"a1:8", {{"ExecutionResult", "Success"}, {"Score", "1"}, {"EditType", ""}}},
      {"a1:9", {{"X-Slot", ""}, {"X-Tile", "4"}, {"ExecutionResult", ""}}},
      {"a1:10", {{"Score", "1"}, {"X-Outcome", "won"}}},
      {"a1:12", {{"ExecutionResult", "Error"}, {"Score", "0"}, {"Attempt", "2"}}},
      {"a1:14", {{"ExecutionResult", "Timeout"}, {"Score", ""}}},
      {"a1:15", {{"ProjectID", "M7-L3"}, {"X-Outcome", "abandoned"}}},
      {"a1:16", {{"SubjectID", "123"}, {"ProblemID", ""}}},
      {"b2:1", {{"SubjectID", "200+201"}, {"TeamID", "200+201"}}},
      {"b2:2", {{"SubjectID", "200"}, {"TeamID", "200+201"}}},
      {"b2:3", {{"SubjectID", "200+201"}, {"ProjectID", "M8-L1"}}},
      {"b2:4", {{"SubjectID", "201"}, {"TeamID", "200+201"}, {"X-Slot", "0"}}},
      {"c3:1", {{"SubjectID", "UNKNOWN"}, {"ProjectID", "Sc3-L2"}, {"ClientTimestamp", "2027-01-02T11:00:01.125"}}},
  };
  for (const Expected& e : expected) {
    const auto row = rows.find(e.event);
    ASSERT_NE(row, rows.end()) << e.event;
    for (const auto& [column, value] : e.cells) EXPECT_EQ(row->second.at(column), value) << e.event << " " << column;
  }
  // The program after each edit is its code state; the metadata names the version it follows.
  std::map<std::string, std::string> code;
  for (const Row& r : Table(t.codeStates)) code[r.at("CodeStateID")] = r.at("Code");
  EXPECT_EQ(code.at(rows.at("a1:4").at("CodeStateID")), kProgramAfterInsert);
  EXPECT_NE(t.metadata.find("Version,1.0\r\n"), std::string::npos) << t.metadata;

  // Filtering by child follows SubjectID: child 123's own events, the pair's, and child 201's.
  auto kept = [&](const std::function<bool(const std::string&)>& which) {
    std::vector<std::string> out;
    for (const Row& r : Table(BuildProgSnap2(*storage_, [&](const std::string& s, const std::string&) { return which(s); }).main)) {
      out.push_back(r.at("SessionID") + ":" + r.at("Order"));
    }
    return out;
  };
  EXPECT_EQ(kept([](const std::string& s) { return s == "201"; }), std::vector<std::string>{"b2:4"});
  EXPECT_EQ(kept([](const std::string& s) { return s == "UNKNOWN"; }), (std::vector<std::string>{"a1:1", "c3:1"}));
  // A run whose end is left out by the filter still tells how it went.
  const auto runsOnly = Table(BuildProgSnap2(*storage_, [&](const std::string& s, const std::string&) { return s == "123"; }).main);
  std::vector<std::string> results;
  for (const Row& r : runsOnly) {
    if (r.at("EventType") == "Run.Program") results.push_back(r.at("ExecutionResult"));
  }
  EXPECT_EQ(results, (std::vector<std::string>{"Success", "Error", "Timeout"}));
}

// A database the previous release left (its event table without the player, match and tile):
// it gains the columns, its rows stay, and they export by the rules they were written by.
TEST_P(ProgSnap2Test, EventsOfThePreviousReleaseGainTheNewColumnsAndExportSensibly) {
  storage_.reset();
  db_ = testing::MakeTestDb(GetParam());
  db_->MakeAtVersion(testing::StepThatAdds(EventRecord().table, "Jugador") - 1);
  EXPECT_THROW(db_->Open(StorageMode::ExistingOnly), StorageError);  // the export says why
  storage_ = db_->Open();
  // That release's game: a step's Casilla was the board tile, a Delete named the emptied slot,
  // and the pair stood for both children of a match. Sent as it sent them, without the new fields.
  Send({{.session = "old", .type = "Project.Open", .order = 1},
        {.session = "old", .type = "File.Edit", .order = 2, .slot = 0, .block = "flechas=derecha", .detail = "Insert", .program = kProgramAfterInsert},
        {.session = "old", .type = "File.Edit", .order = 3, .slot = 0, .block = "flechas=empty", .detail = "Delete"},
        {.session = "old", .type = "Run.Program", .order = 4},
        {.session = "old", .type = "X-Run.Step", .order = 5, .slot = 6, .block = "arriba", .result = "moved"},
        {.session = "old", .type = "X-Run.End", .order = 6, .result = "lost", .reason = "ran out"},
        {.session = "pair", .type = "X-Mood", .order = 1, .one = 200, .two = 201, .level = 0},
        {.session = "none", .type = "X-Mood", .order = 1, .two = 0, .level = 0}},
       "2026-12-23T10:00:00Z", false);
  const auto stored = testing::Rows(*storage_, EventRecord());
  ASSERT_EQ(stored.size(), 8u);
  const std::vector<std::string> columns = Columns(EventRecord());
  for (const char* added : {"Jugador", "IdPartida", "Baldosa"}) {
    const std::size_t at = std::find(columns.begin(), columns.end(), added) - columns.begin();
    EXPECT_EQ(stored[0].at(at), "") << added << ": none given";
  }

  const ProgSnap2Tables t = BuildProgSnap2(*storage_);
  EXPECT_EQ(Violations(t), std::vector<std::string>{});
  std::map<std::string, Row> rows = ByEvent(t);
  EXPECT_EQ(rows.at("old:1").at("SubjectID"), "123");
  EXPECT_EQ(rows.at("old:1").at("ProjectID"), "Sold-L3");
  EXPECT_EQ(rows.at("old:1").at("ServerTimestamp"), "2026-12-23T10:00:00.000+00:00");
  EXPECT_EQ(rows.at("old:3").at("X-Block"), "flechas=derecha") << "the block the Delete took out";
  EXPECT_EQ(rows.at("old:4").at("ExecutionResult"), "Success");
  EXPECT_EQ(rows.at("old:5").at("X-Slot"), "");
  EXPECT_EQ(rows.at("old:5").at("X-Tile"), "6");
  EXPECT_EQ(rows.at("pair:1").at("SubjectID"), "200+201");
  EXPECT_EQ(rows.at("pair:1").at("TeamID"), "200+201");
  EXPECT_EQ(rows.at("none:1").at("SubjectID"), "UNKNOWN");
}

ZV_INSTANTIATE_FOR_BACKENDS(ProgSnap2Test);

}  // namespace
}  // namespace research
