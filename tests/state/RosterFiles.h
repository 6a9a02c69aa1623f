#pragma once
// Roster files for tests: the round trip as the game makes it, and files crafted so that a few
// bytes stand for far more memory or far larger saves than they take.
#include <gtest/gtest.h>

#include <string>

#include "platform/Nrbf.h"
#include "state/GameData.h"

namespace roster_files {

inline std::string Int32(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
  return s;
}
inline std::string Text(const std::string& t) {  // short texts only: a one-byte length
  return std::string(1, static_cast<char>(t.size())) + t;
}

// The stream the game writes for a record.
inline std::string Stream(const GameData& d) { return NrbfWrite(ObjetoDeGameData(d, kLibreriaGameData)); }

// A roster followed by `arrays` String[] records that nothing refers to, each of 65,536 nulls
// given as one run: 14 bytes each, 3 MB each once read entry by entry.
inline std::string NullRunArrays(int arrays) {
  const std::string roster = Stream(GameData());
  std::string extra;
  for (int i = 0; i < arrays; ++i)
    extra += std::string(1, '\x11') + Int32(1000 + i) + Int32(65536) + '\x0e' + Int32(65536);
  return roster.substr(0, roster.size() - 1) + extra + roster.back();
}

// A roster whose names are one string of `length` bytes and `count` - 1 references to it: 5
// bytes each in the file, `length` bytes each once every entry holds its own copy.
inline std::string SharedNameReferences(int32_t count, size_t length) {
  GameData d;
  d.vectorDataNamesMasivo = {"X"};
  std::string bytes = Stream(d);
  // The names are the fifth array (id 7); their one string takes the first id after the arrays.
  const std::string placeholder = std::string(1, '\x11') + Int32(7) + Int32(1) + '\x06' + Int32(11) + Text("X");
  const size_t at = bytes.find(placeholder);
  EXPECT_NE(at, std::string::npos);
  std::string length7bit;
  for (size_t n = length;; n >>= 7) {
    length7bit.push_back(static_cast<char>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
    if (n <= 0x7f) break;
  }
  std::string names = std::string(1, '\x11') + Int32(7) + Int32(count) + '\x06' + Int32(11) + length7bit +
                      std::string(length, 'a');
  for (int32_t i = 1; i < count; ++i) names += std::string(1, '\x09') + Int32(11);
  return bytes.replace(at, placeholder.size(), names);
}

// A roster whose grids have `rows` items and no slots but the last, which has one slot: about
// 4 bytes an item in the file, 24 once every item is padded to six slots.
inline std::string TallEmptyGrids(int32_t rows) {
  GameData d;
  d.numeroUsuarios = 4;
  d.vectorDataScoresMasivo = {10, 20, 30, 45, 0, 0};
  d.vectorDataNamesMasivo = {"Ana", "Leo", "Mía", "Iker", "Me", "Me"};
  d.tiendaDataColours = GameData::Grid(rows, 0);
  d.tiendaDataSize = GameData::Grid(rows, 0);
  d.tiendaDataAccesories = GameData::Grid(rows, 1);
  d.tiendaDataAccesories[2][0] = 1;  // Ana wears the socks
  return Stream(d);
}

}  // namespace roster_files

// True when the game takes the file; a failure is recorded for a round trip that breaks.
inline bool RoundTripsInTheGame(const std::string& bytes, const std::string& what) {
  std::string error;
  std::optional<LecturaGameData> first = LeerGameData(bytes, &error);
  if (!first) return false;
  std::optional<std::string> saved = EscribirGameData(first->datos, first->libreria, &error);
  if (!saved) {
    ADD_FAILURE() << what << ": the loaded roster cannot be saved: " << error;
    return true;
  }
  EXPECT_LE(saved->size(), kLimitesGameData.maxBytes) << what;
  std::optional<LecturaGameData> again = LeerGameData(*saved, &error);
  if (!again) {
    ADD_FAILURE() << what << ": its save does not load: " << error;
    return true;
  }
  EXPECT_FALSE(again->recortado) << what;
  EXPECT_TRUE(again->datos == first->datos) << what;
  EXPECT_EQ(again->libreria, first->libreria) << what;
  EXPECT_EQ(EscribirGameData(again->datos, again->libreria, &error), saved) << what;
  return true;
}
