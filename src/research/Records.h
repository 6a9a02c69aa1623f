// The four research records, described once for the game that sends them and the research
// server that keeps them: their paths, their form fields in the order they go on the wire, each
// field's kind and size bound, and the one way a text too long for its bound is cut.
// Standard library only: the game's uploads and the server both build from this header.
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
  Text,      // UTF-8, no control characters, at most maxBytes bytes (longer ones are cut, FitText)
  DateTime,  // "yyyy-MM-dd HH:mm:ss"
};

struct FieldLayout {
  std::string_view name;  // the game's field name, also the column name
  FieldKind kind;
  std::size_t maxBytes;  // texts only
};

struct RecordLayout {
  std::string_view table;      // also the "record" word of the server's reply
  std::string_view keyColumn;  // the number the server gives out
  std::string_view path;       // where the game posts it; for the match end, the path's start
  std::span<const FieldLayout> fields;  // in the order the game writes them
};

// Size bounds of the texts, in bytes of UTF-8.
inline constexpr std::size_t kTextMaxBytes = 200;     // names, school, class, device
inline constexpr std::size_t kRemarksMaxBytes = 1000;  // "Otros"
inline constexpr std::size_t kVectorMaxBytes = 8192;   // board and program texts

// Paths of the research server.
inline constexpr std::string_view kPlayerPath = "/api/usuario";
inline constexpr std::string_view kPlayerLookupPrefix = "/api/usuario/";  // + the number
inline constexpr std::string_view kMatchPath = "/api/partida";
inline constexpr std::string_view kMatchFinalPrefix = "/api/partida/";  // + the match number
inline constexpr std::string_view kLevelPath = "/api/estadistica";
// The detailed event stream, for servers that say they take it (their capabilities name it).
inline constexpr std::string_view kEventsPath = "/api/eventos";
inline constexpr std::string_view kCapabilitiesPath = "/api/capabilities";
// The class roster for a device that joined a class: GET the class, POST what changed. The
// class code goes in the header, never in the address.
inline constexpr std::string_view kClassPath = "/api/clase";
inline constexpr std::string_view kClassCodeHeader = "X-Zorvik-Class";
// A change post holds form fields of this name, each the form of one change:
// player=N&points=P (points earned) or player=N&kind=K&item=I&price=P (a purchase).
inline constexpr std::string_view kChangeField = "change";
// The word a server's capabilities reply holds, in quotes, when it takes the event stream.
inline constexpr std::string_view kEventsCapability = "eventos";
// One event post holds form fields of this name, each the form of one event (EventRecord).
inline constexpr std::string_view kEventField = "evento";
inline constexpr std::size_t kMaxEventsPerPost = 32;

// Every record may carry a key of its own in this header; the server stores a record once per
// key and answers a repeat with the first answer. A server that does not know it ignores it.
inline constexpr std::string_view kIdempotencyHeader = "Idempotency-Key";
inline constexpr std::size_t kIdempotencyKeyMaxBytes = 128;
// 1 to 128 characters, each a letter, a digit, '-', '_', '.' or ':'.
bool IsIdempotencyKey(std::string_view key);

// Player numbers below this are never given to a child: 0 means "not registered" and 1 is the
// game itself as player 1 in one-player matches; the rest is kept free for the game's own use.
inline constexpr int32_t kFirstPlayerNumber = 100;

// The longest start of `text` that fits in maxBytes without cutting a UTF-8 character in two.
// The game cuts what it sends with this, and the server what it receives.
std::string FitText(std::string_view text, std::size_t maxBytes);

// The class roster's pictures: a child finds herself by one of them, each used once in a
// class. The picture "fox" is the drawing assets/pic_fox.svg. A class holds at most as many
// children as there are pictures.
std::span<const std::string_view> ClassPictures();
bool IsClassPicture(std::string_view picture);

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

// One event of the detailed stream: one row of its table, many of them in one
// POST /api/eventos. Not one of AllRecords: a server of the first releases knows nothing of it.
const RecordLayout& EventRecord();

// Every table of the four records, in the order the export writes them.
std::span<const RecordLayout* const> AllRecords();

// Name of the column that holds the time the server received a record.
inline constexpr std::string_view kReceivedAtColumn = "received_at";

}  // namespace research
