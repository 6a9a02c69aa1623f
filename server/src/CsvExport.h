// Writes every table as a CSV file for spreadsheets and R: UTF-8, a header row with the
// game's field names, RFC 4180 quoting, CRLF line ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Storage.h"

namespace research {

// One CSV cell: quoted when it holds a comma, a quote, a line break or edge spaces.
std::string CsvCell(std::string_view text);
std::string CsvLine(const std::vector<std::string>& cells);

struct ExportedFile {
  std::filesystem::path path;
  std::size_t rows = 0;
};

// Writes <table>.csv for every table into dir (created when missing). Each file is written
// beside its final name and renamed into place, so a reader never sees half a file.
// Throws StorageError or std::runtime_error.
std::vector<ExportedFile> ExportCsv(Storage& storage, const std::filesystem::path& dir);

}  // namespace research
