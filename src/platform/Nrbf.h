#pragma once

// Reader and writer for the .NET BinaryFormatter stream format (MS-NRBF), limited to one
// shape: a single class object whose members are Int32, Int32[], String[] or Int32[,].
// Nothing here knows the game's records; the caller checks class and member names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A rectangular Int32[,] array: values in row-major order (last index fastest).
struct NrbfGrid {
  int32_t rows = 0, cols = 0;
  std::vector<int32_t> values;

  int32_t At(int32_t row, int32_t col) const { return values[static_cast<size_t>(row) * cols + col]; }
  bool operator==(const NrbfGrid&) const = default;
};

using NrbfValue = std::variant<int32_t, std::vector<int32_t>, std::vector<std::optional<std::string>>, NrbfGrid>;

struct NrbfObject {
  std::string libraryName;  // e.g. "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"
  std::string className;    // e.g. "Parametros+GameData"
  std::vector<std::pair<std::string, NrbfValue>> members;  // in stream order

  // The member with that name, or nullptr.
  const NrbfValue* Find(const std::string& name) const;
  bool operator==(const NrbfObject&) const = default;
};

// Largest stream NrbfRead accepts by default.
inline constexpr size_t kNrbfMaxInput = 4u * 1024u * 1024u;
// Largest String[] NrbfRead accepts (runs of nulls take 5 bytes for any count).
inline constexpr int32_t kNrbfMaxStringArray = 65536;

// What a stream may cost. A few bytes of a stream can stand for far more memory (a run of nulls,
// a reference to a long string), so the reader counts what it builds, before building it, and
// refuses a stream past its budget: `baseCost` plus `costPerByte` for each byte of the stream,
// never more than `maxCost`.
struct NrbfLimits {
  size_t maxBytes = kNrbfMaxInput;
  size_t baseCost = 256u * 1024u;
  size_t costPerByte = 16;
  size_t maxCost = 64u * 1024u * 1024u;

  size_t Budget(size_t streamBytes) const {
    if (costPerByte != 0 && streamBytes > maxCost / costPerByte) return maxCost;
    return std::min(maxCost, baseCost + costPerByte * streamBytes);
  }
};

// Reads one stream holding a single class object of the shape above. Members are kept in
// stream order; strings must be valid UTF-8. On failure returns nullopt and puts a one-line
// reason into *error (when error is not null). `cost`, when not null, receives what the read
// counted against the budget (the result included).
std::optional<NrbfObject> NrbfRead(const std::string& bytes, std::string* error, const NrbfLimits& limits = {},
                                   size_t* cost = nullptr);

// Writes the stream .NET's BinaryFormatter writes for such an object: root id 1, library id 2,
// the arrays as forward references in member order, and equal strings written once and then
// referenced (as .NET does for one shared string instance). A grid writes rows x cols values,
// taking 0 where `values` is short. Strings are written as the bytes they hold (UTF-8).
std::string NrbfWrite(const NrbfObject& obj);
