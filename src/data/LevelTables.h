#pragma once
#include <string>
#include <vector>

#include "data/Tipos.h"

// A wall between a tile and its neighbour to the right ('R') or below ('D').
struct Muro {
  int casilla;
  char lado;
};

// What a level teaches, which decides how the ant reads its program:
// `flechas` one arrow a slot; `repeticion` a number repeats the arrow beside it; `pareja` a number
// repeats a pair of arrows; `colores` colour slots bind each tile colour to an arrow.
enum class TipoDeNivel { flechas, repeticion, pareja, colores };

// Everything a level scene is built from and played by: a level designer changes this table, not
// code. A new level of a known kind is one more row and one picture for its menu button. Rows name
// their values; a value a row leaves out takes the default here (no colours, walls, number or colour
// slots, no budget, copies at full size, the usual approach speed).
struct NivelLayout {
  int nivel = 0;
  TipoDeNivel tipo = TipoDeNivel::flechas;
  int columnas = 3, filas = 3;               // tiles are numbered row by row from the top left
  std::vector<TipoDeColor> colores = {};     // one per tile; empty for plain tiles
  std::vector<Muro> muros = {};              // inner walls; every outer side is closed
  std::vector<TipoDeObjeto> objetos = {};    // scenery objects, in their home order
  int casillasCodigo = 0;                    // code slots; more than 8 stand in two columns
  int casillasNumero = 0;                    // number or colour slots (0: none)
  std::vector<int> paletaNumeros = {};       // number blocks of the repeat kinds
  std::vector<TipoDeColor> paletaColores = {};  // colour blocks of the colour kind
  int presupuesto = 0;                       // colour kind: instructions a run may take (0: no limit)
  bool pideHoja = false, pideHoja2 = false;  // the heap ends the run only when the ant carries these
  float escalaCopias = 1.0f;                 // local scale of a block copied into a slot
  std::string imagenMenu = "";               // the picture of the level's button in the menu
  float velocidadAproximacion = 1.0f;        // the ant's approach speed, world units a second
};

// The level with that number, or nothing: the game asks this, never the number itself.
const NivelLayout* BuscarNivel(int nivel);
// The level to build a scene from: the first one for a number the table does not hold.
const NivelLayout& LayoutDelNivel(int nivel);
const std::vector<NivelLayout>& TodosLosNiveles();
// Tiles on the level's board: the size of its occupancy record (the largest board's for no level).
int CasillasDelNivel(int nivel);
// The scene that plays a level.
std::string EscenaDelNivel(int nivel);
