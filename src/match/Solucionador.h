#pragma once
#include <map>
#include <optional>
#include <vector>

#include "data/Tipos.h"

class Casilla;
struct NivelLayout;

// A dealt board as the ant sees it: one entry per tile, by tile number.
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

// Reads the tiles of a scene: their colours, closed sides and what stands on them.
TableroLeido LeerCasillas(const std::vector<Casilla*>& casillas, int columnas);

// A program that fits the level's slots, as the blocks would be laid into them.
struct Programa {
  std::vector<TipoDePieza> flechas;              // code slot i holds flechas[i]
  std::vector<int> numeros;                      // number slot i holds numeros[i]; 0 for none
  std::map<TipoDeColor, TipoDePieza> reglas;     // colour kind: colour slot i and code slot i
};

// The shortest program, in slots, with which the ant picks up the leaves the level asks for and
// reaches the heap, never meeting a red ant, within the level's slots, blocks and budget; nothing
// when there is none. The search follows the run's own rules: a closed side keeps the ant where
// it is, a repeat walks tile by tile.
std::optional<Programa> BuscarPrograma(const TableroLeido& t, const NivelLayout& nivel);
