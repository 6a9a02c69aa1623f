// Writes the event stream in ProgSnap2's shape, for the tools that read it:
//   DIR/MainTable.csv            one row per event (the required columns, then optional ones)
//   DIR/DatasetMetadata.csv      Property,Value
//   DIR/CodeStates/CodeStates.csv  CodeStateID,Code: every distinct program in the slots
// Each program state is the slots' contents after the event ("flechas=...;numeros=..."), so a
// reader can follow every edit and see the program of every run. The board of each attempt is
// in X-Board, the deal's seed in X-Seed. Events carry no names: SubjectID is the server's
// player number of the child who acted, TeamID the pair of a two-player match.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CsvExport.h"
#include "Storage.h"

namespace research {

// SubjectID of an event whose child is not known.
inline constexpr std::string_view kUnknownSubject = "UNKNOWN";

// The columns of MainTable.csv, in order.
const std::vector<std::string>& ProgSnap2Columns();

// The three tables' texts, of the events `keep` takes: given the event's SubjectID (the child's
// server number, "N1+N2" for a pair, or kUnknownSubject) and its local time as stored
// ("yyyy-MM-ddTHH:mm:ss.mmm").
struct ProgSnap2Tables {
  std::string main, metadata, codeStates;
  std::size_t events = 0, codes = 0;
};
using KeepEvent = std::function<bool(const std::string& subject, const std::string& clientTime)>;
ProgSnap2Tables BuildProgSnap2(Storage& storage, const KeepEvent& keep = {});

// Throws StorageError or std::runtime_error. Files are written beside their names and renamed
// into place. Texts are written as stored (CSV quoting only): this export is for R and Python.
std::vector<ExportedFile> ExportProgSnap2(Storage& storage, const std::filesystem::path& dir);

}  // namespace research
