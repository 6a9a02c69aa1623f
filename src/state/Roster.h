#pragma once
// What is saved: the device's roster of up to six players (name, age, gender, points, server
// number and purchases of each slot), the working copy of the roster file, and that file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FieldTable.h"
#include "state/GameData.h"

class Roster {
 public:
  int32_t numUsuarioMasivo = 0;
  int32_t numeroDeUsuariosMasivos = 0;
  bool hayUsuarios = false;
  std::vector<int32_t> vectorScoresMasivo;
  std::vector<int32_t> vectorIdsMasivo;
  std::vector<int32_t> vectorGeneroMasivo;
  std::vector<int32_t> vectorEdadMasivo;
  std::vector<std::string> vectorNamesMasivo;
  GridGameData tiendaColoursMasivo;
  GridGameData tiendaSizeMasivo;
  GridGameData tiendaAccesoriesMasivo;
  int32_t numeroMaxMasivos = 6;
  int32_t jugadorActual = 0;
  // A roster player has been chosen in this run of the game, so the slot `jugadorActual`
  // belongs to the child now playing (two-player matches never choose one).
  bool jugadorElegido = false;
  // The roster file's library name, kept when the game rewrites a file it read.
  std::string nombreLibreriaArchivo;
  // The roster file could not be read: it is kept aside before the next save.
  bool archivoIlegible = false;
  // The roster file was taken without the entries beyond the game's shape: kept aside likewise.
  bool archivoRecortado = false;

  // Its fields, shown in the shared state's dump as the shared state's own.
  static const FieldTable<Roster>& Table();

  // Six empty slots ("Me", no points, nothing bought), as at start-up before the file is read.
  void Vaciar();
  // The slot of the child now playing, when a roster player has been chosen and the slot is one.
  bool HayJugadorElegido() const {
    return jugadorElegido && jugadorActual >= 0 && jugadorActual < static_cast<int32_t>(vectorScoresMasivo.size());
  }
  // The purchase grid of a kind of item ("accesorio", "colour" or "size"); null for another.
  GridGameData* GridDe(const std::string& tipo);

  // ---- the roster file ----
  std::string RutaArchivo() const;
  void CargarCrearGamePrefs();
  bool LoadGamePrefs();
  // Writes the file off the frame (at once when no engine runs, as in a tool).
  void SaveGamePrefs();
  // The roster as the file's record, and back (the count stays the caller's).
  GameData DatosDelRoster() const;
  void TomarDatos(GameData&& d);
  // Takes the child in `slot` off: the children after it move up one slot, with their points,
  // numbers and purchases. False when there is no such child. Saving is the caller's step.
  bool Quitar(int32_t slot);

 private:
  std::string myFilePath;
  std::string myFilePath2;
  std::string nombreArchivoUserPrefs = "/ZorvikData";
  std::string nombreArchivoUserExten = ".dat";
};
