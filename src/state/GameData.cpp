/*
 * Converts the roster between file bytes and a GameData record, with kMiembrosGameData as the one
 * list of members that every step walks. Loading parses the bytes, measures the result against the
 * memory budget, converts it, cutting it if needed, and pads it to the game's shape. Writing pads
 * a copy, turns it into an object and reads the bytes back before handing them out. LeerGameData
 * also tries a write, so a roster it accepts can be saved again unchanged.
 */
#include "state/GameData.h"

#include <algorithm>

namespace {

// Walks UTF-8 text: `caracter(cp, bytes)` for each well-formed character, `invalido()` for each
// byte that starts none.
template <class Caracter, class Invalido>
void RecorrerUtf8(std::string_view s, Caracter caracter, Invalido invalido) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length, and 0 marks a byte that cannot start a character. For the
    // bytes C3 B1, C3 >> 5 is 6, so the length is 2; the mask 7F >> 2 leaves 3, and adding the low
    // six bits of B1 gives F1.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; len && k < len; ++k) {
      // A missing or wrong continuation byte sets the length to 0, which also ends the loop.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 0;
      else cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses characters written with more bytes than they need, such as C0 80 for 0, as well as
    // surrogates and values beyond Unicode's range.
    if (len == 0 || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      invalido();
      // Only one byte is skipped, so the bytes after a broken start are examined again: C3
      // followed by "A" gives one invalid byte and then a normal "A".
      ++i;
    } else {
      caracter(cp, s.substr(i, len));
      i += len;
    }
  }
}

// U+FFFD in UTF-8. It takes three bytes, so a name can grow when a single bad byte is replaced.
constexpr std::string_view kReemplazo = "\xEF\xBF\xBD";

// A name as the file may hold it: the reader refuses text that is not UTF-8.
std::string NombreValido(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  RecorrerUtf8(s, [&](uint32_t, std::string_view bytes) { out += bytes; }, [&] { out += kReemplazo; });
  return out;
}

NrbfGrid AGrid(const GridGameData& g) {
  NrbfGrid out;
  out.rows = static_cast<int32_t>(g.size());
  // The first row sets the width; shorter rows are filled with 0 and longer ones would lose their
  // end. EscribirGameData calls Rellenar beforehand so that all rows are equally wide.
  out.cols = g.empty() ? 0 : static_cast<int32_t>(g[0].size());
  out.values.reserve(static_cast<size_t>(out.rows) * static_cast<size_t>(out.cols));
  for (const auto& row : g)
    for (size_t c = 0; c < static_cast<size_t>(out.cols); ++c) out.values.push_back(c < row.size() ? row[c] : 0);
  return out;
}

// The grid's items, or only those within the game's shape.
GridGameData DeGrid(const NrbfGrid& g, size_t items, bool recortar) {
  const size_t rows = recortar ? std::min<size_t>(static_cast<size_t>(g.rows), items) : static_cast<size_t>(g.rows);
  const size_t cols = recortar ? std::min<size_t>(static_cast<size_t>(g.cols), kSlotsGameData) : static_cast<size_t>(g.cols);
  GridGameData out(rows);
  for (size_t r = 0; r < rows; ++r) {
    // The values lie row after row, so the step is the file's width even when fewer columns are
    // kept: row 2 of a grid 40 wide starts at value 80.
    const auto first = g.values.begin() + static_cast<ptrdiff_t>(r * static_cast<size_t>(g.cols));
    out[r].assign(first, first + static_cast<ptrdiff_t>(cols));
  }
  return out;
}

