#pragma once

// The runner of a level as the match controller sees it: it starts the program's run, tells
// whether a run ended without reaching the goal, and goes back to its start for another try.
// The level's ant (ant/ControladorAnt) is it while a level is open; nothing else is.
class CorredorDelNivel {
 public:
  static inline CorredorDelNivel* enNivel = nullptr;
  virtual void ComenzarEjecucion() = 0;
  // The run is over (the ant stopped and walks no more).
  virtual bool CarreraTerminada() const = 0;
  virtual void VolverAlInicio() = 0;

 protected:
  ~CorredorDelNivel() = default;
};
