/*
 * Holds the fixed descriptions of the four tables as constant data. Each field array is viewed by
 * a RecordLayout, and the functions at the end hand out references to these layouts, so both live
 * as long as the program. The order of the fields is part of the contract: values are matched to
 * them by position, and SqliteStorage::SetUp refuses a database whose columns are in another
 * order.
 */
#include "Records.h"

#include <array>

namespace research {
namespace {

// Bounds count bytes, not characters: "ñ" takes two in UTF-8, so 200 bytes hold 100 of them.
constexpr std::size_t kShortText = 200;
constexpr std::size_t kRemarksText = 1000;
// Board and program texts grow with the board and the program; a long run stays well below.
constexpr std::size_t kVectorText = 8192;

// The 0 is a filler, as the size bound applies to texts only.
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

const RecordLayout kPlayer{"usuario", "Id", kPlayerFields};
const RecordLayout kMatch{"partida", "Id", kMatchFields};
// The key is called IdFinal because "Id" is already a field here, the number of the match that
// ended.
const RecordLayout kMatchFinal{"partida_final", "IdFinal", kMatchFinalFields};
const RecordLayout kLevel{"estadistica", "Id", kLevelFields};

// SqliteStorage::SetUp creates the tables in this order too.
const std::array<const RecordLayout*, 4> kAll{&kPlayer, &kMatch, &kMatchFinal, &kLevel};

}  // namespace

const RecordLayout& PlayerRecord() { return kPlayer; }
const RecordLayout& MatchRecord() { return kMatch; }
const RecordLayout& MatchFinalRecord() { return kMatchFinal; }
const RecordLayout& LevelRecord() { return kLevel; }
std::span<const RecordLayout* const> AllRecords() { return kAll; }

}  // namespace research