// What the record built from `obj` takes in memory, and what its arrays and grids take in the
// file, once padded to the game's shape (and, with `recortar`, cut to it).
struct Medida {
  uint64_t memoria = sizeof(GameData);
  uint64_t bytes = 0;
};
// Works from the sizes alone, so the cost is known before any of the record is built. Single
// integers add nothing, being part of sizeof(GameData). Missing members are passed over here;
// Convertir reports them.
Medida Medir(const NrbfObject& obj, bool recortar) {
  Medida medida;
  for (const MiembroGameData& m : kMiembrosGameData) {
    const NrbfValue* v = obj.Find(std::string(m.nombre));
    if (!v) continue;
    const auto minimo = static_cast<uint64_t>(m.entradas);
    // Uncut, the size is the larger of the file's and the game's, as padding will raise it. Cut,
    // it is exactly the game's, because shorter arrays are still padded.
    auto tamano = [&](uint64_t n, uint64_t menos) { return recortar ? menos : std::max(n, menos); };
    if (const auto* ints = std::get_if<std::vector<int32_t>>(v)) {
      const uint64_t n = tamano(ints->size(), minimo);
      medida.memoria += n * sizeof(int32_t);
      medida.bytes += n * sizeof(int32_t);
    } else if (const auto* names = std::get_if<std::vector<std::optional<std::string>>>(v)) {
      const uint64_t n = tamano(names->size(), minimo);
      medida.memoria += n * sizeof(std::string);
      // Counts the text of the names that will be kept; null ones and those past the cut add
      // nothing.
      for (size_t i = 0; i < names->size() && i < n; ++i) medida.memoria += (*names)[i] ? (*names)[i]->size() : 0;
      medida.bytes += n * 5;  // each at least a reference
    } else if (const auto* grid = std::get_if<NrbfGrid>(v)) {
      const uint64_t rows = tamano(static_cast<uint64_t>(grid->rows), minimo);
      const uint64_t cols = tamano(static_cast<uint64_t>(grid->cols), kSlotsGameData);
      medida.memoria += rows * (sizeof(std::vector<int32_t>) + cols * sizeof(int32_t));
      medida.bytes += rows * cols * sizeof(int32_t);
    }
  }
  return medida;
}


// Pads every array to the game's shape and makes every grid rectangular.
void Rellenar(GameData& d) {
  for (const MiembroGameData& m : kMiembrosGameData) {
    const auto n = static_cast<size_t>(m.entradas);
    switch (m.Tipo()) {
      case TipoMiembro::kEntero:
        break;
      case TipoMiembro::kEnteros: {
        auto& v = d.*std::get<1>(m.campo);
        if (v.size() < n) v.resize(n, 0);
        break;
      }
      case TipoMiembro::kTextos: {
        auto& v = d.*std::get<2>(m.campo);
        if (v.size() < n) v.resize(n, std::string(kNombreVacioGameData));
        break;
      }
      case TipoMiembro::kGrid: {
        auto& g = d.*std::get<3>(m.campo);
        size_t cols = kSlotsGameData;
        // The widest row decides, with kSlotsGameData as the minimum, so padding never drops a
        // value.
        for (const auto& row : g) cols = std::max(cols, row.size());
        // Rows added here are empty until the next loop widens them, so the order of the two steps
        // matters.
        if (g.size() < n) g.resize(n);
        for (auto& row : g) row.resize(cols, 0);
        break;
      }
    }
  }
}

