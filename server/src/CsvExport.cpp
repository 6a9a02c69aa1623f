/*
 * Turns stored records into CSV text and writes one file for each table. ExportCsv goes through
 * the record layouts, and each row the storage hands it passes through CsvLine and then, cell by
 * cell, through CsvCell. Within a cell the formula guard comes before the quoting, so an added
 * apostrophe ends up inside the quotes.
 */
#include "CsvExport.h"

#include <fstream>
#include <stdexcept>

namespace research {

namespace {

// -5 is an integer and stays a number in the sheet; a lone "-" is empty once the sign is gone, so
// it counts as a formula, as does -5+2.
bool IsPlainInteger(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What a spreadsheet would read as a formula (or as the start of one after a tab or CR).
bool LooksLikeFormula(std::string_view text) {
  if (text.empty() || IsPlainInteger(text)) return false;
  return std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string CsvCell(std::string_view input, CsvStyle style) {
  std::string guarded;
  if (style == CsvStyle::Spreadsheet && LooksLikeFormula(input)) {
    // input now views guarded, which must live until the cell is built. The cell =A1,B1 becomes
    // '=A1,B1 and, for its comma, is then quoted.
    guarded = "'" + std::string(input);
    input = guarded;
  }
  const std::string_view text = input;
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& cells, CsvStyle style) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line.push_back(',');
    line += CsvCell(cells[i], style);
  }
  return line + "\r\n";
}

std::vector<ExportedFile> ExportCsv(Storage& storage, const std::filesystem::path& dir,
                                    CsvStyle style) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());

  std::vector<ExportedFile> files;
  for (const RecordLayout* record : AllRecords()) {
    ExportedFile file;
    file.path = dir / (std::string(record->table) + ".csv");
    const std::filesystem::path temp = file.path.string() + ".part";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot write " + temp.string());
      out << CsvLine(Columns(*record));
      storage.ForEachRow(*record, [&](const std::vector<std::string>& cells) {
        out << CsvLine(cells, style);
        ++file.rows;
      });
      // Buffered bytes may fail only when they are written out, so the flush must come before the
      // check. The block then closes the stream before the rename.
      out.flush();
      if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, file.path, ec);
    if (ec) throw std::runtime_error("cannot rename to " + file.path.string() + ": " + ec.message());
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace research
