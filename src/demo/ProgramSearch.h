#pragma once
#include <map>
#include <optional>
#include <vector>

#include "state/Tipos.h"

// What the demo reads off a dealt board: one entry per tile, by tile number.
struct TableroLeido {
  int columnas = 0;
  struct Celda {
    TipoDeObjeto tipo = TipoDeObjeto::empty;
    TipoDeColor color = TipoDeColor::VACIO;
    bool izquierda = false, derecha = false, arriba = false, abajo = false;  // closed sides
  };
  std::vector<Celda> celdas;
  int inicio = 0;  // the blue ant's tile
};

// The shortest sequence of arrows that picks up the leaves the level needs and ends on the heap,
// never meeting a red ant; nothing when none fits in `maxPasos`.
std::optional<std::vector<TipoDePieza>> BuscarSecuencia(const TableroLeido& t, int hojasNecesarias, int maxPasos);

// Colour rules (colour -> arrow) that walk the ant from its tile onto the heap within the budget.
std::optional<std::map<TipoDeColor, TipoDePieza>> BuscarReglasDeColor(const TableroLeido& t, int presupuesto);
