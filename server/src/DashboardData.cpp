/*
 * Turns the stored records into the figures and downloads for a chosen date range, school and
 * class. ParseDashboardFilter reads the choice from the query, and Selection turns it into SQL
 * conditions with bound values. ComputeDashboard reads children, matches, later moods and runs in
 * that order, because each step looks up what the earlier ones loaded, and adds everything up in
 * memory; DashboardJson then writes the result as text. SelectionCsv reuses the same conditions
 * for one table, while SelectionProgSnap2 filters events through a callback.
 */
#include "DashboardData.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <tuple>
#include <unordered_map>

#include "Form.h"
#include "ProgSnap2Export.h"

namespace research {
namespace {

// Cells arrive as text. An empty cell, a text that does not begin with a number, or a number too
// large for the type gives 0, which the mood figures below take as "not given".
int64_t Int(const std::string& text) {
  int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Borrows the check of a full date and time by adding midnight to the day.
bool IsDay(std::string_view s) { return IsDateTime(std::string(s) + " 00:00:00"); }

// The parts of the queries that pick the records: the children by school and class, and their
// matches by the date range of their start. Each part appends its values to the query's
// parameters and names them by their place (?N).
class Selection {
 public:
  // Keeps a reference, so the filter must outlive the Selection.
  explicit Selection(const DashboardFilter& f) : f_(f) {}

  // Conditions on usuario, to follow "WHERE 1 = 1".
  std::string Players(Values& params, std::string_view alias = "") const {
    // The alias is needed where usuario is joined to another table. With a school and a letter
    // chosen, alias u and no earlier parameters, the result is: AND u."Centro" = ?1 AND
    // u."ClaseLetra" = ?2. With nothing chosen it is empty.
    const std::string a = alias.empty() ? "" : std::string(alias) + ".";
    std::string sql;
    if (!f_.school.empty()) sql += " AND " + a + "\"Centro\" = " + Param(params, f_.school);
    if (f_.classNumber) sql += " AND " + a + "\"ClaseNumero\" = " + Param(params, *f_.classNumber);
    if (!f_.classLetter.empty()) {
      sql += " AND " + a + "\"ClaseLetra\" = " + Param(params, f_.classLetter);
    }
    return sql;
  }
  // FROM and WHERE of the matches, the table named p: begun within the dates and, when a
  // school or class is chosen, with a child of it as one of the players.
  std::string Matches(Values& params) const {
    // Dates are compared as text, which gives the order of time because the fields run from year
    // to second with fixed widths. Both days are included: to = 2024-03-05 still takes a match
    // begun at 2024-03-05 23:59:59.
    std::string sql = "\"partida\" p WHERE 1 = 1";
    if (!f_.from.empty()) sql += " AND p.\"FechaHora\" >= " + Param(params, f_.from + " 00:00:00");
    if (!f_.to.empty()) sql += " AND p.\"FechaHora\" <= " + Param(params, f_.to + " 23:59:59");
    if (!ByClass()) return sql;
    // One branch per player column, each a join the planner may take by that column's index.
    const std::string first = Players(params, "u");
    // The second call appends the same values again under new places. With a start date and a
    // school chosen, the date is ?1 and the school is ?2 in the first branch and ?3 in the second.
    const std::string second = Players(params, "u");
    return sql + " AND p.\"Id\" IN (SELECT q.\"Id\" FROM \"partida\" q JOIN \"usuario\" u ON u.\"Id\" = "
                 "q.\"IdUsuario1\" WHERE 1 = 1" + first +
           " UNION SELECT q.\"Id\" FROM \"partida\" q JOIN \"usuario\" u ON u.\"Id\" = "
           "q.\"IdUsuario2\" WHERE 1 = 1" + second + ")";
  }
  // A condition on a column holding a match number: one of the chosen matches. Empty when
  // every match is chosen, so that the table is read straight through rather than by index.
  std::string OfMatches(std::string_view column, Values& params) const {
    // The result begins with AND, so the caller needs a WHERE before it. The column should carry
    // its own table alias other than p, q or u, which the inner query uses.
    if (!ByClass() && f_.from.empty() && f_.to.empty()) return "";
    return " AND " + std::string(column) + " IN (SELECT p.\"Id\" FROM " + Matches(params) + ")";
  }

 private:
  // classNumber is tested for being present, not for its value, so a chosen class number 0 also
  // counts as a choice.
  bool ByClass() const { return !f_.school.empty() || f_.classNumber || !f_.classLetter.empty(); }
  // Appending first makes the new size the value's place, as SQLite counts parameters from 1. A
  // fragment therefore fits only the list it was built with, and fragments of one statement must
  // share one list.
  static std::string Param(Values& params, Value v) {
    params.push_back(std::move(v));
    return "?" + std::to_string(params.size());
  }
  const DashboardFilter& f_;
};

// Adds one run to one set of figures. The same values are added for child, level, class, day and
// total, so a new figure added here reaches all of them, but the sums by school are copied field
// by field in ComputeDashboard.
void AddRun(RunFigures& r, int32_t winner, int64_t t1, int64_t t2, int64_t proposed, int64_t taken) {
  ++r.attempts;
  r.passes += winner == 2 ? 1 : 0;
  r.phase1Ms += t1;
  r.phase2Ms += t2;
  r.stepsProposed += proposed;
  r.stepsTaken += taken;
}

// A mood of 0 means none was given and is left out of both sum and count, so it does not pull the
// average down: 4, 0 and 2 give a sum of 6 over 2 answers.
void AddMood(MoodFigures& m, int32_t before, int32_t after) {
  if (before != 0) {
    m.beforeSum += before;
    ++m.beforeCount;
  }
  if (after != 0) {
    m.afterSum += after;
    ++m.afterCount;
  }
}

// JSON text: quotes, backslashes and control characters escaped, and '<' too, so a name can
// never close a script element.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed and
    // would be escaped as control characters. As it is, they pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Gives members without the surrounding braces or an outer comma, so the caller can place them
// inside a larger object. Moods does the same.
std::string Runs(const RunFigures& r) {
  return "\"attempts\":" + std::to_string(r.attempts) + ",\"passes\":" + std::to_string(r.passes) +
         ",\"phase1Ms\":" + std::to_string(r.phase1Ms) + ",\"phase2Ms\":" +
         std::to_string(r.phase2Ms) + ",\"stepsProposed\":" + std::to_string(r.stepsProposed) +
         ",\"stepsTaken\":" + std::to_string(r.stepsTaken);
}

// Gives null when there is nothing to average, so that no answers can be told from an average of
// zero. A sum of 7 over 2 gives 3.50.
std::string Average(int64_t sum, int count) {
  if (count == 0) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(sum) / count);
  return buf;
}

std::string Moods(const MoodFigures& m) {
  return "\"moodBefore\":" + Average(m.beforeSum, m.beforeCount) +
         ",\"moodAfter\":" + Average(m.afterSum, m.afterCount) +
         ",\"moodsBeforeGiven\":" + std::to_string(m.beforeCount) +
         ",\"moodsAfterGiven\":" + std::to_string(m.afterCount);
}

// JSON keys must be strings, so the mood is quoted: two moods may give {"2":3,"5":1}. A length
// above 1 means that an entry already follows the brace.
std::string Counts(const std::map<int32_t, int>& counts) {
  std::string out = "{";
  for (const auto& [mood, n] : counts) {
    if (out.size() > 1) out += ",";
    out += "\"" + std::to_string(mood) + "\":" + std::to_string(n);
  }
  return out + "}";
}

}  // namespace

// attemptsToFirstPass stays 0 until the level is passed, so a positive number marks a pass.
int ChildSummary::LevelsPassed() const {
  return static_cast<int>(std::count_if(levels.begin(), levels.end(), [](const auto& l) {
    return l.second.attemptsToFirstPass > 0;
  }));
}

// An empty value counts as not given, and the last of a repeated name wins. A start after the end
// is no error; it simply selects nothing. The values are not put into SQL text but bound by
// Selection.
std::optional<DashboardFilter> ParseDashboardFilter(std::string_view query, std::string& error) {
  const std::optional<FormPairs> pairs = DecodeForm(query, error);
  if (!pairs) return std::nullopt;
  DashboardFilter f;
  for (const auto& [name, value] : *pairs) {
    if (value.empty()) continue;
    if (HasControlCharacter(value)) {
      error = "control character in " + name;
      return std::nullopt;
    }
    if (name == "from" || name == "to") {
      if (!IsDay(value)) {
        error = name + " must be a date yyyy-MM-dd";
        return std::nullopt;
      }
      (name == "from" ? f.from : f.to) = value;
    } else if (name == "school") {
      f.school = value;
    } else if (name == "classNumber") {
      // ParseInt32 gives no value for a malformed number, which is refused here rather than read
      // as "no class chosen".
      f.classNumber = ParseInt32(value);
      if (!f.classNumber) {
        error = "classNumber must be a number";
        return std::nullopt;
      }
    } else if (name == "classLetter") {
      f.classLetter = value;
    }
    // Other names (a download's table, say) are the caller's.
  }
  return f;
}

DashboardData ComputeDashboard(Storage& storage, const DashboardFilter& filter) {
  const Selection sel(filter);
  DashboardData data;
  // Each of the four statements gets its own list of values, because the places ?N are counted
  // within one list.
  Values params;
  const std::string players = sel.Players(params);
  Values matchParams;
  const std::string matchesFrom = sel.Matches(matchParams);
  Values ofParams;
  const std::string ofMatchesF = sel.OfMatches("f.\"Id\"", ofParams);
  Values ofLevelParams;
  const std::string ofMatchesE = sel.OfMatches("e.\"IdPartida\"", ofLevelParams);

  // Read without the filter, so the page can offer every class even while one is chosen.
  storage.Select(
      "SELECT DISTINCT \"Centro\", \"ClaseNumero\", \"ClaseLetra\" FROM \"usuario\" "
      "ORDER BY \"Centro\", \"ClaseNumero\", \"ClaseLetra\"",
      {}, [&](const std::vector<std::string>& r) {
        // ClassChoice takes the letter before the number, hence the order of the columns here.
        data.classes.push_back({r[0], r[2], static_cast<int32_t>(Int(r[1]))});
      });

  std::unordered_map<int32_t, std::size_t> childAt;  // player number to index in children
  storage.Select("SELECT \"Id\", \"Nombre\", \"Centro\", \"ClaseNumero\", \"ClaseLetra\" FROM "
                 "\"usuario\" WHERE 1 = 1" + players + " ORDER BY \"Id\"",
                 params, [&](const std::vector<std::string>& r) {
                   ChildSummary c;
                   c.id = static_cast<int32_t>(Int(r[0]));
                   c.name = r[1];
                   c.school = r[2];
                   c.classNumber = static_cast<int32_t>(Int(r[3]));
                   c.classLetter = r[4];
                   childAt[c.id] = data.children.size();
                   data.children.push_back(std::move(c));
                 });
  // Gives null for a child outside the selection, such as an opponent from another class. The
  // pointer leads into data.children, which must not grow from here on.
  const auto child = [&](int64_t id) -> ChildSummary* {
    const auto it = childAt.find(static_cast<int32_t>(id));
    return it == childAt.end() ? nullptr : &data.children[it->second];
  };

  struct Match {
    int32_t player1 = 0, player2 = 0;
    int32_t pre1 = 0, pre2 = 0, post1 = 0, post2 = 0;
  };
  std::unordered_map<int32_t, Match> matches;
  storage.Select("SELECT p.\"Id\", p.\"IdUsuario1\", p.\"IdUsuario2\", p.\"AnimoPre1\", "
                 "p.\"AnimoPre2\", p.\"AnimoPos1\", p.\"AnimoPos2\" FROM " + matchesFrom,
                 matchParams, [&](const std::vector<std::string>& r) {
                   Match m;
                   m.player1 = static_cast<int32_t>(Int(r[1]));
                   m.player2 = static_cast<int32_t>(Int(r[2]));
                   m.pre1 = static_cast<int32_t>(Int(r[3]));
                   m.pre2 = static_cast<int32_t>(Int(r[4]));
                   m.post1 = static_cast<int32_t>(Int(r[5]));
                   m.post2 = static_cast<int32_t>(Int(r[6]));
                   matches[static_cast<int32_t>(Int(r[0]))] = m;
                 });
  // A mood after play comes with a later record of the match: the last one given counts.
  storage.Select("SELECT f.\"Id\", f.\"AnimoPos1\", f.\"AnimoPos2\" FROM \"partida_final\" f "
                 "WHERE 1 = 1" + ofMatchesF + " ORDER BY f.\"IdFinal\"",
                 ofParams, [&](const std::vector<std::string>& r) {
                   // Rows come in the order of IdFinal, so a later mood overwrites an earlier one,
                   // but a 0 does not erase it: 4, then 0, leaves 4; a following 2 makes it 2.
                   const auto it = matches.find(static_cast<int32_t>(Int(r[0])));
                   if (it == matches.end()) return;
                   if (const int64_t v = Int(r[1])) it->second.post1 = static_cast<int32_t>(v);
                   if (const int64_t v = Int(r[2])) it->second.post2 = static_cast<int32_t>(v);
                 });

  // Sorted by school first. The sums by school further down rely on the classes of one school
  // standing next to each other.
  std::map<std::tuple<std::string, int32_t, std::string>, GroupSummary> groups;
  const auto groupOf = [&](const ChildSummary& c) -> GroupSummary& {
    GroupSummary& g = groups[{c.school, c.classNumber, c.classLetter}];
    g.school = c.school;
    g.classNumber = c.classNumber;
    g.classLetter = c.classLetter;
    return g;
  };
  std::map<std::string, int> schoolMatches;  // a match of two classes of one school counts once
  // Pointers into the map stay valid while further classes are inserted, since a std::map does not
  // move its entries.
  std::vector<GroupSummary*> groupAt;  // each child's class, by the child's index
  for (const ChildSummary& c : data.children) {
    groupAt.push_back(&groupOf(c));
    ++groupAt.back()->children;
  }

  // Each chosen child of a match is counted, but the match itself adds one at most to a class, a
  // school and the total. Two children of classes 1A and 1B of one school give one match to each
  // child and each class, one to the school and one to the total.
  for (const auto& [id, m] : matches) {
    bool counted = false;
    std::set<GroupSummary*> groupsCounted;
    std::set<std::string> schoolsCounted;
    for (int role = 1; role <= 2; ++role) {
      const int32_t player = role == 1 ? m.player1 : m.player2;
      if (role == 2 && player == m.player1) break;  // one child as both players: once
      ChildSummary* c = child(player);
      if (c == nullptr) continue;
      counted = true;
      ++c->matches;
      const int32_t pre = role == 1 ? m.pre1 : m.pre2;
      const int32_t post = role == 1 ? m.post1 : m.post2;
      AddMood(c->moods, pre, post);
      // The child's position in data.children is also its position in groupAt, which was filled in
      // the same order.
      GroupSummary& g = *groupAt[static_cast<std::size_t>(c - data.children.data())];
      AddMood(g.moods, pre, post);
      if (groupsCounted.insert(&g).second) ++g.matches;
      if (schoolsCounted.insert(c->school).second) ++schoolMatches[c->school];
      if (pre != 0) ++data.moodsBefore[pre];
      if (post != 0) ++data.moodsAfter[post];
    }
    // A match with no player among the chosen children does not enter the total.
    data.matches += counted ? 1 : 0;
  }

  std::map<int32_t, LevelSummary> levels;
  std::map<std::string, DaySummary> days;
  // The attempts of each child at each level, put in the order they were played afterwards:
  // sorting these small lists is far cheaper than sorting every record in the query. The order
  // is the order of arrival (the record's number): a device sends its records in the order they
  // were made, while its local times carry no offset and go back at a change to winter time or
  // when its clock is set back.
  struct Attempt {
    int64_t number;  // the record's, given in the order the records arrived
    int64_t when;    // TiempoInicio as the number yyyyMMddHHmmss, for the day of a first pass
    bool won;
  };
  // Keeps the digits and drops the rest: "2024-03-05 10:20:30" becomes 20240305102030.
  const auto packed = [](const std::string& t) {
    int64_t v = 0;
    for (const char c : t) {
      if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    }
    return v;
  };
  // Keyed by the address of the ChildLevel inside its child, so neither the children nor their
  // levels may be moved before the loop below has written its results.
  std::unordered_map<ChildLevel*, std::vector<Attempt>> attempts;
  storage.Select(
      "SELECT e.\"IdPartida\", e.\"Nivel\", e.\"TiempoInicio\", e.\"Tiempo1\", e.\"Tiempo2\", "
      "e.\"PasosProp\", e.\"PasosDados\", e.\"Ganador\", e.\"Id\" FROM \"estadistica\" e "
      "WHERE 1 = 1" + ofMatchesE,
      ofLevelParams, [&](const std::vector<std::string>& r) {
        const auto m = matches.find(static_cast<int32_t>(Int(r[0])));
        // Runs whose match was not loaded above are left out.
        if (m == matches.end()) return;
        const int32_t level = static_cast<int32_t>(Int(r[1]));
        const int32_t winner = static_cast<int32_t>(Int(r[7]));
        const int64_t t1 = Int(r[3]), t2 = Int(r[4]), proposed = Int(r[5]), taken = Int(r[6]);
        // Player 1 wins a run the ant loses; the child who programs the ant is player 2.
        if (winner == 1 && m->second.player1 != m->second.player2) {
          // Stands before the return below, so player 1 gets the win even when player 2 is outside
          // the selection. A child playing both parts does not win against itself.
          if (ChildSummary* p1 = child(m->second.player1)) ++p1->wins;
        }
        ChildSummary* c = child(m->second.player2);
        // The figures of a run belong to player 2. If that child is not chosen, the run counts for
        // no level, day, class or total, even when player 1 is chosen.
        if (c == nullptr) return;
        if (winner == 2) ++c->wins;
        ChildLevel& cl = c->levels[level];
        AddRun(cl.runs, winner, t1, t2, proposed, taken);
        AddRun(c->runs, winner, t1, t2, proposed, taken);
        AddRun(groupAt[static_cast<std::size_t>(c - data.children.data())]->runs, winner, t1, t2,
               proposed, taken);
        AddRun(data.runs, winner, t1, t2, proposed, taken);
        LevelSummary& ls = levels[level];
        ls.level = level;
        AddRun(ls.runs, winner, t1, t2, proposed, taken);
        // The day is the date part of the run's own start, as the record gives it. The filter
        // works on the start of the match, so a run played past midnight can show a day after the
        // chosen end.
        DaySummary& d = days[r[2].substr(0, 10)];
        AddRun(d.runs, winner, t1, t2, proposed, taken);
        attempts[&cl].push_back({Int(r[8]), packed(r[2]), winner == 2});
      });
  for (auto& [cl, list] : attempts) {
    std::sort(list.begin(), list.end(), [](const Attempt& a, const Attempt& b) { return a.number < b.number; });
    const auto first = std::find_if(list.begin(), list.end(), [](const Attempt& a) { return a.won; });
    if (first == list.end()) continue;
    // Counts the passing run itself: lost, lost, won gives index 2 and so 3 attempts. Without a
    // pass the line above skips the child's level and the value stays 0.
    cl->attemptsToFirstPass = static_cast<int>(first - list.begin()) + 1;
    char day[32];
    // For 20240305102030 this leaves 20240305, which is split into 2024, 3 and 5 and written as
    // 2024-03-05. That is the key the run itself was filed under, so the first pass joins an
    // existing day.
    const int64_t d = first->when / 1000000;  // yyyyMMdd
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", static_cast<int>(d / 10000),
                  static_cast<int>(d / 100 % 100), static_cast<int>(d % 100));
    ++days[day].firstPasses;
  }
  for (auto& [day, d] : days) d.day = day;

