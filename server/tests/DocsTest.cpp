// The documents researchers and administrators read stay true to what the server does: the
// codebook names every column the exports write, the README every schema step.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "CsvExport.h"
#include "ProgSnap2Export.h"
#include "Schema.h"
#include "SqliteStorage.h"
#include "TestSupport.h"

namespace research {
namespace {

// Three levels up from the fixtures directory, so that docs/ and server/README.md can be reached
// from here.
const std::filesystem::path kRepository = std::filesystem::path(ZORVIK_SERVER_FIXTURES) / ".." / ".." / "..";

// A file that cannot be opened gives an empty string, not an error. The tests notice it later, as
// a missing codebook section, an empty header or a missing marker.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The codebook's tables: for each "### FILE" heading, the columns its rows name.
std::map<std::string, std::set<std::string>> CodebookColumns() {
  std::map<std::string, std::set<std::string>> out;
  std::istringstream lines(Slurp(kRepository / "docs" / "CODEBOOK.md"));
  std::string file;
  // The heading pattern must match the whole line, and its trailing \s* lets a carriage return
  // through. The row pattern needs a first cell in backticks, so a table's title and separator
  // rows add no column.
  const std::regex heading(R"(^### (\S+)\s*$)"), row(R"(^\| `([^`]+)` \|)");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, heading)) {
      // Only the file name is kept, because the test looks sections up by file name: a heading
      // "### csv/a.csv" is stored as "a.csv".
      file = std::filesystem::path(m[1].str()).filename().string();
    } else if (line.starts_with("## ")) {
      // A higher-level heading ends the section, so later tables are not credited to the last
      // file. "### " does not start with "## ", as its third character is "#".
      file.clear();
    } else if (!file.empty() && std::regex_search(line, m, row)) {
      out[file].insert(m[1].str());
    }
  }
  return out;
}

std::vector<std::string> HeaderOf(const std::filesystem::path& csv) {
  std::istringstream in(Slurp(csv));
  std::string line;
  std::getline(in, line);
  // getline removes only the newline; a carriage return left behind would become part of the last
  // column's name.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> cells;
  std::istringstream row(line);
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  return cells;
}

TEST(Docs, TheCodebookDescribesEveryColumnTheExportsWrite) {
  testing::ScratchDir dir;
  SqliteStorage storage((dir.path() / "research.db").string());
  // The database is new and holds no rows, so the check rests on the header line alone.
  std::vector<ExportedFile> files = ExportCsv(storage, dir.path() / "csv", CsvStyle::Raw);
  const std::vector<ExportedFile> events = ExportProgSnap2(storage, dir.path() / "progsnap2");
  files.insert(files.end(), events.begin(), events.end());
  // An export that gains or loses a file fails here until this count is changed.
  ASSERT_EQ(files.size(), 7u);

  const auto documented = CodebookColumns();
  for (const ExportedFile& file : files) {
    const std::string name = file.path.filename().string();
    SCOPED_TRACE(name);
    // Must stop the test on failure, since at(name) below would throw for a file with no section.
    // A section without rows counts as missing too.
    ASSERT_TRUE(documented.count(name)) << "docs/CODEBOOK.md has no section ### " << name;
    const std::vector<std::string> header = HeaderOf(file.path);
    ASSERT_FALSE(header.empty());
    for (const std::string& column : header) {
      EXPECT_TRUE(documented.at(name).count(column)) << "column " << column << " is not in the codebook";
    }
    for (const std::string& column : documented.at(name)) {
      EXPECT_NE(std::find(header.begin(), header.end(), column), header.end())
          << "the codebook describes " << column << ", which the export does not write";
    }
  }
}

TEST(Docs, TheServerReadmeListsEverySchemaStep) {
  const std::string readme = Slurp(kRepository / "server" / "README.md");
  const std::size_t at = readme.find("<!-- schema-steps -->");
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(readme.substr(at));
  std::set<int> listed;
  std::string line;
  // Has to be skipped before the loop, which ends at the first line not starting with "|". The
  // table must therefore begin right under the marker, with no blank line between.
  std::getline(lines, line);  // the marker
  const std::regex row(R"(^\| (\d+) \|)");
  std::smatch m;
  while (std::getline(lines, line) && line.starts_with("|")) {
    // A row "| 3 | ..." adds 3; title and separator rows have no number and are passed over.
    if (std::regex_search(line, m, row)) listed.insert(std::stoi(m[1].str()));
  }
  // Comparing sets ignores the order of the rows and any repeats, but a step missing on either
  // side fails.
  std::set<int> steps;
  for (const SchemaStep& step : SchemaSteps()) steps.insert(step.version);
  EXPECT_EQ(listed, steps) << "server/README.md's table of schema steps and src/Schema.cpp disagree";
}

}  // namespace
}  // namespace research
