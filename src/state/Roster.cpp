#include <algorithm>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Nrbf.h"
#include "state/GameData.h"
#include "state/Parametros.h"

namespace {
// The file set aside, beside its place, before the next save writes there.
void Apartar(const std::string& ruta, const char* motivo) {
  if (!Files::Exists(ruta)) return;
  std::string aparte = ruta + motivo + Clock::Now().Format();
  std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ' ', '_');
  std::replace(aparte.begin() + static_cast<long>(ruta.size()), aparte.end(), ':', '-');
  if (Files::Rename(ruta, aparte)) Log::Info("The roster file was kept aside as " + aparte);
  else Log::Info("The roster file could not be set aside: " + ruta);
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
  std::string error = "it cannot be read";
  std::optional<LecturaGameData> leido;
  // Whatever goes wrong, the roster stays as the start-up made it.
  try {
    std::optional<std::string> bytes = Files::ReadAll(ruta, kLimitesGameData.maxBytes);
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
  if (leido->recortado) {
    archivoRecortado = true;
    Log::Info("The roster file has entries beyond its 6 players and the shop's items; they are loaded without them");
  }
  nombreLibreriaArchivo = std::move(leido->libreria);
  GameData& d = leido->datos;
  numeroDeUsuariosMasivos = std::clamp(d.numeroUsuarios, 0, numeroMaxMasivos);
  TomarDatos(std::move(d));
  return true;
}

void Parametros::TomarDatos(GameData&& d) {
  vectorScoresMasivo = std::move(d.vectorDataScoresMasivo);
  vectorIdsMasivo = std::move(d.vectorDataIdsMasivo);
  vectorGeneroMasivo = std::move(d.vectorDataGeneroMasivo);
  vectorEdadMasivo = std::move(d.vectorDataEdadMasivo);
  vectorNamesMasivo = std::move(d.vectorDataNamesMasivo);
  tiendaColoursMasivo = std::move(d.tiendaDataColours);
  tiendaSizeMasivo = std::move(d.tiendaDataSize);
  tiendaAccesoriesMasivo = std::move(d.tiendaDataAccesories);
}

GameData Parametros::DatosDelRoster() const {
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

void Parametros::SaveGamePrefs() {
  std::string ruta = RutaArchivo();
  try {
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
      TomarDatos(std::move(d));
    }
    if (archivoIlegible) Apartar(ruta, ".unreadable-");
    else if (archivoRecortado) Apartar(ruta, ".before-trim-");
    archivoIlegible = archivoRecortado = false;
    error = Files::WriteAtomic(ruta, *bytes);
    if (!error.empty()) Log::Info("The roster file could not be saved: " + error);
  } catch (const std::exception& e) {
    Log::Info(std::string("The roster file could not be saved: ") + e.what());
  }
}

void Parametros::ActualizarGuardarUsuarioActual(int32_t numUsu) {
  if (numUsu < 0 || numUsu >= numeroMaxMasivos) return;  // the screens offer slots 0 to 5 only
  jugadorActual = numUsu;
  jugadorElegido = true;
  datosDelFormulario = false;
  nombre = vectorNamesMasivo[numUsu];
  user2ID = NombreSinControles(nombre);  // a score label; the name itself stays as the roster has it
  intScore2 = vectorScoresMasivo[numUsu];
  edadyears = vectorEdadMasivo[numUsu];
  genero = vectorGeneroMasivo[numUsu];
  // A child not registered yet plays as 0 until the reply, never as the previous child.
  idNum2 = vectorIdsMasivo[numUsu];
  if (idNum2 == 0 && !RegistroEnCurso(numUsu)) SaveUsuario(numUsu);  // one registration per child
}
