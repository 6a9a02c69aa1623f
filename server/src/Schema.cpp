#include "Schema.h"

#include <algorithm>
#include <array>

namespace research {
namespace {

constexpr std::array kKeyColumns{
    AddedColumn{"usuario", kIdempotencyColumn, FieldKind::Text, ""},
    AddedColumn{"partida", kIdempotencyColumn, FieldKind::Text, ""},
    AddedColumn{"partida_final", kIdempotencyColumn, FieldKind::Text, ""},
    AddedColumn{"estadistica", kIdempotencyColumn, FieldKind::Text, ""},
};

// The teacher's page finds a class's children, their matches and a date range by these.
constexpr std::array kDashboardIndexes{
    AddedIndex{"usuario_class", "usuario", "Centro,ClaseNumero,ClaseLetra"},
    AddedIndex{"partida_IdUsuario1", "partida", "IdUsuario1"},
    AddedIndex{"partida_IdUsuario2", "partida", "IdUsuario2"},
    AddedIndex{"partida_FechaHora", "partida", "FechaHora"},
};

// Apart from kKeyColumns because this table does not exist before step 4, which makes it and then
// adds the column.
constexpr std::array kEventKeyColumn{
    AddedColumn{"evento", kIdempotencyColumn, FieldKind::Text, ""},
};

// Who acted (player 1 or 2), the match, and the board tile an event names. Events stored
// before have none of them (NULL): the export then reads them as it did before.
constexpr std::array kEventActorColumns{
    AddedColumn{"evento", "Jugador", FieldKind::Integer, ""},
    AddedColumn{"evento", "IdPartida", FieldKind::Integer, ""},
    AddedColumn{"evento", "Baldosa", FieldKind::Integer, ""},
};

// The class roster: a teacher's classes, their children (each registered once in usuario, with
// a picture of the set used once in the class), what each child bought, and the keys of the
// changes devices sent, so that a change sent again is applied once.
constexpr std::array<std::string_view, 6> kRosterTables{
    "CREATE TABLE \"roster_class\" (\"id\" {serial}, \"school\" text NOT NULL, "
    "\"class_number\" integer NOT NULL, \"class_letter\" text NOT NULL, \"code\" text NOT NULL, "
    "\"created_at\" text NOT NULL)",
    "CREATE UNIQUE INDEX \"roster_class_code\" ON \"roster_class\" (\"code\")",
    "CREATE TABLE \"roster_child\" (\"id\" {serial}, \"class_id\" integer NOT NULL, "
    "\"nickname\" text NOT NULL, \"age\" integer NOT NULL, \"gender\" integer NOT NULL, "
    "\"picture\" text NOT NULL, \"player\" integer NOT NULL, \"earned\" integer NOT NULL, "
    "\"added_at\" text NOT NULL)",
    "CREATE UNIQUE INDEX \"roster_child_picture\" ON \"roster_child\" (\"class_id\", \"picture\")",
    "CREATE TABLE \"roster_purchase\" (\"child_id\" integer NOT NULL, \"kind\" text NOT NULL, "
    "\"item\" integer NOT NULL, \"price\" integer NOT NULL, "
    "PRIMARY KEY (\"child_id\", \"kind\", \"item\"))",
    "CREATE TABLE \"roster_change\" (\"class_id\" integer NOT NULL, \"change_key\" text NOT NULL, "
    "\"received_at\" text NOT NULL, PRIMARY KEY (\"class_id\", \"change_key\"))",
};

// A new form field goes into its record in Records.cpp and into a step here that adds it, with
// the value the rows already stored get (for example {"estadistica", "Pista", Integer, "0"}).
const std::array kSteps{
    SchemaStep{2, "idempotency keys; player numbers from 100", kKeyColumns, true, true},
    SchemaStep{3, "indexes for the teacher's page", {}, false, false, kDashboardIndexes},
    SchemaStep{4, "the event stream", kEventKeyColumn, false, false, {}, &EventRecord()},
    SchemaStep{5, "the player, match and board tile of each event", kEventActorColumns, false, false},
    SchemaStep{6, "the class roster", {}, false, false, {}, nullptr, kRosterTables},
};

// Tells fields of the first release from later ones, so that FirstFields can leave the later ones
// out.
bool AddedLater(const RecordLayout& record, std::string_view column) {
  for (const SchemaStep& step : kSteps) {
    for (const AddedColumn& c : step.columns) {
      if (c.table == record.table && c.column == column) return true;
    }
  }
  return false;
}

}  // namespace

std::string CreateIndexSql(const AddedIndex& index) {
  // Names come from the fixed table above, never from a request.
  std::string columns;
  std::string_view rest = index.columns;
  // Takes one name per turn: "A,B" becomes "A", "B", each in its own quotes. Without a comma,
  // substr runs to the end and rest becomes empty, which ends the loop.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (!columns.empty()) columns += ", ";
    columns += "\"" + std::string(rest.substr(0, comma)) + "\"";
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return "CREATE INDEX \"" + std::string(index.name) + "\" ON \"" + std::string(index.table) +
         "\" (" + columns + ")";
}

std::string StepStatement(std::string_view statement, std::string_view serial) {
  std::string out(statement);
  for (std::size_t at = out.find(kSerialColumn); at != std::string::npos; at = out.find(kSerialColumn, at)) {
    out.replace(at, kSerialColumn.size(), serial);
    at += serial.size();
  }
  return out;
}

std::span<const SchemaStep> SchemaSteps() { return kSteps; }
// Relies on the highest version standing last in kSteps.
int CurrentSchemaVersion() { return kSteps.empty() ? 1 : kSteps.back().version; }

std::map<std::string_view, std::string_view> LaterFields(const RecordLayout& record) {
  std::map<std::string_view, std::string_view> later;
  for (const SchemaStep& step : kSteps) {
    for (const AddedColumn& c : step.columns) {
      // Bookkeeping columns such as idempotency_key are skipped, since a form does not send them.
      if (c.table == record.table && IsFieldColumn(record, c.column)) later.emplace(c.column, c.fill);
    }
  }
  return later;
}

std::vector<const RecordLayout*> TablesAt(int version) {
  std::vector<const RecordLayout*> tables(AllRecords().begin(), AllRecords().end());
  for (const SchemaStep& step : kSteps) {
    // At version 3 this gives the four records; from version 4 on the event table as well.
    if (step.version <= version && step.newTable) tables.push_back(step.newTable);
  }
  return tables;
}

std::vector<FieldLayout> FirstFields(const RecordLayout& record) {
  std::vector<FieldLayout> fields;
  for (const FieldLayout& f : record.fields) {
    if (!AddedLater(record, f.name)) fields.push_back(f);
  }
  return fields;
}

std::vector<std::string> TableColumns(const RecordLayout& record, int version) {
  std::vector<std::string> names;
  names.emplace_back(record.keyColumn);
  for (const FieldLayout& f : FirstFields(record)) names.emplace_back(f.name);
  names.emplace_back(kReceivedAtColumn);
  for (const SchemaStep& step : kSteps) {
    // Stopping at the first later step is right only because the versions ascend. For partida,
    // version 1 ends with received_at and version 2 adds idempotency_key after it.
    if (step.version > version) break;
    for (const AddedColumn& c : step.columns) {
      if (c.table == record.table) names.emplace_back(c.column);
    }
  }
  return names;
}

bool IsFieldColumn(const RecordLayout& record, std::string_view column) {
  return std::any_of(record.fields.begin(), record.fields.end(),
                     [&](const FieldLayout& f) { return f.name == column; });
}

// Unlike TableColumns this follows the record's order and leaves out bookkeeping. A field added by
// a step comes before received_at here but after it in the table, so queries must name their
// columns.
std::vector<std::string> Columns(const RecordLayout& record) {
  std::vector<std::string> names;
  names.emplace_back(record.keyColumn);
  for (const FieldLayout& f : record.fields) names.emplace_back(f.name);
  names.emplace_back(kReceivedAtColumn);
  return names;
}

}  // namespace research
