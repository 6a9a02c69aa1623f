#include "research/Records.h"

#include <array>

namespace research {
namespace {

constexpr std::size_t kShortText = kTextMaxBytes;
constexpr std::size_t kRemarksText = kRemarksMaxBytes;
// Board and program texts grow with the board and the program; a long run stays well below.
constexpr std::size_t kVectorText = kVectorMaxBytes;

// The last value is the byte limit of a text; integers and dates carry 0 because they have none.
constexpr FieldLayout Int(std::string_view name) { return {name, FieldKind::Integer, 0}; }
constexpr FieldLayout Text(std::string_view name, std::size_t max = kShortText) {
  return {name, FieldKind::Text, max};
}
constexpr FieldLayout Date(std::string_view name) { return {name, FieldKind::DateTime, 0}; }

constexpr std::array kPlayerFields{
    Text("Publicacion"), Text("Nombre"),  Int("Exp"),     Date("FechaAlta"),
    Text("Centro"),      Int("ClaseNumero"), Text("ClaseLetra"), Int("EdadMeses"),
    Int("Genero"),       Int("NecEsp"),   Int("UsoProg"), Int("UsoDisp"),
    Int("UsoPlat"),      Text("Otros", kRemarksText),
};

constexpr std::array kMatchFields{
    Text("Dispositivo"), Date("FechaHora"),  Int("IdUsuario1"), Int("IdUsuario2"),
    Int("Puntuacion1"),  Int("Puntuacion2"), Int("AnimoPre1"),  Int("AnimoPre2"),
    Int("AnimoPos1"),    Int("AnimoPos2"),   Int("Ganadas1"),   Int("Ganadas2"),
};

// The fields of a match with its Id in front, so a field added to one list usually belongs in the
// other too.
constexpr std::array kMatchFinalFields{
    Int("Id"),           Text("Dispositivo"), Date("FechaHora"),  Int("IdUsuario1"),
    Int("IdUsuario2"),   Int("Puntuacion1"),  Int("Puntuacion2"), Int("AnimoPre1"),
    Int("AnimoPre2"),    Int("AnimoPos1"),    Int("AnimoPos2"),   Int("Ganadas1"),
    Int("Ganadas2"),
};

constexpr std::array kLevelFields{
    Int("IdPartida"),
    Int("Nivel"),
    Date("TiempoInicio"),
    Int("Tiempo1"),
    Int("Tiempo2"),
    Int("PasosProp"),
    Int("PasosDados"),
    Int("PasosOptimo"),
    Text("VectorPosiciones", kVectorText),
    Text("VectorProp", kVectorText),
    Text("VectorEjecutado", kVectorText),
    Text("VectorOptimo", kVectorText),
    Int("Ganador"),
};

// Who, when and where every event happened; what it was is in Tipo and the fields after it.
constexpr std::array kEventFields{
    Text("Sesion"),      Int("Orden"),       Text("Tipo"),       Text("FechaHora"),
    Text("ZonaHoraria"), Text("Dispositivo"), Text("Version"),   Int("IdUsuario1"),
    Int("IdUsuario2"),   Int("Nivel"),       Int("Intento"),     Text("Semilla"),
    Text("Tablero", kVectorText), Text("Programa", kVectorText), Int("Casilla"),
    Text("Bloque"),      Int("Paso"),        Text("Resultado"),  Text("Motivo"),
    Text("Detalle", kRemarksText),
    // Added later, at the end so that older tables gain them as columns: the player (1 or 2)
    // whose child did what the event tells, the match it belongs to, and the board tile an
    // event names (Casilla is always a program slot).
    Int("Jugador"),      Int("IdPartida"),   Int("Baldosa"),
};

const RecordLayout kPlayer{"usuario", "Id", kPlayerPath, kPlayerFields};
const RecordLayout kMatch{"partida", "Id", kMatchPath, kMatchFields};
// The key is called IdFinal because Id is already a field here. The path is only a prefix:
// Outbox::Ruta appends the value of Id to it.
const RecordLayout kMatchFinal{"partida_final", "IdFinal", kMatchFinalPrefix, kMatchFinalFields};
const RecordLayout kLevel{"estadistica", "Id", kLevelPath, kLevelFields};

const RecordLayout kEvent{"evento", "Id", kEventsPath, kEventFields};

// The event layout is left out, so code that walks this list must ask for EventRecord()
// separately. The size is written out: a fifth entry needs it raised, and a removed one would
// leave a null pointer at the end.
const std::array<const RecordLayout*, 4> kAll{&kPlayer, &kMatch, &kMatchFinal, &kLevel};

constexpr std::array<std::string_view, 30> kClassPictures{
    "cat",    "dog",      "fox",     "frog",   "owl",   "fish",   "turtle", "rabbit",
    "bear",   "pig",      "lion",    "penguin", "duck", "snail",  "butterfly", "ladybug",
    "bee",    "mouse",    "whale",   "chick",  "sun",   "moon",   "star",   "apple",
    "house",  "boat",     "car",     "rocket", "balloon", "flower",
};

}  // namespace

std::span<const std::string_view> ClassPictures() { return kClassPictures; }
bool IsClassPicture(std::string_view picture) {
  for (std::string_view p : kClassPictures) {
    if (p == picture) return true;
  }
  return false;
}

// The ids Outbox makes, sixteen hex digits, a dot and a counter, use only characters accepted
// here.
bool IsIdempotencyKey(std::string_view key) {
  if (key.empty() || key.size() > kIdempotencyKeyMaxBytes) return false;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string FitText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The text is longer than maxBytes here, so text[end] is a valid read. With "añb" (bytes 61 C3
  // B1 62) and a limit of 2, end steps back from B1 to C3 and the result is "a", one byte under
  // the limit.
  std::size_t end = maxBytes;
  // Back over continuation bytes (10xxxxxx) to the first byte of the character cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

const RecordLayout& PlayerRecord() { return kPlayer; }
const RecordLayout& MatchRecord() { return kMatch; }
const RecordLayout& MatchFinalRecord() { return kMatchFinal; }
const RecordLayout& LevelRecord() { return kLevel; }
const RecordLayout& EventRecord() { return kEvent; }
std::span<const RecordLayout* const> AllRecords() { return kAll; }

}  // namespace research