// The record of a stream's object when it is one the game takes.
std::optional<GameData> Convertir(const NrbfObject& obj, std::string* error, bool recortar) {
  // Checked first, so an object of another class is reported as such and not as one with missing
  // members.
  if (obj.className != kClaseGameData) {
    *error = "the file holds a " + obj.className + ", not a " + std::string(kClaseGameData);
    return std::nullopt;
  }
  GameData d;
  for (const MiembroGameData& m : kMiembrosGameData) {
    const NrbfValue* v = obj.Find(std::string(m.nombre));
    bool ok = v != nullptr;
    if (ok) {
      switch (m.Tipo()) {
        case TipoMiembro::kEntero:
          ok = std::holds_alternative<int32_t>(*v);
          if (ok) d.*std::get<0>(m.campo) = std::get<int32_t>(*v);
          break;
        case TipoMiembro::kEnteros:
          ok = std::holds_alternative<std::vector<int32_t>>(*v);
          if (ok) {
            const auto& ints = std::get<std::vector<int32_t>>(*v);
            const size_t n = recortar ? std::min<size_t>(ints.size(), kSlotsGameData) : ints.size();
            (d.*std::get<1>(m.campo)).assign(ints.begin(), ints.begin() + static_cast<ptrdiff_t>(n));
          }
          break;
        case TipoMiembro::kTextos: {
          const auto* names = std::get_if<std::vector<std::optional<std::string>>>(v);
          ok = names != nullptr;
          if (!ok) break;
          auto& out = d.*std::get<2>(m.campo);
          out.clear();
          const size_t n = recortar ? std::min<size_t>(names->size(), kSlotsGameData) : names->size();
          out.reserve(n);
          // The file's list may hold null names, but the record's strings cannot, so a null is
          // replaced by plain text.
          for (size_t i = 0; i < n; ++i) out.push_back((*names)[i].value_or(""));
          break;
        }
        case TipoMiembro::kGrid:
          ok = std::holds_alternative<NrbfGrid>(*v);
          if (ok) d.*std::get<3>(m.campo) = DeGrid(std::get<NrbfGrid>(*v), static_cast<size_t>(m.entradas), recortar);
          break;
      }
    }
    // The first bad member ends the conversion and nothing partial is returned. The null test on v
    // tells a missing member from one of the wrong type.
    if (!ok) {
      *error = "the record's member " + std::string(m.nombre) + (v ? " is not of its kind" : " is missing");
      return std::nullopt;
    }
  }
  return d;
}

// Reads and pads, within the limits. When padded the record would take more memory than the
// budget leaves, or more than the file may hold, it is cut to the game's shape (*recortado).
std::optional<GameData> LeerRellenado(const std::string& bytes, std::string* error, std::string* libreria,
                                      bool* recortado) {
  size_t coste = 0;
  std::optional<NrbfObject> obj = NrbfRead(bytes, error, kLimitesGameData, &coste);
  if (!obj) return std::nullopt;
  const size_t presupuesto = kLimitesGameData.Budget(bytes.size());
  // The min keeps the unsigned subtraction from wrapping: a cost of 1200 against a budget of 1000
  // leaves 0, not a huge number.
  const uint64_t queda = presupuesto - std::min(coste, presupuesto);
  const Medida entera = Medir(*obj, false);
  *recortado = entera.memoria > queda || entera.bytes > kLimitesGameData.maxBytes;
  // If even the cut shape does not fit, the load fails here, before Convertir allocates anything.
  if (*recortado && Medir(*obj, true).memoria > queda) {
    *error = "the roster would take more memory than " + std::to_string(presupuesto) + " bytes";
    return std::nullopt;
  }
  std::optional<GameData> d = Convertir(*obj, error, *recortado);
  if (!d) return std::nullopt;
  if (libreria) *libreria = std::move(obj->libraryName);
  // The parsed object is released before padding, so its memory is not held while the record
  // grows. The library name has to be moved out first.
  obj.reset();
  Rellenar(*d);
  return d;
}

}  // namespace

// Members are added in the order of kMiembrosGameData. Grids take their width from their first
// row, so the record should already be rectangular.
NrbfObject ObjetoDeGameData(const GameData& d, std::string_view libreria) {
  NrbfObject obj;
  obj.libraryName = libreria;
  obj.className = kClaseGameData;
  for (const MiembroGameData& m : kMiembrosGameData) {
    std::string nombre(m.nombre);
    switch (m.Tipo()) {
      case TipoMiembro::kEntero: obj.members.emplace_back(std::move(nombre), d.*std::get<0>(m.campo)); break;
      case TipoMiembro::kEnteros: obj.members.emplace_back(std::move(nombre), d.*std::get<1>(m.campo)); break;
      case TipoMiembro::kTextos: {
        std::vector<std::optional<std::string>> names;
        for (const std::string& n : d.*std::get<2>(m.campo)) names.emplace_back(NombreValido(n));
        obj.members.emplace_back(std::move(nombre), std::move(names));
        break;
      }
      case TipoMiembro::kGrid: obj.members.emplace_back(std::move(nombre), AGrid(d.*std::get<3>(m.campo))); break;
    }
  }
  return obj;
}

