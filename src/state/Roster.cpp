#include <algorithm>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Nrbf.h"
#include "state/Parametros.h"

namespace {
constexpr const char* kClaseRegistro = "Parametros+GameData";
constexpr const char* kLibreriaPorDefecto = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr size_t kMaxArchivo = 1024 * 1024;

// Arrays shorter than a new record's are padded with its defaults, so no screen reads outside them.
template <class T>
void Rellenar(std::vector<T>& v, size_t n, const T& valor) {
  if (v.size() < n) v.resize(n, valor);
}
void RellenarGrid(std::vector<std::vector<int32_t>>& g, size_t items, size_t slots) {
  size_t cols = slots;
  for (auto& row : g) cols = std::max(cols, row.size());
  if (g.size() < items) g.resize(items);
  for (auto& row : g) row.resize(cols, 0);
}

NrbfGrid AGrid(const std::vector<std::vector<int32_t>>& g) {
  NrbfGrid out;
  out.rows = static_cast<int32_t>(g.size());
  out.cols = g.empty() ? 0 : static_cast<int32_t>(g[0].size());
  for (auto& row : g)
    for (int32_t c = 0; c < out.cols; ++c) out.values.push_back(c < static_cast<int32_t>(row.size()) ? row[c] : 0);
  return out;
}
std::vector<std::vector<int32_t>> DeGrid(const NrbfGrid& g) {
  std::vector<std::vector<int32_t>> out(static_cast<size_t>(g.rows));
  for (auto& row : out) row.resize(static_cast<size_t>(g.cols));
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.cols; ++c) out[r][c] = g.At(r, c);
  return out;
}

