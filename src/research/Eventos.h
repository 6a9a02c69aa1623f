#pragma once
#include <cstdint>
#include <string>

#include "data/Tipos.h"

// The detailed event stream for research: every attempt, every edit of the program, every step
// of a run. The game calls one of these at each place where something happens; each event gets
// the session's order number, the local time with its offset from UTC, the level, the board's
// seed and layout, the attempt number, the game version, the installation's random id, the
// server's player numbers (never a name), the player who acted and the match. Events go out
// through the outbox as event records, several to a record, and only to a server that takes
// them (Outbox). Nothing is kept when the research records are off.
//
// A session is one child (with two players, one pair) playing: it begins when they start a match
// and ends when another child starts one, or with the game. A child whose registration has not
// been answered yet is named by it, so the events carry the number once the server gives it.
// Attempts count per child and level for as long as the game runs.
class Eventos {
 public:
  static constexpr const char* kVersion = "1.2.0";
  // The installation's random id, made on first use and kept in the data folder.
  static constexpr const char* kArchivoDispositivo = "/ZorvikDevice.id";

  static void InicioDeSesion();
  static void FinDeSesion();
  // A match begins for the child now chosen (one player) or the two numbers typed (two players):
  // another child than the session's starts a session of their own. Moods given before play
  // are written now, when it is known whose they are.
  static void NuevoJugador();
  // The child in this roster slot was taken off the roster; those after it moved up one.
  static void JugadorQuitado(int slot);
  // The level scene has dealt its board (one-player) or is ready for phase 1: a new attempt.
  static void NivelAbierto();
  // The same level once more without leaving it: a new attempt.
  static void OtraVez();
  // The level left before its run ended, or after it.
  static void NivelAbandonado();
  static void NivelTerminado();
  // A block went into code, number or colour slot `casilla` (its index in its family; `bloque`
  // what it holds now, "flechas=derecha"), came out of it (`bloque`: what it held), or moved
  // into slot `hasta` from slot `desde`. A slot below 0 is none: nothing is written.
  static void Colocado(int32_t casilla, const std::string& bloque);
  static void Quitado(int32_t casilla, const std::string& bloque);
  static void Movido(int32_t desde, int32_t hasta, const std::string& bloque);
  // Player 1 put a scenery object on a board tile, or lifted it off.
  static void EscenarioColocado(int baldosa, TipoDeObjeto objeto);
  static void EscenarioQuitado(int baldosa, TipoDeObjeto objeto);
  static void Ejecucion();
  // A step of the run: to board tile `baldosa` (-1: none), following code slot `casilla` (-1:
  // none), stopped by a fence or not.
  static void Paso(TipoDePieza flecha, bool valla, int32_t baldosa, int32_t casilla);
  // The run ended: the program reached the goal (`ganada`), or the red ant caught the blue one
  // (`alcanzada`); else it stopped at a fence or ran out of steps.
  static void FinDeEjecucion(bool ganada, bool alcanzada);
  static void Compra(const std::string& tipo, int id, int precio);
  // A child gave a mood (`jugador` 1 or 2), before or after play.
  static void Animo(int jugador, int animo);

  // The program in the slots now: "flechas=a,b,...;numeros=n,...;colores=c,..." (only the
  // families the level has), the slots in scene order, as `programaEnCasillas` reads it; the
  // level's match controller gives it the board's reader. "flechas=" before it is given.
  static inline std::string (*programaEnCasillas)() = nullptr;
  static std::string Programa() { return programaEnCasillas ? programaEnCasillas() : "flechas="; }
  // "yyyy-MM-ddTHH:mm:ss.mmm" in local time, and its offset from UTC as "+hh:mm".
  static std::string Hora(std::int64_t micros);
  static std::string Zona(std::int64_t micros);
  static std::string Dispositivo();
  // Events made but not yet handed to the outbox (steps wait for the end of their run).
  static size_t EnEspera();
};
