/*
 * Checks the export from the reader's end. ReadCsv turns the file into rows keyed by the header's
 * names, and Attempts loads such rows into an in-memory SQLite table called main, then runs the
 * SQL cut out of the README with a child bound to it. The query text is read at run time, so a
 * change to the documented query is what the tests exercise.
 */
#pragma once
// The ProgSnap2 export's main table as a researcher reads it: the CSV read back (RFC 4180, as
// the export writes it) and the server README's attempts query run over it in SQLite, imported
// as the README says.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgSnap2Export.h"

namespace progsnap2 {

using Row = std::map<std::string, std::string>;

// Goes through the text one character at a time, with quoted telling whether commas and line ends
// are content or separators. Only CRLF ends a line; a lone line feed stays in the cell. An empty
// file gives no rows.
inline std::vector<Row> ReadCsv(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::vector<std::vector<std::string>> lines(1);
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted cell stands for one, so "a""b" reads as a"b; a single one
      // closes the quoting.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(cell), cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.back().push_back(cell), cell.clear();
      // The next line is opened at once, which leaves an extra one after the final CRLF for
      // pop_back to remove. The text therefore has to end in CRLF.
      lines.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  lines.pop_back();  // after the last line end
  std::vector<Row> rows;
  for (size_t r = 1; r < lines.size(); ++r) {
    Row row;
    // A short line leaves its last columns out of the row, and cells beyond the header are
    // ignored.
    for (size_t c = 0; c < lines[0].size() && c < lines[r].size(); ++c) row[lines[0][c]] = lines[r][c];
    rows.push_back(row);
  }
  return rows;
}

// The query under "<!-- attempts-query -->" in the server README.
inline std::string ReadmeAttemptsQuery() {
  std::ifstream readme(std::string(ZORVIK_ASSET_DIR) + "/../server/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string doc = text.str();
  const size_t mark = doc.find("<!-- attempts-query -->");
  if (mark == std::string::npos) return "";
  // The 7 skips the fence "```sql" and its line feed; the query runs up to the closing fence.
  const size_t from = doc.find("```sql\n", mark) + 7;
  return doc.substr(from, doc.find("```", from) - from);
}

// The README's attempts query for one child over the main table, row by row.
inline std::vector<std::vector<std::string>> Attempts(const std::vector<Row>& main, const std::string& child) {
  std::vector<std::vector<std::string>> out;
  const std::string query = ReadmeAttemptsQuery();
  EXPECT_FALSE(query.empty()) << "no attempts query in the server README";
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return out;
  const std::vector<std::string>& columns = research::ProgSnap2Columns();
  std::string create = "CREATE TABLE main (", insert = "INSERT INTO main VALUES (";
  // For columns a and b this gives ("a" TEXT, "b" TEXT and (?, ?; the closing parenthesis is added
  // where the statements are used. As TEXT, a value like 007 stays as written.
  for (size_t i = 0; i < columns.size(); ++i) {
    create += (i ? ", \"" : "\"") + columns[i] + "\" TEXT";
    insert += i ? ", ?" : "?";
  }
  EXPECT_EQ(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const Row& r : main) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
    for (size_t i = 0; i < columns.size(); ++i) {
      auto it = r.find(columns[i]);
      // Parameters count from 1. A column absent from the row is stored as empty text, not NULL.
      sqlite3_bind_text(st, static_cast<int>(i + 1), it == r.end() ? "" : it->second.c_str(), -1, SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_stmt* q = nullptr;
  // A query SQLite rejects fails the test with its message and the SQL, and yields no rows.
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &q, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << query;
    sqlite3_close(db);
    return out;
  }
  sqlite3_bind_text(q, sqlite3_bind_parameter_index(q, ":child"), child.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(q); ++c) {
      const unsigned char* v = sqlite3_column_text(q, c);
      // NULL in a result comes back as "", the same as empty text.
      row.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
    }
    out.push_back(row);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return out;
}

}  // namespace progsnap2
