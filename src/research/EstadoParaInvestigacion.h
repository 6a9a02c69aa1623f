#pragma once
#include <cstdint>
#include <string>

class Outbox;

// What the research code reads of the game's shared state, and the player numbers a lookup
// finds: the shared state (state/Parametros) is it, and owns the outbox; research needs nothing
// above itself. Nothing is there before the shared state exists or after it is gone.
class EstadoParaInvestigacion {
 public:
  static inline EstadoParaInvestigacion* actual = nullptr;

  // Research records are kept and sent (the device takes part in the research).
  virtual bool GuardaRegistros() const = 0;
  virtual Outbox& Buzon() = 0;
  virtual int32_t Jugadores() const = 0;  // 1 or 2
  // The server's number of the player at position 1 or 2, and a number a lookup found for one.
  virtual int32_t NumeroDeJugador(int posicion) const = 0;
  virtual void PonerNumeroDeJugador(int posicion, int32_t numero) = 0;
  // With one player: the roster slot of the child now playing, when one was chosen.
  virtual bool HayJugadorElegido() const = 0;
  virtual int32_t JugadorElegido() const = 0;
  // The match's own record (its outbox id, empty before the first) and its server number.
  virtual const std::string& RegistroDePartida() const = 0;
  virtual int32_t NumeroDePartida() const = 0;
  virtual int32_t NivelActual() const = 0;
  // The board dealt, the program proposed and the steps run, as the level records write them.
  virtual std::string Tablero() const = 0;
  virtual std::string ProgramaPropuesto() const = 0;
  virtual std::string PasosDados() const = 0;
  // No match has begun since the start screen: moods given now wait for whose they are.
  virtual bool AntesDePartida() const = 0;

 protected:
  ~EstadoParaInvestigacion() = default;
};
