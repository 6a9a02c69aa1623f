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

constexpr std::array kEventKeyColumn{
    AddedColumn{"evento", kIdempotencyColumn, FieldKind::Text, ""},
};

// A new form field goes into its record in Records.cpp and into a step here that adds it, with
// the value the rows already stored get (for example {"estadistica", "Pista", Integer, "0"}).
const std::array kSteps{
    SchemaStep{2, "idempotency keys; player numbers from 100", kKeyColumns, true, true},
    SchemaStep{3, "the event stream", kEventKeyColumn, false, false, &EventRecord()},
};

bool AddedLater(const RecordLayout& record, std::string_view column) {
  for (const SchemaStep& step : kSteps) {
    for (const AddedColumn& c : step.columns) {
      if (c.table == record.table && c.column == column) return true;
    }
  }
  return false;
}

}  // namespace

std::span<const SchemaStep> SchemaSteps() { return kSteps; }
int CurrentSchemaVersion() { return kSteps.empty() ? 1 : kSteps.back().version; }

std::vector<const RecordLayout*> TablesAt(int version) {
  std::vector<const RecordLayout*> tables(AllRecords().begin(), AllRecords().end());
  for (const SchemaStep& step : kSteps) {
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

std::vector<std::string> Columns(const RecordLayout& record) {
  std::vector<std::string> names;
  names.emplace_back(record.keyColumn);
  for (const FieldLayout& f : record.fields) names.emplace_back(f.name);
  names.emplace_back(kReceivedAtColumn);
  return names;
}

}  // namespace research