  // Runs after the first passes are known. Children who tried a level without passing count as
  // tried but add nothing to attemptsToPassSum, so its average is taken over those who passed.
  for (const ChildSummary& c : data.children) {
    for (const auto& [level, cl] : c.levels) {
      LevelSummary& ls = levels[level];
      ++ls.childrenTried;
      if (cl.attemptsToFirstPass > 0) {
        ++ls.childrenPassed;
        ls.attemptsToPassSum += cl.attemptsToFirstPass;
      }
    }
  }
  // The maps are copied out in key order, so levels, classes and, further down, days come out
  // sorted.
  for (auto& [k, l] : levels) data.levels.push_back(l);
  for (auto& [k, g] : groups) data.groups.push_back(g);
  // A school is the sum of its classes, but for matches between its classes.
  for (const GroupSummary& g : data.groups) {
    // Comparing with the last school is enough because the classes are sorted by school.
    if (data.schools.empty() || data.schools.back().school != g.school) {
      data.schools.emplace_back();
      data.schools.back().school = g.school;
      // Taken from the separate count and not summed below, since a match between two classes of
      // the school stands in both of them.
      data.schools.back().matches = schoolMatches[g.school];
    }
    GroupSummary& school = data.schools.back();
    school.children += g.children;
    const RunFigures& r = g.runs;
    // Lists every field by hand: a field added to RunFigures or MoodFigures must be added here
    // too, or it will be missing from the schools.
    school.runs.attempts += r.attempts;
    school.runs.passes += r.passes;
    school.runs.phase1Ms += r.phase1Ms;
    school.runs.phase2Ms += r.phase2Ms;
    school.runs.stepsProposed += r.stepsProposed;
    school.runs.stepsTaken += r.stepsTaken;
    school.moods.beforeSum += g.moods.beforeSum;
    school.moods.beforeCount += g.moods.beforeCount;
    school.moods.afterSum += g.moods.afterSum;
    school.moods.afterCount += g.moods.afterCount;
  }
  for (auto& [k, d] : days) data.days.push_back(d);
  return data;
}

