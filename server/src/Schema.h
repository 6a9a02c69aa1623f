// The tables' layout through the server's releases: version 1 is the first release's tables,
// and every later version is one step that adds columns (and what goes with them). A database
// is brought forward step by step when the server opens it; its rows stay as they are.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "research/Records.h"

namespace research {

// The column where a record's Idempotency-Key is kept (NULL for records sent without one).
inline constexpr std::string_view kIdempotencyColumn = "idempotency_key";

struct AddedColumn {
  std::string_view table;
  std::string_view column;
  FieldKind kind;
  // Value for the rows already stored; empty: the column may hold NULL (no value).
  std::string_view fill;
};

// An index a step adds, to answer the teacher's page quickly.
struct AddedIndex {
  std::string_view name;
  std::string_view table;
  std::string_view columns;  // column names, comma-separated
};

// The CREATE INDEX statement of an index, the same for SQLite and PostgreSQL.
std::string CreateIndexSql(const AddedIndex& index);

struct SchemaStep {
  int version;                          // the version the step leads to
  std::string_view what;                // for the log
  std::span<const AddedColumn> columns;  // added at the end of their tables
  bool uniqueKeys;                      // a unique index on each table's kIdempotencyColumn
  bool reservePlayerNumbers;            // usuario numbers continue at kFirstPlayerNumber at least
  std::span<const AddedIndex> indexes = {};  // created after the columns
  // A table the step makes (its number column, the fields no later step adds, the time
  // received, then the step's columns for it, with a unique index on its kIdempotencyColumn);
  // null for none.
  const RecordLayout* newTable = nullptr;
  // Statements of tables that are not records (the class roster), the same for both stores
  // but for kSerialColumn, which each store writes as its own counting number column.
  std::span<const std::string_view> statements = {};
};

// In a step's statements: the number column's type, counted by the store itself.
inline constexpr std::string_view kSerialColumn = "{serial}";
// A step's statement with kSerialColumn replaced by `serial`.
std::string StepStatement(std::string_view statement, std::string_view serial);

// Steps after version 1, in order; the last one's version is the current one.
std::span<const SchemaStep> SchemaSteps();
int CurrentSchemaVersion();

// The tables a database of that version holds: the four records, then those steps made.
std::vector<const RecordLayout*> TablesAt(int version);

// A table's columns, in table order, in a given version.
std::vector<std::string> TableColumns(const RecordLayout& record, int version);
// Whether the column is one of the record's form fields (else: number, time, or bookkeeping).
bool IsFieldColumn(const RecordLayout& record, std::string_view column);
// The form fields already in version 1's tables, in order.
std::vector<FieldLayout> FirstFields(const RecordLayout& record);
// The fields added to a record by a step, with the value the step gives rows without them: a
// form of a game of an earlier release lacks them and takes that value.
std::map<std::string_view, std::string_view> LaterFields(const RecordLayout& record);

}  // namespace research
