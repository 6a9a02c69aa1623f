// Writes the event stream in ProgSnap2's shape, for the tools that read it:
//   DIR/MainTable.csv            one row per event (the required columns, then optional ones)
//   DIR/DatasetMetadata.csv      Property,Value
//   DIR/CodeStates/CodeStates.csv  CodeStateID,Code: every distinct program in the slots
// Each program state is the slots' contents after the event ("flechas=...;numeros=..."), so a
// reader can follow every edit and see the program of every run. The board of each attempt is
// in X-Board, the deal's seed in X-Seed. Events carry no names: SubjectID is the server's
// player number of the child.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CsvExport.h"
#include "Storage.h"

namespace research {

// The columns of MainTable.csv, in order.
const std::vector<std::string>& ProgSnap2Columns();

// Throws StorageError or std::runtime_error. Files are written beside their names and renamed
// into place. Texts are written as stored (CSV quoting only): this export is for R and Python.
std::vector<ExportedFile> ExportProgSnap2(Storage& storage, const std::filesystem::path& dir);

}  // namespace research