// Writes the object piece by piece. The text that opens a list also closes the one before it, so
// sections cannot be moved or removed on their own. The filter is repeated in the answer, with
// null for a class number that was not chosen.
std::string DashboardJson(const DashboardData& data, const DashboardFilter& filter) {
  std::string out = "{\"filter\":{\"from\":" + Json(filter.from) + ",\"to\":" + Json(filter.to) +
                    ",\"school\":" + Json(filter.school) + ",\"classNumber\":" +
                    (filter.classNumber ? std::to_string(*filter.classNumber) : "null") +
                    ",\"classLetter\":" + Json(filter.classLetter) + "},\"classes\":[";
  for (std::size_t i = 0; i < data.classes.size(); ++i) {
    const ClassChoice& c = data.classes[i];
    // The comma goes before every entry but the first. Wrapping it in std::string makes the
    // additions that follow join text, as two plain literals cannot be added.
    out += std::string(i ? "," : "") + "{\"school\":" + Json(c.school) +
           ",\"classNumber\":" + std::to_string(c.classNumber) +
           ",\"classLetter\":" + Json(c.classLetter) + "}";
  }
  out += "],\"totals\":{\"children\":" + std::to_string(data.children.size()) +
         ",\"matches\":" + std::to_string(data.matches) + "," + Runs(data.runs) + "},\"children\":[";
  for (std::size_t i = 0; i < data.children.size(); ++i) {
    const ChildSummary& c = data.children[i];
    out += std::string(i ? "," : "") + "{\"id\":" + std::to_string(c.id) + ",\"name\":" +
           Json(c.name) + ",\"school\":" + Json(c.school) + ",\"classNumber\":" +
           std::to_string(c.classNumber) + ",\"classLetter\":" + Json(c.classLetter) +
           ",\"matches\":" + std::to_string(c.matches) + ",\"wins\":" + std::to_string(c.wins) +
           ",\"levelsTried\":" + std::to_string(c.LevelsTried()) + ",\"levelsPassed\":" +
           std::to_string(c.LevelsPassed()) + "," + Runs(c.runs) + "," + Moods(c.moods) +
           ",\"levels\":[";
    bool first = true;
    for (const auto& [level, cl] : c.levels) {
      // A level not yet passed is written as null, not as 0 attempts.
      out += std::string(first ? "" : ",") + "{\"level\":" + std::to_string(level) + "," +
             Runs(cl.runs) + ",\"attemptsToFirstPass\":" +
             (cl.attemptsToFirstPass ? std::to_string(cl.attemptsToFirstPass) : "null") + "}";
      first = false;
    }
    out += "]}";
  }
  out += "],\"levels\":[";
  for (std::size_t i = 0; i < data.levels.size(); ++i) {
    const LevelSummary& l = data.levels[i];
    out += std::string(i ? "," : "") + "{\"level\":" + std::to_string(l.level) + "," +
           Runs(l.runs) + ",\"childrenTried\":" + std::to_string(l.childrenTried) +
           ",\"childrenPassed\":" + std::to_string(l.childrenPassed) +
           ",\"attemptsToPass\":" + Average(l.attemptsToPassSum, l.childrenPassed) + "}";
  }
  // Classes and schools have the same type and shape. For a school the class number and letter
  // were never set, so they carry their initial values.
  for (const auto* list : {&data.groups, &data.schools}) {
    out += list == &data.groups ? "],\"groups\":[" : "],\"schools\":[";
    for (std::size_t i = 0; i < list->size(); ++i) {
      const GroupSummary& g = (*list)[i];
      out += std::string(i ? "," : "") + "{\"school\":" + Json(g.school) + ",\"classNumber\":" +
             std::to_string(g.classNumber) + ",\"classLetter\":" + Json(g.classLetter) +
             ",\"children\":" + std::to_string(g.children) + ",\"matches\":" +
             std::to_string(g.matches) + "," + Runs(g.runs) + "," + Moods(g.moods) + "}";
    }
  }
  out += "],\"days\":[";
  for (std::size_t i = 0; i < data.days.size(); ++i) {
    const DaySummary& d = data.days[i];
    out += std::string(i ? "," : "") + "{\"day\":" + Json(d.day) + "," + Runs(d.runs) +
           ",\"firstPasses\":" + std::to_string(d.firstPasses) + "}";
  }
  out += "],\"moodsBefore\":" + Counts(data.moodsBefore) +
         ",\"moodsAfter\":" + Counts(data.moodsAfter) + "}";
  return out;
}

