// The four records the game sends, described once: their table, their form fields in the
// order the game writes them, and each field's type and size bound. Validation, storage and
// export all work from these descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace research {

enum class FieldKind {
  Integer,   // plain decimal, 32-bit signed
  Text,      // UTF-8, no control characters, at most maxBytes bytes
  DateTime,  // "yyyy-MM-dd HH:mm:ss"
};

struct FieldLayout {
  std::string_view name;  // the game's field name, also the column name
  FieldKind kind;
  std::size_t maxBytes;  // texts only
};

struct RecordLayout {
  std::string_view table;
  std::string_view keyColumn;  // the number the server gives out
  std::span<const FieldLayout> fields;
};

// One validated field value, in the order of its RecordLayout's fields.
using Value = std::variant<int32_t, std::string>;
using Values = std::vector<Value>;

// New player: POST /api/usuario.
const RecordLayout& PlayerRecord();
// Match begins: POST /api/partida.
const RecordLayout& MatchRecord();
// Match ends: POST /api/partida/N. Its "Id" field is the match number N.
const RecordLayout& MatchFinalRecord();
// Level played: POST /api/estadistica.
const RecordLayout& LevelRecord();

// Every table, in the order the export writes them.
std::span<const RecordLayout* const> AllRecords();

// Name of the column that holds the time the server received a record.
inline constexpr std::string_view kReceivedAtColumn = "received_at";

}  // namespace research
