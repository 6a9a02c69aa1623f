#pragma once
#include <optional>

#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Solucionador.h"
#include "platform/Engine.h"

// The shortest winning program for the board the level shows, from the blue ant's tile, as a
// child would lay it; nullopt when the board has none.
inline std::optional<Programa> BoardProgram(Engine& engine, const NivelLayout& nivel) {
  TableroLeido t = LeerCasillas(engine.FindAll<Casilla>(), nivel.columnas);
  t.inicio = engine.FindWithTag("blueAnt")->GetComponent<AnthillObject>()->posicionDeCasilla;
  return BuscarPrograma(t, nivel);
}