// Gives nullopt for a table that is not among the known records. The query is built from the
// layout's own names, so the caller's text is compared but never becomes part of the SQL.
std::optional<std::string> SelectionCsv(Storage& storage, const DashboardFilter& filter,
                                        std::string_view table, CsvStyle style) {
  const RecordLayout* record = nullptr;
  for (const RecordLayout* r : AllRecords()) {
    if (r->table == table) record = r;
  }
  if (record == nullptr) return std::nullopt;
  const Selection sel(filter);
  Values params;
  const std::vector<std::string> columns = Columns(*record);
  std::string sql = "SELECT ";
  // The columns are selected in the same order as the header line is written below, so cells and
  // names line up.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ", t.\"" : "t.\"") + columns[i] + "\"";
  }
  sql += " FROM \"" + std::string(record->table) + "\" t WHERE ";
  // Layouts are compared by address, which needs AllRecords to list the very objects that these
  // functions return.
  if (record == &PlayerRecord()) {
    sql += "1 = 1" + sel.Players(params, "t");
  } else if (record == &MatchRecord()) {
    sql += "t.\"Id\" IN (SELECT p.\"Id\" FROM " + sel.Matches(params) + ")";
  } else if (record == &MatchFinalRecord()) {
    sql += "1 = 1" + sel.OfMatches("t.\"Id\"", params);
  } else {
    // Every other table is taken to name its match in IdPartida; a new table without that column
    // needs a branch of its own.
    sql += "1 = 1" + sel.OfMatches("t.\"IdPartida\"", params);
  }
  sql += " ORDER BY t.\"" + std::string(record->keyColumn) + "\"";
  // The whole file is gathered in memory, header first, so a selection without records still gives
  // the line of column names.
  std::string out = CsvLine(columns);
  storage.Select(sql, params,
                 [&](const std::vector<std::string>& r) { out += CsvLine(r, style); });
  return out;
}