std::optional<std::string> EscribirGameData(const GameData& datos, std::string_view libreria, std::string* error) {
  // The record as the next load will give it: padded, rectangular, names in UTF-8.
  GameData d = datos;
  Rellenar(d);
  // The comparison below is against what the reader returns. Without this step a name with a bad
  // byte would come back replaced and count as changed.
  for (std::string& n : d.vectorDataNamesMasivo) n = NombreValido(n);
  std::string bytes = NrbfWrite(ObjetoDeGameData(d, libreria));
  std::string porque;
  bool recortado = false;
  std::optional<GameData> again = LeerRellenado(bytes, &porque, nullptr, &recortado);
  // Three outcomes stop the write: the bytes do not load, they load only when cut, or they give a
  // different record. No bytes are returned in these cases.
  if (!again || recortado || !(*again == d)) {
    *error = "the roster would not read back: " + (again ? std::string("it reads back changed") : porque);
    return std::nullopt;
  }
  return bytes;
}

void RecortarGameData(GameData& d) {
  for (const MiembroGameData& m : kMiembrosGameData) {
    switch (m.Tipo()) {
      case TipoMiembro::kEntero: break;
      case TipoMiembro::kEnteros: {
        auto& v = d.*std::get<1>(m.campo);
        if (v.size() > kSlotsGameData) v.resize(kSlotsGameData);
        break;
      }
      case TipoMiembro::kTextos: {
        auto& v = d.*std::get<2>(m.campo);
        if (v.size() > kSlotsGameData) v.resize(kSlotsGameData);
        break;
      }
      case TipoMiembro::kGrid: {
        auto& g = d.*std::get<3>(m.campo);
        if (g.size() > static_cast<size_t>(m.entradas)) g.resize(static_cast<size_t>(m.entradas));
        for (auto& row : g)
          if (row.size() > kSlotsGameData) row.resize(kSlotsGameData);
        break;
      }
    }
  }
}

std::optional<LecturaGameData> LeerGameData(const std::string& bytes, std::string* error) {
  LecturaGameData leido;
  std::optional<GameData> d = LeerRellenado(bytes, error, &leido.libreria, &leido.recortado);
  if (!d) return std::nullopt;
  leido.datos = std::move(*d);
  // The roster must stay within the limits once the game saves it, padding and all.
  std::string porque;
  // The bytes of this trial are dropped; only success matters. The reason goes to a local string,
  // so *error stays untouched if cutting solves the problem.
  if (!EscribirGameData(leido.datos, leido.libreria, &porque)) {
    // A roster already cut during reading has nothing left to cut, so a second attempt would fail
    // in the same way.
    if (leido.recortado) {
      *error = porque;
      return std::nullopt;
    }
    RecortarGameData(leido.datos);
    // Tells the caller that entries beyond the game's shape were dropped, just as when the reading
    // itself cut them.
    leido.recortado = true;
    if (!EscribirGameData(leido.datos, leido.libreria, &porque)) {
      *error = porque;
      return std::nullopt;
    }
  }
  return leido;
}

std::string NombreSinControles(std::string_view nombre) {
  std::string out;
  out.reserve(nombre.size());
  RecorrerUtf8(
      nombre,
      [&](uint32_t cp, std::string_view bytes) {
        // Drops the control characters below 20 and from 7F to 9F, all in hexadecimal: a tab (9)
        // goes, while F1 stays. Invalid bytes are not dropped but replaced.
        if (cp >= 0x20 && (cp < 0x7F || cp > 0x9F)) out += bytes;
      },
      [&] { out += kReemplazo; });
  return out;
}
