#include "data/LevelTables.h"

#include <algorithm>

namespace {
using C = TipoDeColor;
using O = TipoDeObjeto;
using K = TipoDeNivel;

const std::vector<NivelLayout>& Tabla() {
  static const std::vector<NivelLayout> niveles = {
      // Level 1: a 3x3 meadow; the leaf, then the heap.
      {.nivel = 1, .tipo = K::flechas, .columnas = 3, .filas = 3,
       .muros = {{1, 'D'}},
       .objetos = {O::blueAnt, O::redAnt, O::leaf, O::leaves},
       .casillasCodigo = 8,
       .pideHoja = true,
       .imagenMenu = "level_1"},
      // Level 2: 4x4, two leaves to gather; the copies are smaller to fit twelve slots.
      {.nivel = 2, .tipo = K::flechas, .columnas = 4, .filas = 4,
       .muros = {{5, 'R'}, {10, 'D'}},
       .objetos = {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves},
       .casillasCodigo = 12,
       .pideHoja = true, .pideHoja2 = true,
       .escalaCopias = 0.75f,
       .imagenMenu = "level_2"},
      // Level 3: repeats: one number beside each arrow.
      {.nivel = 3, .tipo = K::repeticion, .columnas = 4, .filas = 4,
       .muros = {{1, 'D'}, {10, 'R'}},
       .objetos = {O::blueAnt, O::redAnt, O::leaf, O::leaf2, O::leaves},
       .casillasCodigo = 6, .casillasNumero = 6,
       .paletaNumeros = {2, 3, 4, 5},
       .pideHoja = true, .pideHoja2 = true,
       .imagenMenu = "level_3"},
      // Level 4: repeats of pairs of arrows.
      {.nivel = 4, .tipo = K::pareja, .columnas = 4, .filas = 4,
       .muros = {{4, 'R'}, {6, 'D'}, {11, 'D'}},
       .objetos = {O::blueAnt, O::leaf, O::leaf2, O::leaves},
       .casillasCodigo = 8, .casillasNumero = 4,
       .paletaNumeros = {2, 3, 4, 5},
       .pideHoja = true, .pideHoja2 = true,
       .imagenMenu = "level_4"},
      // Level 5: colour rules on a 3x3 board of four colours.
      {.nivel = 5, .tipo = K::colores, .columnas = 3, .filas = 3,
       .colores = {C::amarillo, C::amarillo, C::azul,
                   C::verde, C::rojo, C::azul,
                   C::verde, C::rojo, C::rojo},
       .objetos = {O::blueAnt, O::leaves},
       .casillasCodigo = 4, .casillasNumero = 4,
       .paletaColores = {C::amarillo, C::azul, C::rojo, C::verde},
       .presupuesto = 12,
       .imagenMenu = "level_5"},
      // Level 6: all six colours on a 4x4 board.
      {.nivel = 6, .tipo = K::colores, .columnas = 4, .filas = 4,
       .colores = {C::amarillo, C::amarillo, C::amarillo, C::azul,
                   C::verde, C::rojo, C::rojo, C::azul,
                   C::verde, C::magenta, C::gris, C::azul,
                   C::verde, C::magenta, C::gris, C::gris},
       .muros = {{9, 'R'}},
       .objetos = {O::blueAnt, O::leaves},
       .casillasCodigo = 6, .casillasNumero = 6,
       .paletaColores = {C::amarillo, C::azul, C::rojo, C::verde, C::magenta, C::gris},
       .presupuesto = 24,
       .imagenMenu = "level_6"},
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
