#pragma once
// The device roster file's record, described once: its members (names, kinds, the shape of a new
// record), the limits that every reader and writer of the file keeps, and how the record is read
// from the file's bytes and written to them. The game, the roster tool, the fuzz targets, the
// benchmarks and the tests all build on this description.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Nrbf.h"

// A purchase grid: [item][roster slot].
using GridGameData = std::vector<std::vector<int32_t>>;

// The roster file record. A new record has the values its description gives (kMiembrosGameData).
struct GameData {
  GameData();
  int32_t numeroUsuarios;
  std::vector<int32_t> vectorDataScoresMasivo;
  std::vector<int32_t> vectorDataIdsMasivo;
  std::vector<int32_t> vectorDataGeneroMasivo;
  std::vector<int32_t> vectorDataEdadMasivo;
  std::vector<std::string> vectorDataNamesMasivo;
  GridGameData tiendaDataColours;
  GridGameData tiendaDataSize;
  GridGameData tiendaDataAccesories;

  static GridGameData Grid(int items, int slots) {
    return GridGameData(static_cast<size_t>(items), std::vector<int32_t>(static_cast<size_t>(slots), 0));
  }
  bool operator==(const GameData&) const = default;
};

enum class TipoMiembro { kEntero, kEnteros, kTextos, kGrid };

// One member of the record: its name in the file, where it lives in GameData, and its shape in a
// new record, which is also the least the game's screens index (6 roster slots; the items of each
// grid). The kind follows from the field.
struct MiembroGameData {
  using Campo = std::variant<int32_t GameData::*, std::vector<int32_t> GameData::*,
                             std::vector<std::string> GameData::*, GridGameData GameData::*>;
  std::string_view nombre;
  Campo campo;
  int32_t entradas;  // entries of an array, items (rows) of a grid; 0 for the integer

  TipoMiembro Tipo() const { return static_cast<TipoMiembro>(campo.index()); }
};

inline constexpr int32_t kSlotsGameData = 6;  // roster slots: the columns of every grid
inline constexpr std::string_view kNombreVacioGameData = "Me";
inline constexpr std::string_view kClaseGameData = "Parametros+GameData";
inline constexpr std::string_view kLibreriaGameData =
    "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// The members in the order the file holds them.
inline constexpr std::array<MiembroGameData, 9> kMiembrosGameData{{
    {"numeroUsuarios", &GameData::numeroUsuarios, 0},
    {"vectorDataScoresMasivo", &GameData::vectorDataScoresMasivo, kSlotsGameData},
    {"vectorDataIdsMasivo", &GameData::vectorDataIdsMasivo, kSlotsGameData},
    {"vectorDataGeneroMasivo", &GameData::vectorDataGeneroMasivo, kSlotsGameData},
    {"vectorDataEdadMasivo", &GameData::vectorDataEdadMasivo, kSlotsGameData},
    {"vectorDataNamesMasivo", &GameData::vectorDataNamesMasivo, kSlotsGameData},
    {"tiendaDataColours", &GameData::tiendaDataColours, 5},
    {"tiendaDataSize", &GameData::tiendaDataSize, 5},
    {"tiendaDataAccesories", &GameData::tiendaDataAccesories, 10},
}};

// The one set of limits of the roster file, for the game and the tool alike. A roster of six
// players takes about 1 KB; a file may take 1 MB, and reading it may cost 256 KB plus 16 bytes of
// memory for each byte of the file, never more than 16 MB.
inline constexpr NrbfLimits kLimitesGameData{1024u * 1024u, 256u * 1024u, 16, 16u * 1024u * 1024u};

// A roster file read as the game takes it.
struct LecturaGameData {
  // Arrays shorter than a new record's are padded with its values, so no screen reads outside them.
  GameData datos;
  std::string libreria;  // the stream's library name
  // Entries beyond the game's shape (slots past 6, items past each grid's) were left out, because
  // with them the roster once saved would pass the file's limits. Nothing a child has is among them.
  bool recortado = false;
};

// Reads a roster file's bytes: within kLimitesGameData, one record of the class and members
// described, each of its kind (other members are ignored; names given as null become empty
// texts), padded to the game's shape. What it gives, written with EscribirGameData, is read
// again the same. On failure nothing, and a one-line reason in *error.
std::optional<LecturaGameData> LeerGameData(const std::string& bytes, std::string* error);

// The record as a stream's object, members in the order described; a grid takes its columns from
// its first row. Names that are not UTF-8 have each bad byte replaced by U+FFFD.
NrbfObject ObjetoDeGameData(const GameData& datos, std::string_view libreria);

// The bytes the game writes for the record when the next load takes it as it is, padded to the
// game's shape; otherwise nothing and a reason in *error.
std::optional<std::string> EscribirGameData(const GameData& datos, std::string_view libreria, std::string* error);

// Leaves out the entries beyond the game's shape (arrays past 6 slots, grids past their items and
// past 6 slots). Keeps every entry the screens read.
void RecortarGameData(GameData& datos);

// A name as it is shown and sent: valid UTF-8 (a byte that starts no character becomes U+FFFD)
// without control characters (U+0000-U+001F, U+007F-U+009F), which the file may hold (a "\r" left
// by another program) but no label or research record should.
std::string NombreSinControles(std::string_view nombre);

inline GameData::GameData() {
  for (const MiembroGameData& m : kMiembrosGameData) {
    const auto n = static_cast<size_t>(m.entradas);
    switch (m.Tipo()) {
      case TipoMiembro::kEntero: this->*std::get<0>(m.campo) = 0; break;
      case TipoMiembro::kEnteros: (this->*std::get<1>(m.campo)).assign(n, 0); break;
      case TipoMiembro::kTextos: (this->*std::get<2>(m.campo)).assign(n, std::string(kNombreVacioGameData)); break;
      case TipoMiembro::kGrid: this->*std::get<3>(m.campo) = Grid(m.entradas, kSlotsGameData); break;
    }
  }
}
