// Helpers for the research server tests: the game's own reply reader, form encoding, sample
// forms as the game fills them, and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Storage.h"

namespace research::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The game's reply reader: split at every comma (empty pieces count), take piece 1, find the
// attribute, skip its name and two more characters, strip quotes from the end and then the
// start, read a decimal 32-bit integer (0 when it is not one). nullopt where the game stores
// nothing: fewer than two pieces, or a piece shorter than the start position.
inline std::optional<int32_t> GameReadsId(const std::string& body) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    pieces.push_back(body.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  const std::string& piece = pieces[1];
  const std::size_t found = piece.find("Id");
  const long pos = found == std::string::npos ? -1 : static_cast<long>(found);
  const long from = pos + 2 + 2;
  if (from > static_cast<long>(piece.size())) return std::nullopt;
  std::string value = piece.substr(static_cast<std::size_t>(from));
  while (!value.empty() && value.back() == '"') value.pop_back();
  while (!value.empty() && value.front() == '"') value.erase(0, 1);
  // ConvertirAInt: optional sign, surrounding spaces allowed.
  std::size_t b = value.find_first_not_of(' '), e = value.find_last_not_of(' ');
  if (b == std::string::npos) return 0;
  std::string t = value.substr(b, e - b + 1);
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return 0;
  int64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    n = n * 10 + (t[i] - '0');
    if (n > 2147483648LL) return 0;
  }
  if (t[0] == '-') n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return 0;
  return static_cast<int32_t>(n);
}

inline size_t PieceCount(const std::string& body) {
  size_t n = 1;
  for (char c : body) n += c == ',';
  return n;
}

// application/x-www-form-urlencoded as an HTTP client writes it.
inline std::string Encode(const Fields& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    for (const std::string* s : {&name, &value}) {
      for (unsigned char c : *s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
          out += static_cast<char>(c);
        } else if (c == ' ') {
          out += '+';
        } else {
          out += '%';
          out += hex[c >> 4];
          out += hex[c & 15];
        }
      }
      if (s == &name) out += '=';
    }
  }
  return out;
}

// A sample form gains every field its record has that the sample does not name, with a plain
// value of its kind, so a field added to a record later is sent by every test without editing it.
inline Fields Complete(const RecordLayout& record, Fields f) {
  for (const FieldLayout& field : record.fields) {
    bool named = false;
    for (const auto& [n, v] : f) named = named || n == field.name;
    if (named) continue;
    const char* value = field.kind == FieldKind::Integer ? "0"
                        : field.kind == FieldKind::DateTime ? "2024-03-05 09:30:00"
                                                            : "NA";
    f.emplace_back(std::string(field.name), value);
  }
  return f;
}

inline Fields PlayerFields() {
  return Complete(PlayerRecord(), {{"Publicacion", "androidMasivo"}, {"Nombre", "Lucía Ñúñez"}, {"Exp", "51"},
          {"FechaAlta", "2024-03-05 09:15:00"}, {"Centro", "CEIP Río, Sevilla"},
          {"ClaseNumero", "2"},            {"ClaseLetra", "B_I"},    {"EdadMeses", "60"},
          {"Genero", "1"},                 {"NecEsp", "0"},          {"UsoProg", "1"},
          {"UsoDisp", "1"},                {"UsoPlat", "0"},         {"Otros", "dice \"hola\""}});
}

inline Fields MatchFields(int32_t player2) {
  return Complete(MatchRecord(), {{"Dispositivo", "androidMasivo_Handheld"}, {"FechaHora", "2024-03-05 09:20:00"},
          {"IdUsuario1", "1"},   {"IdUsuario2", std::to_string(player2)},
          {"Puntuacion1", "0"},  {"Puntuacion2", "12"}, {"AnimoPre1", "2"},
          {"AnimoPre2", "3"},    {"AnimoPos1", "0"},    {"AnimoPos2", "0"},
          {"Ganadas1", "0"},     {"Ganadas2", "0"}});
}

inline Fields MatchFinalFields(int32_t match, int32_t player2) {
  Fields f = MatchFields(player2);
  f.insert(f.begin(), {"Id", std::to_string(match)});
  for (auto& [name, value] : f) {
    if (name == "FechaHora") value = "2024-03-05 09:41:07";
    if (name == "Puntuacion1") value = "7";
    if (name == "Ganadas1") value = "2";
    if (name == "AnimoPos2") value = "4";
  }
  return Complete(MatchFinalRecord(), f);
}

inline Fields LevelFields(int32_t match) {
  return Complete(LevelRecord(), {{"IdPartida", std::to_string(match)},
          {"Nivel", "3"},
          {"TiempoInicio", "2024-03-05 09:21:00"},
          {"Tiempo1", "15234"},
          {"Tiempo2", "8000"},
          {"PasosProp", "4"},
          {"PasosDados", "4"},
          {"PasosOptimo", "0"},
          {"VectorPosiciones", "[0,1,0,0,3,0,2,0,4]"},
          {"VectorProp", "[(derecha,3)(abajo,1)(empty,0)]"},
          {"VectorEjecutado", "[6,7,8,5]"},
          {"VectorOptimo", "NA"},
          {"Ganador", "2"}});
}

inline Fields With(Fields f, const std::string& name, const std::string& value) {
  for (auto& [n, v] : f) {
    if (n == name) v = value;
  }
  return f;
}

inline Fields Without(Fields f, const std::string& name) {
  std::erase_if(f, [&](const auto& p) { return p.first == name; });
  return f;
}

inline std::vector<std::vector<std::string>> Rows(Storage& storage, const RecordLayout& record) {
  std::vector<std::vector<std::string>> rows;
  storage.ForEachRow(record, [&](const std::vector<std::string>& r) { rows.push_back(r); });
  return rows;
}

inline size_t TotalRows(Storage& storage) {
  size_t n = 0;
  for (const RecordLayout* r : AllRecords()) n += Rows(storage, *r).size();
  return n;
}

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvsrv-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace research::testing
