#include "scenes/LevelTables.h"

namespace {
using C = TipoDeColor;
using O = TipoDeObjeto;

const std::vector<NivelLayout>& Tabla() {
  static const std::vector<NivelLayout> niveles = {
      // Level 1: a 3x3 meadow; the leaf, then the heap.
      {1, 3, 3, {}, {{1, 'D'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaves}, 8, 0, {}, {}, 1.0f},
      // Level 2: 4x4, two leaves to gather.
      {2, 4, 4, {}, {{5, 'R'}, {10, 'D'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves}, 12, 0, {}, {}, 1.0f},
      // Level 3: repeats: one number beside each arrow.
      {3, 4, 4, {}, {{1, 'D'}, {10, 'R'}}, {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves}, 6, 6, {2, 3, 4, 5}, {}, 1.0f},
      // Level 4: repeats of pairs of arrows.
      {4, 4, 4, {}, {{4, 'R'}, {6, 'D'}, {11, 'D'}}, {O::blueAnt, O::leaf, O::leaf2, O::leaves}, 8, 4, {2, 3, 4, 5}, {}, 1.0f},
      // Level 5: colour rules on a 3x3 board of four colours.
      {5, 3, 3,
       {C::amarillo, C::amarillo, C::azul,
        C::verde, C::rojo, C::azul,
        C::verde, C::rojo, C::rojo},
       {}, {O::blueAnt, O::leaves}, 4, 4, {}, {C::amarillo, C::azul, C::rojo, C::verde}, 1.0f},
      // Level 6: all six colours on a 4x4 board.
      {6, 4, 4,
       {C::amarillo, C::amarillo, C::amarillo, C::azul,
        C::verde, C::rojo, C::rojo, C::azul,
        C::verde, C::magenta, C::gris, C::azul,
        C::verde, C::magenta, C::gris, C::gris},
       {{9, 'R'}}, {O::blueAnt, O::leaves}, 6, 6, {},
       {C::amarillo, C::azul, C::rojo, C::verde, C::magenta, C::gris}, 1.0f},
  };
  return niveles;
}
}  // namespace

const std::vector<NivelLayout>& TodosLosNiveles() { return Tabla(); }
const NivelLayout& LayoutDelNivel(int nivel) {
  const auto& t = Tabla();
  if (nivel < 1 || nivel > static_cast<int>(t.size())) return t[0];
  return t[static_cast<size_t>(nivel - 1)];
}
