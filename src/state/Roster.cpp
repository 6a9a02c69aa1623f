/*
 * Holds the roster as parallel vectors indexed by slot and moves them to and from one file. Vaciar
 * has to give the vectors their size before CargarCrearGamePrefs runs, because a device with no
 * file gets one written from whatever they hold. Loading decodes the whole file before it changes
 * the players' data. The flags archivoIlegible and archivoRecortado carry the outcome of a load to
 * the next save, which then sets the old file aside before replacing it.
 */
#include <algorithm>

#include "platform/Clock.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Nrbf.h"
#include "state/GameData.h"
#include "state/Roster.h"

namespace {
// Where the file is set aside, beside its place, before the next save writes there.
std::string Aparte(const std::string& ruta, const char* motivo) {
  std::string aparte = ruta + motivo + Clock::Now().Format();
  // Replacement starts after the original path, so a space or a drive colon in the data folder's
  // name stays as it is; only the added reason and time are made fit for a file name.
  std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ' ', '_');
  std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ':', '-');
  return aparte;
}
}  // namespace

const FieldTable<Roster>& Roster::Table() {
  static const FieldTable<Roster> table{
      {"myFilePath", &Roster::myFilePath},
      {"myFilePath2", &Roster::myFilePath2},
      {"nombreArchivoUserPrefs", &Roster::nombreArchivoUserPrefs},
      {"nombreArchivoUserExten", &Roster::nombreArchivoUserExten},
      {"numUsuarioMasivo", &Roster::numUsuarioMasivo},
      {"numeroDeUsuariosMasivos", &Roster::numeroDeUsuariosMasivos},
      {"hayUsuarios", &Roster::hayUsuarios},
      {"vectorScoresMasivo", &Roster::vectorScoresMasivo},
      {"vectorIdsMasivo", &Roster::vectorIdsMasivo},
      {"vectorGeneroMasivo", &Roster::vectorGeneroMasivo},
      {"vectorEdadMasivo", &Roster::vectorEdadMasivo},
      {"vectorNamesMasivo", &Roster::vectorNamesMasivo},
      {"tiendaColoursMasivo", &Roster::tiendaColoursMasivo},
      {"tiendaSizeMasivo", &Roster::tiendaSizeMasivo},
      {"tiendaAccesoriesMasivo", &Roster::tiendaAccesoriesMasivo},
      {"numeroMaxMasivos", &Roster::numeroMaxMasivos},
      {"jugadorActual", &Roster::jugadorActual},
      {"jugadorElegido", &Roster::jugadorElegido},
      {"nombreLibreriaArchivo", &Roster::nombreLibreriaArchivo},
      {"archivoIlegible", &Roster::archivoIlegible},
      {"archivoRecortado", &Roster::archivoRecortado},
  };
  return table;
}

void Roster::Vaciar() {
  // The player count, the chosen player and the file flags are not reset here, only the contents
  // of the slots.
  vectorScoresMasivo.assign(kSlotsGameData, 0);
  vectorIdsMasivo.assign(kSlotsGameData, 0);
  vectorGeneroMasivo.assign(kSlotsGameData, 0);
  vectorEdadMasivo.assign(kSlotsGameData, 0);
  vectorNamesMasivo.assign(kSlotsGameData, std::string(kNombreVacioGameData));
  // Grids have one row per item and one column per slot: 5 colours, 5 sizes and 10 accessories.
  tiendaColoursMasivo = GameData::Grid(5, kSlotsGameData);
  tiendaSizeMasivo = GameData::Grid(5, kSlotsGameData);
  tiendaAccesoriesMasivo = GameData::Grid(10, kSlotsGameData);
}

// The pointer leads to the roster's own grid, so a write through it changes the roster, as when
// AplicarClase marks a purchase. Callers have to test for null first.
GridGameData* Roster::GridDe(const std::string& tipo) {
  if (tipo == "accesorio") return &tiendaAccesoriesMasivo;
  if (tipo == "colour") return &tiendaColoursMasivo;
  if (tipo == "size") return &tiendaSizeMasivo;
  return nullptr;
}