// A name as the file may hold it: the reader refuses a file with text that is not UTF-8, so
// each byte that does not start a well-formed character becomes U+FFFD.
std::string NombreValido(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; len && k < len; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 0;
      else cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (len == 0 || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

// The file's record: every member present with its kind, or a reason why not.
std::optional<Parametros::GameData> LeerRegistro(const NrbfObject& obj, std::string* error) {
  if (obj.className != kClaseRegistro) {
    *error = "the file holds a " + obj.className + ", not a " + kClaseRegistro;
    return std::nullopt;
  }
  Parametros::GameData d;
  auto entero = [&](const char* n, int32_t& out) {
    const NrbfValue* v = obj.Find(n);
    if (!v || !std::holds_alternative<int32_t>(*v)) return false;
    out = std::get<int32_t>(*v);
    return true;
  };
  auto enteros = [&](const char* n, std::vector<int32_t>& out) {
    const NrbfValue* v = obj.Find(n);
    if (!v || !std::holds_alternative<std::vector<int32_t>>(*v)) return false;
    out = std::get<std::vector<int32_t>>(*v);
    return true;
  };
  auto textos = [&](const char* n, std::vector<std::string>& out) {
    const NrbfValue* v = obj.Find(n);
    if (!v || !std::holds_alternative<std::vector<std::optional<std::string>>>(*v)) return false;
    out.clear();
    for (auto& s : std::get<std::vector<std::optional<std::string>>>(*v)) out.push_back(s.value_or(""));
    return true;
  };
  auto grid = [&](const char* n, std::vector<std::vector<int32_t>>& out) {
    const NrbfValue* v = obj.Find(n);
    if (!v || !std::holds_alternative<NrbfGrid>(*v)) return false;
    out = DeGrid(std::get<NrbfGrid>(*v));
    return true;
  };
  bool ok = entero("numeroUsuarios", d.numeroUsuarios) && enteros("vectorDataScoresMasivo", d.vectorDataScoresMasivo) &&
            enteros("vectorDataIdsMasivo", d.vectorDataIdsMasivo) &&
            enteros("vectorDataGeneroMasivo", d.vectorDataGeneroMasivo) &&
            enteros("vectorDataEdadMasivo", d.vectorDataEdadMasivo) &&
            textos("vectorDataNamesMasivo", d.vectorDataNamesMasivo) && grid("tiendaDataColours", d.tiendaDataColours) &&
            grid("tiendaDataSize", d.tiendaDataSize) && grid("tiendaDataAccesories", d.tiendaDataAccesories);
  if (!ok) {
    *error = "the record's members are not those of the roster";
    return std::nullopt;
  }
  return d;
}
}  // namespace

std::string Parametros::RutaArchivo() const {
  return Files::DataDir() + nombreArchivoUserPrefs + nombreArchivoUserExten;
}

void Parametros::CargarCrearGamePrefs() {
  std::string ruta = RutaArchivo();
  if (Files::Exists(ruta)) {
    LoadGamePrefs();
    if (numeroDeUsuariosMasivos != 0) hayUsuarios = true;
  } else {
    SaveGamePrefs();
  }
}

bool Parametros::LoadGamePrefs() {
  std::string ruta = RutaArchivo();
  std::optional<std::string> bytes = Files::ReadAll(ruta, kMaxArchivo);
  std::string error = "it cannot be read";
  std::optional<GameData> d;
  if (bytes) {
    if (std::optional<NrbfObject> obj = NrbfRead(*bytes, &error)) {
      d = LeerRegistro(*obj, &error);
      if (d) nombreLibreriaArchivo = obj->libraryName;
    }
  }
  if (!d) {
    // Nothing is copied: the roster stays as the start-up made it, and the file is kept aside
    // before the next save writes over its place.
    archivoIlegible = true;
    Log::Info("No se pudo leer el archivo de jugadores " + ruta + ": " + error);
    return false;
  }
  numeroDeUsuariosMasivos = std::clamp(d->numeroUsuarios, 0, numeroMaxMasivos);
  vectorScoresMasivo = std::move(d->vectorDataScoresMasivo);
  vectorIdsMasivo = std::move(d->vectorDataIdsMasivo);
  vectorGeneroMasivo = std::move(d->vectorDataGeneroMasivo);
  vectorEdadMasivo = std::move(d->vectorDataEdadMasivo);
  vectorNamesMasivo = std::move(d->vectorDataNamesMasivo);
  tiendaColoursMasivo = std::move(d->tiendaDataColours);
  tiendaSizeMasivo = std::move(d->tiendaDataSize);
  tiendaAccesoriesMasivo = std::move(d->tiendaDataAccesories);
  Rellenar(vectorScoresMasivo, 6, 0);
  Rellenar(vectorIdsMasivo, 6, 0);
  Rellenar(vectorGeneroMasivo, 6, 0);
  Rellenar(vectorEdadMasivo, 6, 0);
  Rellenar(vectorNamesMasivo, 6, std::string("Me"));
  RellenarGrid(tiendaColoursMasivo, 5, 6);
  RellenarGrid(tiendaSizeMasivo, 5, 6);
  RellenarGrid(tiendaAccesoriesMasivo, 10, 6);
  return true;
}

void Parametros::SaveGamePrefs() {
  std::string ruta = RutaArchivo();
  if (archivoIlegible && Files::Exists(ruta)) {
    std::string aparte = ruta + ".unreadable-" + Clock::Now().Format();
    std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ' ', '_');
    std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ':', '-');
    if (Files::Rename(ruta, aparte)) Log::Info("El archivo de jugadores ilegible se ha guardado como " + aparte);
    else Log::Info("El archivo de jugadores ilegible no se pudo apartar: " + ruta);
  }
  archivoIlegible = false;
  NrbfObject obj;
  obj.libraryName = nombreLibreriaArchivo.empty() ? kLibreriaPorDefecto : nombreLibreriaArchivo;
  obj.className = kClaseRegistro;
  std::vector<std::optional<std::string>> nombres;
  for (const std::string& n : vectorNamesMasivo) nombres.emplace_back(NombreValido(n));
  obj.members = {
      {"numeroUsuarios", numeroDeUsuariosMasivos},
      {"vectorDataScoresMasivo", vectorScoresMasivo},
      {"vectorDataIdsMasivo", vectorIdsMasivo},
      {"vectorDataGeneroMasivo", vectorGeneroMasivo},
      {"vectorDataEdadMasivo", vectorEdadMasivo},
      {"vectorDataNamesMasivo", nombres},
      {"tiendaDataColours", AGrid(tiendaColoursMasivo)},
      {"tiendaDataSize", AGrid(tiendaSizeMasivo)},
      {"tiendaDataAccesories", AGrid(tiendaAccesoriesMasivo)},
  };
  std::string error = Files::WriteAtomic(ruta, NrbfWrite(obj));
  if (!error.empty()) Log::Info("No se pudo guardar el archivo de jugadores: " + error);
}

void Parametros::ActualizarGuardarUsuarioActual(int32_t numUsu) {
  if (numUsu < 0 || numUsu >= numeroMaxMasivos) return;  // the screens offer slots 0 to 5 only
  jugadorActual = numUsu;
  jugadorElegido = true;
  nombre = vectorNamesMasivo[numUsu];
  user2ID = nombre;
  intScore2 = vectorScoresMasivo[numUsu];
  edadyears = vectorEdadMasivo[numUsu];
  genero = vectorGeneroMasivo[numUsu];
  // A child not registered yet plays as 0 until the reply, never as the previous child.
  idNum2 = vectorIdsMasivo[numUsu];
  if (idNum2 == 0 && !RegistroEnCurso(numUsu)) SaveUsuario(numUsu);  // one registration per child
}
