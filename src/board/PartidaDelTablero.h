#pragma once

// The match as the board's pieces see it: which phase it is in, and the count of scenery
// objects on the board. The level's match controller (match/Juego) is it while a level is open;
// nothing else is.
class PartidaDelTablero {
 public:
  static inline PartidaDelTablero* enCurso = nullptr;
  // Player 1 has finished placing the scenery.
  virtual bool Fase1Terminada() const = 0;
  // The program runs: the panel's blocks stay where they are.
  virtual bool FaseEjecucion() const = 0;
  // A scenery object went onto a tile, or came off one.
  virtual void IncrementaContador() = 0;
  virtual void DecrementaContador() = 0;

 protected:
  ~PartidaDelTablero() = default;
};