bool Roster::Quitar(int32_t slot) {
  if (slot < 0 || slot >= numeroDeUsuariosMasivos || slot >= numeroMaxMasivos) return false;
  // Erasing one entry and adding an empty one at the end keeps the length, so the other slot
  // indices stay valid. Taking slot 1 out of {10, 20, 30, 0, 0, 0} gives {10, 30, 0, 0, 0, 0}.
  auto quitar = [&](auto& v, auto vacio) {
    // A vector too short to have this slot is left alone, since erasing beyond its end is
    // undefined.
    if (slot >= static_cast<int32_t>(v.size())) return;
    v.erase(v.begin() + slot);
    v.push_back(vacio);
  };
  quitar(vectorScoresMasivo, 0);
  quitar(vectorIdsMasivo, 0);
  quitar(vectorGeneroMasivo, 0);
  quitar(vectorEdadMasivo, 0);
  quitar(vectorNamesMasivo, std::string(kNombreVacioGameData));
  // A child's purchases are a column, so her entry has to leave every item row of the three grids;
  // otherwise the children after her would get each other's purchases.
  for (auto* grid : {&tiendaColoursMasivo, &tiendaSizeMasivo, &tiendaAccesoriesMasivo})
    for (auto& fila : *grid) quitar(fila, 0);
  --numeroDeUsuariosMasivos;
  numUsuarioMasivo = std::max(0, numUsuarioMasivo - 1);
  hayUsuarios = numeroDeUsuariosMasivos > 0;
  // Taking off the chosen child leaves nobody chosen. When a lower slot goes, the index follows
  // the same child: with jugadorActual 4 and slot 2 removed, it becomes 3.
  if (jugadorElegido && jugadorActual == slot) jugadorElegido = false;
  else if (jugadorActual > slot) --jugadorActual;
  return true;
}

std::string Roster::RutaArchivo() const {
  // The file name begins with its own slash, so the folder is joined without a separator.
  return Files::DataDir() + nombreArchivoUserPrefs + nombreArchivoUserExten;
}

void Roster::CargarCrearGamePrefs() {
  std::string ruta = RutaArchivo();
  if (Files::Exists(ruta)) {
    LoadGamePrefs();
    // LoadGamePrefs sets the count but not this flag, so it is raised here.
    if (numeroDeUsuariosMasivos != 0) hayUsuarios = true;
  } else {
    SaveGamePrefs();
  }
}

bool Roster::LoadGamePrefs() {
  std::string ruta = RutaArchivo();
  std::string error = "it cannot be read";
  std::optional<LecturaGameData> leido;
  // Whatever goes wrong, the roster stays as the start-up made it.
  try {
    std::optional<std::string> bytes = Files::ReadAll(ruta, kLimitesGameData.maxBytes);
    // When the read gives nothing, a regular file gets the message that names the size limit;
    // anything else at that path keeps the general one set above.
    if (bytes) leido = LeerGameData(*bytes, &error);
    else if (Files::IsRegularFile(ruta)) error = "it cannot be read or is larger than " + std::to_string(kLimitesGameData.maxBytes) + " bytes";
  } catch (const std::exception& e) {
    leido.reset();
    error = std::string("reading it failed: ") + e.what();
  } catch (...) {
    leido.reset();
    error = "reading it failed";
  }
  if (!leido) {
    // Nothing is copied, and the file is kept aside before the next save writes over its place.
    archivoIlegible = true;
    Log::Info("The roster file could not be read " + ruta + ": " + error);
    return false;
  }
  // The trimmed data is still used; the flag makes the next save keep the fuller file.
  if (leido->recortado) {
    archivoRecortado = true;
    Log::Info("The roster file has entries beyond its 6 players and the shop's items; they are loaded without them");
  }
  // SaveGamePrefs writes this name back, and uses the built-in one only when it is empty.
  nombreLibreriaArchivo = std::move(leido->libreria);
  GameData& d = leido->datos;
  // TomarDatos does not take the count, so it is set here and held within the slots: 9 in the file
  // becomes 6, and -3 becomes 0.
  numeroDeUsuariosMasivos = std::clamp(d.numeroUsuarios, 0, numeroMaxMasivos);
  TomarDatos(std::move(d));
  return true;
}

