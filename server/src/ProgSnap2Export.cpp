/*
 * Turns the stored events into three CSV texts and puts them on disk. BuildProgSnap2 reads the
 * rows through Storage::ForEachRow, drops those `keep` refuses, sorts the rest by session and
 * gives each distinct program text a number that the main table and the code table share.
 * ExportProgSnap2 sets no filter, has all three texts ready before it writes the first file, and
 * passes them one by one to WriteFile. Failures come out as exceptions, so a returned list means
 * that the three files are in place.
 */
#include "ProgSnap2Export.h"

#include <algorithm>
#include <fstream>
#include <map>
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

// The child the event belongs to: in one-player matches player 1 is the game itself.
std::string Subject(const EventRow& e) {
  const std::string& one = e["IdUsuario1"];
  const std::string& two = e["IdUsuario2"];
  // Players "1" and "105" give "105"; "104" and "105" give "104+105", one subject for the pair.
  if (one == "1" || one == "0") return two;
  return one + "+" + two;
}

std::string EditType(const EventRow& e) {
  return e["Tipo"] == "File.Edit" ? e["Detalle"] : std::string();
}

std::string Score(const EventRow& e) {
  // Blank means not scored. At the end of a run, any result but "won" counts as 0.
  if (e["Tipo"] != "X-Run.End") return "";
  return e["Resultado"] == "won" ? "1" : "0";
}

}  // namespace

const std::vector<std::string>& ProgSnap2Columns() {
  static const std::vector<std::string> columns{
      "EventID",      "SubjectID",       "ToolInstances", "CodeStateID",  "EventType",
      "Order",        "ServerTimestamp", "ServerTimezone", "SessionID",   "ClientTimestamp",
      "ClientTimezone", "ProblemID",     "Attempt",       "EditType",     "Score",
      "X-Player1",    "X-Player2",       "X-Device",      "X-Board",      "X-Seed",
      "X-Slot",       "X-Block",         "X-Step",        "X-Outcome",    "X-Reason",
      "X-Detail",
  };
  return columns;
}

ProgSnap2Tables BuildProgSnap2(Storage& storage, const KeepEvent& keep) {
  const std::vector<std::string> names = Columns(EventRecord());
  std::vector<EventRow> events;
  storage.ForEachRow(EventRecord(), [&](const std::vector<std::string>& cells) {
    EventRow e{cells, &names};
    // An empty `keep` takes every event. The row holds its own copy of the cells, because the
    // reader may fill the same vector again for the next row.
    if (!keep || keep(Subject(e), e["FechaHora"])) events.push_back(std::move(e));
  });
  // Sessions in the order their first event arrived; events of a session in their order.
  std::map<std::string, std::size_t> firstSeen;
  // emplace leaves a session already present alone, so the lowest index stays: sessions A, B, A
  // give A 0 and B 1.
  for (std::size_t i = 0; i < events.size(); ++i) firstSeen.emplace(events[i]["Sesion"], i);
  std::stable_sort(events.begin(), events.end(), [&](const EventRow& a, const EventRow& b) {
    const std::size_t sa = firstSeen[a["Sesion"]], sb = firstSeen[b["Sesion"]];
    if (sa != sb) return sa < sb;
    // Compared as numbers, since as text "10" would sort before "9". A cell that does not start
    // with a number makes stoll throw.
    return std::stoll(a["Orden"]) < std::stoll(b["Orden"]);
  });

  std::map<std::string, std::size_t> codeStates;  // program text -> its id
  std::vector<const std::string*> codeOrder;
  std::string main = CsvLine(ProgSnap2Columns(), CsvStyle::Raw);
  for (const EventRow& e : events) {
    const std::string& program = e["Programa"];
    // The size is read before the insertion, so the first program gets 1 and the next new one 2; a
    // program seen before keeps its number.
    auto [it, added] = codeStates.emplace(program, codeStates.size() + 1);
    // A map's keys keep their address while others are added, so these pointers hold. Position i
    // here belongs to id i + 1, which the code table relies on.
    if (added) codeOrder.push_back(&it->first);
    const std::string& level = e["Nivel"];
    // With level "0" the problem and the attempt are left blank, as are a slot of "-1" and a step
    // of "0" below.
    const bool inLevel = level != "0";
    main += CsvLine(
        {
            e["Id"],
            Subject(e),
            "Zorvik " + e["Version"],
            std::to_string(it->second),
            e["Tipo"],
            e["Orden"],
            e[kReceivedAtColumn],
            "+00:00",
            e["Sesion"],
            e["FechaHora"],
            e["ZonaHoraria"],
            inLevel ? level : "",
            inLevel ? e["Intento"] : "",
            EditType(e),
            Score(e),
            e["IdUsuario1"],
            e["IdUsuario2"],
            e["Dispositivo"],
            e["Tablero"],
            e["Semilla"],
            e["Casilla"] == "-1" ? "" : e["Casilla"],
            e["Bloque"],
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
                               CsvLine({"Version", "6"}, CsvStyle::Raw) +
                               CsvLine({"IsEventOrderingConsistent", "true"}, CsvStyle::Raw) +
                               CsvLine({"EventOrderScope", "Restricted"}, CsvStyle::Raw) +
                               CsvLine({"EventOrderScopeColumns", "SessionID"}, CsvStyle::Raw) +
                               CsvLine({"CodeStateRepresentation", "Table"}, CsvStyle::Raw);

  return {std::move(main), metadata, std::move(code), events.size(), codeOrder.size()};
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
