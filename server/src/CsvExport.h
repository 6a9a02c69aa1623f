// Writes every table as a CSV file for spreadsheets and R: UTF-8, a header row with the
// game's field names, RFC 4180 quoting, CRLF line ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Storage.h"

namespace research {

// How cells are written: for spreadsheets (the default) a text that a spreadsheet would take
// for a formula (it begins with = + - @, a tab or a carriage return, and is not a plain
// integer) gets a leading apostrophe, so it shows as text; Raw writes every text exactly, for R.
enum class CsvStyle { Spreadsheet, Raw };

// One CSV cell: quoted when it holds a comma, a quote, a line break or edge spaces.
std::string CsvCell(std::string_view text, CsvStyle style = CsvStyle::Spreadsheet);
std::string CsvLine(const std::vector<std::string>& cells, CsvStyle style = CsvStyle::Spreadsheet);

struct ExportedFile {
  std::filesystem::path path;
  std::size_t rows = 0;
};

// Writes <table>.csv for every table into dir (created when missing). Each file is written
// beside its final name and renamed into place, so a reader never sees half a file.
// Throws StorageError or std::runtime_error.
std::vector<ExportedFile> ExportCsv(Storage& storage, const std::filesystem::path& dir,
                                    CsvStyle style = CsvStyle::Spreadsheet);

}  // namespace research