// The vectors are moved out of `d`, so a caller must not read them afterwards.
void Roster::TomarDatos(GameData&& d) {
  vectorScoresMasivo = std::move(d.vectorDataScoresMasivo);
  vectorIdsMasivo = std::move(d.vectorDataIdsMasivo);
  vectorGeneroMasivo = std::move(d.vectorDataGeneroMasivo);
  vectorEdadMasivo = std::move(d.vectorDataEdadMasivo);
  vectorNamesMasivo = std::move(d.vectorDataNamesMasivo);
  tiendaColoursMasivo = std::move(d.tiendaDataColours);
  tiendaSizeMasivo = std::move(d.tiendaDataSize);
  tiendaAccesoriesMasivo = std::move(d.tiendaDataAccesories);
}

// Copies instead of moving, so the roster stays usable while a save encodes or trims the record.
GameData Roster::DatosDelRoster() const {
  GameData d;
  d.numeroUsuarios = numeroDeUsuariosMasivos;
  d.vectorDataScoresMasivo = vectorScoresMasivo;
  d.vectorDataIdsMasivo = vectorIdsMasivo;
  d.vectorDataGeneroMasivo = vectorGeneroMasivo;
  d.vectorDataEdadMasivo = vectorEdadMasivo;
  d.vectorDataNamesMasivo = vectorNamesMasivo;
  d.tiendaDataColours = tiendaColoursMasivo;
  d.tiendaDataSize = tiendaSizeMasivo;
  d.tiendaDataAccesories = tiendaAccesoriesMasivo;
  return d;
}

void Roster::SaveGamePrefs() {
  std::string ruta = RutaArchivo();
  try {
    // Trimming works on this copy. If the second encoding fails too, the return below leaves the
    // roster and its flags unchanged.
    GameData d = DatosDelRoster();
    const std::string libreria = nombreLibreriaArchivo.empty() ? std::string(kLibreriaGameData) : nombreLibreriaArchivo;
    std::string error;
    // Only what the next load takes as it is gets written; past the limits, the entries beyond
    // the game's shape are left out (the old file is kept aside), and failing that nothing is written.
    std::optional<std::string> bytes = EscribirGameData(d, libreria, &error);
    if (!bytes) {
      RecortarGameData(d);
      bytes = EscribirGameData(d, libreria, &error);
      if (!bytes) {
        Log::Info("The roster file could not be saved: " + error);
        return;
      }
      archivoRecortado = true;
      Log::Info("The roster file is saved without the entries beyond its 6 players and the shop's items");
      // The roster takes the trimmed shape as well, so memory matches what is written and the next
      // save does not have to trim the same entries again.
      TomarDatos(std::move(d));
    }
    std::string aparte;
    // An unreadable file takes precedence over a trimmed one, so at most one name is chosen; an
    // empty name asks for nothing to be set aside.
    if (archivoIlegible) aparte = Aparte(ruta, ".unreadable-");
    else if (archivoRecortado) aparte = Aparte(ruta, ".before-trim-");
    // Cleared once the name is chosen, so a save queued right after this one does not set aside
    // the file this one writes.
    archivoIlegible = archivoRecortado = false;
    // The path is captured by value because the report may run after this function has returned,
    // when the writing is done off the frame.
    auto informe = [ruta](const FileWriter::Outcome& o) {
      if (!o.asideTried.empty())
        Log::Info(o.asideDone ? "The roster file was kept aside as " + o.asideTried
                              : "The roster file could not be set aside: " + ruta);
      if (!o.error.empty()) Log::Info("The roster file could not be saved: " + o.error);
    };
    // Written off the frame, in turn with the saves before it (a slow disk takes 400 ms); with
    // no engine running (a tool), at once.
    if (Engine::Exists()) Engine::Get().Writer().Replace(ruta, std::move(*bytes), informe, aparte);
    else FileWriter().Replace(ruta, std::move(*bytes), informe, aparte);
  } catch (const std::exception& e) {
    // The function returns nothing, so a failed save shows only in the log and the caller carries
    // on.
    Log::Info(std::string("The roster file could not be saved: ") + e.what());
  }
}
