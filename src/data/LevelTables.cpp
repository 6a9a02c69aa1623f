#include "data/LevelTables.h"

#include <algorithm>

namespace {
using C = TipoDeColor;
using O = TipoDeObjeto;
using K = TipoDeNivel;

const std::vector<NivelLayout>& Tabla() {
  static const std::vector<NivelLayout> niveles = {
      // Level 1: a 3x3 meadow; the leaf, then the heap.
      {1, K::flechas, 3, 3, {}, {{1, 'D'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaves}, 8, 0, {}, {}, 0, true, false,
       1.0f, "level_1", 1.0f},
      // Level 2: 4x4, two leaves to gather; the copies are smaller to fit twelve slots.
      {2, K::flechas, 4, 4, {}, {{5, 'R'}, {10, 'D'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves}, 12, 0,
       {}, {}, 0, true, true, 0.75f, "level_2", 1.0f},
      // Level 3: repeats: one number beside each arrow.
      {3, K::repeticion, 4, 4, {}, {{1, 'D'}, {10, 'R'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves}, 6, 6,
       {2, 3, 4, 5}, {}, 0, true, true, 1.0f, "level_3", 1.0f},
      // Level 4: repeats of pairs of arrows.
      {4, K::pareja, 4, 4, {}, {{4, 'R'}, {6, 'D'}, {11, 'D'}}, {O::blueAnt, O::leaf, O::leaf2, O::leaves}, 8, 4,
       {2, 3, 4, 5}, {}, 0, true, true, 1.0f, "level_4", 1.0f},
      // Level 5: colour rules on a 3x3 board of four colours.
      {5, K::colores, 3, 3,
       {C::amarillo, C::amarillo, C::azul,
        C::verde, C::rojo, C::azul,
        C::verde, C::rojo, C::rojo},
       {}, {O::blueAnt, O::leaves}, 4, 4, {}, {C::amarillo, C::azul, C::rojo, C::verde}, 12, false, false, 1.0f,
       "level_5", 1.0f},
      // Level 6: all six colours on a 4x4 board.
      {6, K::colores, 4, 4,
       {C::amarillo, C::amarillo, C::amarillo, C::azul,
        C::verde, C::rojo, C::rojo, C::azul,
        C::verde, C::magenta, C::gris, C::azul,
        C::verde, C::magenta, C::gris, C::gris},
       {{9, 'R'}}, {O::blueAnt, O::leaves}, 6, 6, {},
       {C::amarillo, C::azul, C::rojo, C::verde, C::magenta, C::gris}, 24, false, false, 1.0f, "level_6", 1.0f},
  };
  return niveles;
}
}  // namespace

const std::vector<NivelLayout>& TodosLosNiveles() { return Tabla(); }

const NivelLayout* BuscarNivel(int nivel) {
  for (const NivelLayout& L : Tabla())
    if (L.nivel == nivel) return &L;
  return nullptr;
}

const NivelLayout& LayoutDelNivel(int nivel) {
  const NivelLayout* L = BuscarNivel(nivel);
  return L ? *L : Tabla().front();
}

int CasillasDelNivel(int nivel) {
  if (const NivelLayout* L = BuscarNivel(nivel)) return L->columnas * L->filas;
  // No level chosen yet: room for the largest board, so that any tile number fits.
  int mayor = 0;
  for (const NivelLayout& L : Tabla()) mayor = std::max(mayor, L.columnas * L.filas);
  return mayor;
}

std::string EscenaDelNivel(int nivel) { return "escena_juego" + std::to_string(nivel); }
