#include "ProgSnap2Export.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <stdexcept>

namespace research {
namespace {

// The event table's columns by name (Columns(EventRecord()): Id, the fields, received_at).
struct EventRow {
  std::vector<std::string> cells;
  // One list shared by the rows of a build. It must outlive them and match cells in order and
  // length, since operator[] uses a name's position as the cell's index.
  const std::vector<std::string>* names = nullptr;
  const std::string& operator[](std::string_view name) const {
    for (std::size_t i = 0; i < names->size(); ++i) {
      if ((*names)[i] == name) return cells[i];
    }
    throw std::runtime_error("no column " + std::string(name));
  }
};

// The text goes to a .part file in the same directory and gets the final name only when complete,
// so a failed write leaves an earlier file of that name as it was.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temp = path.string() + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temp.string());
    out << text;
    // Buffered bytes can fail as late as here, so the flush comes before the second check. The
    // block then closes the stream before the rename, which some systems refuse for an open file.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) throw std::runtime_error("cannot rename to " + path.string() + ": " + ec.message());
}

bool Digits(std::string_view s, std::size_t from, std::size_t count) {
  if (from + count > s.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

int Number(std::string_view s, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// "yyyy-MM-ddTHH:mm:ss" (or with a space for the T) naming a real date and time, then an
// optional fraction of 1 to 6 digits: the same with 'T' and a fraction (".000" when there was
// none), and what follows it in `rest`; nullopt for anything else.
std::optional<std::string> DateAndTime(std::string_view t, std::string_view& rest) {
  if (t.size() < 19 || !Digits(t, 0, 4) || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
      !Digits(t, 8, 2) || (t[10] != 'T' && t[10] != ' ') || !Digits(t, 11, 2) || t[13] != ':' ||
      !Digits(t, 14, 2) || t[16] != ':' || !Digits(t, 17, 2)) {
    return std::nullopt;
  }
  const int year = Number(t, 0, 4), month = Number(t, 5, 2), day = Number(t, 8, 2);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || Number(t, 11, 2) > 23 || Number(t, 14, 2) > 59 ||
      Number(t, 17, 2) > 59) {
    return std::nullopt;
  }
  std::string out(t.substr(0, 19));
  out[10] = 'T';
  std::size_t end = 19;
  if (end < t.size() && t[end] == '.') {
    std::size_t digits = 0;
    while (end + 1 + digits < t.size() && Digits(t, end + 1 + digits, 1)) ++digits;
    if (digits == 0 || digits > 6) return std::nullopt;
    out += t.substr(end, digits + 1);
    end += digits + 1;
  } else {
    out += ".000";
  }
  rest = t.substr(end);
  return out;
}

bool IsOffset(std::string_view z) {
  return z.size() == 6 && (z[0] == '+' || z[0] == '-') && Digits(z, 1, 2) && z[3] == ':' &&
         Digits(z, 4, 2) && Number(z, 1, 2) < 24 && Number(z, 4, 2) < 60;
}

// When the server received the event, in UTC: "yyyy-MM-ddTHH:mm:ss.fff+00:00". Rows of
// earlier releases were stored without a fraction.
std::string ServerTime(const std::string& receivedAt) {
  std::string_view rest;
  const std::optional<std::string> t = DateAndTime(receivedAt, rest);
  if (!t || !(rest.empty() || rest == "Z" || rest == "+00:00")) return "";
  return *t + "+00:00";
}

// The device's local time with its offset from UTC, "yyyy-MM-ddTHH:mm:ss.mmm+hh:mm"; without
// the offset when the device sent none it could tell.
std::string ClientTime(const std::string& local, const std::string& zone) {
  std::string_view rest;
  const std::optional<std::string> t = DateAndTime(local, rest);
  if (!t || !rest.empty()) return "";
  return IsOffset(zone) ? *t + zone : *t;
}

// A program's slots, family by family: "flechas=a,b;numeros=0,2" gives {flechas: [a, b], ...}.
std::map<std::string, std::vector<std::string>, std::less<>> Slots(std::string_view program) {
  std::map<std::string, std::vector<std::string>, std::less<>> out;
  while (!program.empty()) {
    const std::size_t semi = program.find(';');
    const std::string_view part = program.substr(0, semi);
    program = semi == std::string_view::npos ? std::string_view() : program.substr(semi + 1);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::vector<std::string>& values = out[std::string(part.substr(0, eq))];
    std::string_view list = part.substr(eq + 1);
    while (true) {
      const std::size_t comma = list.find(',');
      values.emplace_back(list.substr(0, comma));
      if (comma == std::string_view::npos) break;
      list = list.substr(comma + 1);
    }
  }
  return out;
}

std::string Family(const std::string& block) { return block.substr(0, block.find('=')); }

bool IsAmong(std::string_view value, std::initializer_list<std::string_view> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// What is worked out for one event from the events around it.
struct Derived {
  std::string subject, team, project, block, slot, tile, executionResult, runScore;
};

// The player numbers that stand for no child: 0 is "not registered", 1 the game itself.
bool NoChild(const std::string& number) { return number.empty() || number == "0" || number == "1"; }

// SubjectID: the child who did what the event tells, as its player (Jugador, 1 or 2) names
// it. An event no child did by itself (Jugador 0), and every event stored before Jugador was
// kept, belongs to the one child of a one-player game (player 2; player 1 is the game) or to
// the pair of a two-player match, its TeamID. UNKNOWN where that child's number is not known.
std::string Subject(const EventRow& e) {
  const std::string& one = e["IdUsuario1"];
  const std::string& two = e["IdUsuario2"];
  const bool pair = !NoChild(one);
  const std::string& player = e["Jugador"];
  std::string subject;
  if (player == "1") {
    subject = pair ? one : "";
  } else if (player == "2" || !pair) {
    subject = two;
  } else {
    subject = one + "+" + two;
  }
  return subject.empty() || subject == "0" ? std::string(kUnknownSubject) : subject;
}

std::string Team(const EventRow& e) {
  const std::string& one = e["IdUsuario1"];
  return NoChild(one) ? "" : one + "+" + e["IdUsuario2"];
}

std::string EditType(const EventRow& e) {
  if (e["Tipo"] != "File.Edit") return "";
  const std::string& detail = e["Detalle"];
  return IsAmong(detail, {"Insert", "Delete", "Replace", "Move", "Paste", "Undo", "Redo",
                          "Refactor", "Reset", "GenericEdit"})
             ? detail
             : "GenericEdit";
}

std::string Score(const std::string& result) { return result == "won" ? "1" : "0"; }

// How a run ended, as the end of the run (X-Run.End) tells: the program ran to its end or
// reached the goal (Success), the red ant stopped it (Error); a run without an end was
// interrupted (Timeout): the level was left during the run or the game ended.
std::string ExecutionResult(const EventRow* end) {
  if (end == nullptr) return "Timeout";
  return (*end)["Motivo"] == "red ant" ? "Error" : "Success";
}

// What each event takes from the others: the end of its run, the match of its attempt, the
// block a Delete of an earlier release took out. `events` are in session order.
std::vector<Derived> Derive(const std::vector<EventRow>& events) {
  std::vector<Derived> out(events.size());
  auto attemptOf = [](const EventRow& e) { return e["Sesion"] + "\n" + e["Nivel"] + "\n" + e["Intento"]; };
  std::map<std::string, std::string> matchOf;  // attempt -> its match number
  for (const EventRow& e : events) {
    const std::string& match = e["IdPartida"];
    if (!match.empty() && match != "0") matchOf[attemptOf(e)] = match;
  }
  std::map<std::string, std::size_t> openRun;  // session -> its Run.Program waiting for an end
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventRow& e = events[i];
    Derived& d = out[i];
    const bool old = e["Jugador"].empty();  // stored before the player and tile were kept
    d.subject = Subject(e);
    d.team = Team(e);
    d.block = e["Bloque"];
    const std::string& type = e["Tipo"];
    const std::string& casilla = e["Casilla"];
    // Events of earlier releases gave a run's step the board tile in Casilla.
    const bool tileInCasilla = old && type == "X-Run.Step";
    d.slot = casilla == "-1" || tileInCasilla ? "" : casilla;
    d.tile = tileInCasilla ? (casilla == "-1" ? "" : casilla) : e["Baldosa"] == "-1" ? "" : e["Baldosa"];
    if (type == "Project.Open" || type == "Project.Close") {
      const auto m = matchOf.find(attemptOf(e));
      d.project = (m != matchOf.end() ? "M" + m->second : "S" + e["Sesion"]) + "-L" + e["Nivel"];
    }
    if (old && type == "File.Edit" && e["Detalle"] == "Delete" && i > 0 &&
        attemptOf(events[i - 1]) == attemptOf(e) && !casilla.empty() && casilla != "-1") {
      // Those named the emptied slot; the program before the edit tells what was in it.
      const auto before = Slots(events[i - 1]["Programa"]);
      const auto family = before.find(Family(d.block));
      const std::size_t slot = std::stoul(casilla);
      if (family != before.end() && slot < family->second.size()) {
        d.block = family->first + "=" + family->second[slot];
      }
    }
    const std::string& session = e["Sesion"];
    if (type == "Run.Program") {
      d.executionResult = ExecutionResult(nullptr);
      openRun[session] = i;
    } else if (type == "X-Run.End") {
      const auto run = openRun.find(session);
      if (run != openRun.end() && attemptOf(events[run->second]) == attemptOf(e)) {
        out[run->second].executionResult = ExecutionResult(&e);
        out[run->second].runScore = Score(e["Resultado"]);
        openRun.erase(run);
      }
    } else if (IsAmong(type, {"Project.Open", "Project.Close", "X-Level.TryAgain", "Session.End"})) {
      openRun.erase(session);
    }
  }
  return out;
}

}  // namespace

const std::vector<std::string>& ProgSnap2Columns() {
  static const std::vector<std::string> columns{
      "EventID",      "SubjectID",        "ToolInstances",   "CodeStateID",    "EventType",
      "Order",        "ServerTimestamp",  "ServerTimezone",  "SessionID",      "ClientTimestamp",
      "ClientTimezone", "ProblemID",      "Attempt",         "EditType",       "Score",
      "TeamID",       "ProjectID",        "CodeStateSection", "ExecutionResult",
      "X-Player1",    "X-Player2",        "X-Match",         "X-Device",       "X-Board",
      "X-Seed",       "X-Slot",           "X-Tile",          "X-Block",        "X-Step",
      "X-Outcome",    "X-Reason",         "X-Detail",
  };
  return columns;
}

ProgSnap2Tables BuildProgSnap2(Storage& storage, const KeepEvent& keep) {
  const std::vector<std::string> names = Columns(EventRecord());
  std::vector<EventRow> events;
  storage.ForEachRow(EventRecord(), [&](const std::vector<std::string>& cells) {
    events.push_back(EventRow{cells, &names});
  });
  // Sessions in the order their first event arrived; events of a session in their order.
  std::map<std::string, std::size_t> firstSeen;
  for (std::size_t i = 0; i < events.size(); ++i) firstSeen.emplace(events[i]["Sesion"], i);
  std::stable_sort(events.begin(), events.end(), [&](const EventRow& a, const EventRow& b) {
    const std::size_t sa = firstSeen[a["Sesion"]], sb = firstSeen[b["Sesion"]];
    if (sa != sb) return sa < sb;
    return std::stoll(a["Orden"]) < std::stoll(b["Orden"]);
  });
  // Worked out from all events, before any is left out: a run's end may be another's.
  const std::vector<Derived> derived = Derive(events);

  std::map<std::string, std::size_t> codeStates;  // program text -> its id
  std::vector<const std::string*> codeOrder;
  std::string main = CsvLine(ProgSnap2Columns(), CsvStyle::Raw);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventRow& e = events[i];
    const Derived& d = derived[i];
    if (keep && !keep(d.subject, e["FechaHora"])) continue;
    ++kept;
    const std::string& program = e["Programa"];
    auto [it, added] = codeStates.emplace(program, codeStates.size() + 1);
    if (added) codeOrder.push_back(&it->first);
    const std::string& type = e["Tipo"];
    const std::string& level = e["Nivel"];
    const bool inLevel = level != "0";
    const std::string editType = EditType(e);
    main += CsvLine(
        {
            e["Id"],
            d.subject,
            "Zorvik " + e["Version"],
            std::to_string(it->second),
            type,
            e["Orden"],
            ServerTime(e[kReceivedAtColumn]),
            "+00:00",
            e["Sesion"],
            ClientTime(e["FechaHora"], e["ZonaHoraria"]),
            e["ZonaHoraria"],
            inLevel ? level : "",
            inLevel ? e["Intento"] : "",
            editType,
            type == "X-Run.End" ? Score(e["Resultado"]) : d.runScore,
            d.team,
            d.project,
            editType.empty() ? "" : Family(d.block).empty() ? "program" : Family(d.block),
            d.executionResult,
            e["IdUsuario1"],
            e["IdUsuario2"],
            e["IdPartida"],
            e["Dispositivo"],
            e["Tablero"],
            e["Semilla"],
            d.slot,
            d.tile,
            d.block,
            e["Paso"] == "0" ? "" : e["Paso"],
            e["Resultado"],
            e["Motivo"],
            e["Detalle"],
        },
        CsvStyle::Raw);
  }
  std::string code = CsvLine({"CodeStateID", "Code"}, CsvStyle::Raw);
  for (std::size_t i = 0; i < codeOrder.size(); ++i) {
    code += CsvLine({std::to_string(i + 1), *codeOrder[i]}, CsvStyle::Raw);
  }
  const std::string metadata = CsvLine({"Property", "Value"}, CsvStyle::Raw) +
                               CsvLine({"Version", "1.0"}, CsvStyle::Raw) +
                               CsvLine({"IsEventOrderingConsistent", "true"}, CsvStyle::Raw) +
                               CsvLine({"EventOrderScope", "Restricted"}, CsvStyle::Raw) +
                               CsvLine({"EventOrderScopeColumns", "SessionID"}, CsvStyle::Raw) +
                               CsvLine({"CodeStateRepresentation", "Table"}, CsvStyle::Raw);

  return {std::move(main), metadata, std::move(code), kept, codeOrder.size()};
}

std::vector<ExportedFile> ExportProgSnap2(Storage& storage, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir / "CodeStates", ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  const ProgSnap2Tables t = BuildProgSnap2(storage);
  std::vector<ExportedFile> files;
  WriteFile(dir / "CodeStates" / "CodeStates.csv", t.codeStates);
  files.push_back({dir / "CodeStates" / "CodeStates.csv", t.codes});
  WriteFile(dir / "DatasetMetadata.csv", t.metadata);
  // The number of property rows without the header; it has to change together with the rows in
  // BuildProgSnap2.
  files.push_back({dir / "DatasetMetadata.csv", 5});
  // The main table last: a reader that finds it finds the code states it names.
  WriteFile(dir / "MainTable.csv", t.main);
  files.push_back({dir / "MainTable.csv", t.events});
  return files;
}

}  // namespace research