std::optional<std::string> SelectionProgSnap2(Storage& storage, const DashboardFilter& filter,
                                              std::string_view file) {
  // An unknown name is refused before anything is read from the database.
  if (file != "MainTable.csv" && file != "DatasetMetadata.csv" && file != "CodeStates.csv") return std::nullopt;
  // Has to stay the same test as Selection::ByClass, which is private there.
  const bool byClass = !filter.school.empty() || filter.classNumber || !filter.classLetter.empty();
  std::set<std::string> children;
  if (byClass) {
    const Selection sel(filter);
    Values params;
    const std::string sql = "SELECT t.\"Id\" FROM \"usuario\" t WHERE 1 = 1" + sel.Players(params, "t");
    // The numbers are kept as text because the subjects of the events are text too.
    storage.Select(sql, params, [&](const std::vector<std::string>& r) { children.insert(r.at(0)); });
  }
  // A child's own events, and those of a pair (a two-player match) with a child of the class.
  auto ofClass = [&](const std::string& subject) {
    // A pair is written with a plus: with child 31 chosen, "12+31" is taken because one side is
    // enough, while "12" alone is not.
    const std::size_t plus = subject.find('+');
    if (plus == std::string::npos) return children.count(subject) > 0;
    return children.count(subject.substr(0, plus)) > 0 || children.count(subject.substr(plus + 1)) > 0;
  };
  // Here the date of each event decides, not the start of its match as in the other downloads. The
  // first ten characters are compared as text, with both end days included, so the times must
  // begin with yyyy-MM-dd.
  const ProgSnap2Tables t = BuildProgSnap2(storage, [&](const std::string& subject, const std::string& when) {
    if (byClass && !ofClass(subject)) return false;
    const std::string day = when.substr(0, 10);
    return (filter.from.empty() || day >= filter.from) && (filter.to.empty() || day <= filter.to);
  });
  // All three tables are built for each request from the same selected events, and one of them is
  // returned.
  if (file == "MainTable.csv") return t.main;
  if (file == "DatasetMetadata.csv") return t.metadata;
  return t.codeStates;
}

}  // namespace research
