#pragma once
#include <string>
#include <vector>

#include "state/Tipos.h"

// A wall between a tile and its neighbour to the right ('R') or below ('D').
struct Muro {
  int casilla;
  char lado;
};

// Everything a level scene is built from: a level designer changes this table, not code.
struct NivelLayout {
  int nivel;
  int columnas, filas;                  // tiles are numbered row by row from the top left
  std::vector<TipoDeColor> colores;     // one per tile; empty for plain tiles
  std::vector<Muro> muros;              // inner walls; every outer side is closed
  std::vector<TipoDeObjeto> objetos;    // scenery objects, in their home order
  int casillasCodigo;                   // code slots; more than 8 stand in two columns
  int casillasNumero;                   // number or colour slots (0: none)
  std::vector<int> paletaNumeros;       // number blocks of levels 3 and 4
  std::vector<TipoDeColor> paletaColores;  // colour blocks of levels 5 and 6
  float velocidadAproximacion;          // the ant's approach speed, world units a second
};

const NivelLayout& LayoutDelNivel(int nivel);  // nivel 1 to 6
const std::vector<NivelLayout>& TodosLosNiveles();
