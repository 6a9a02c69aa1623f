/*
 * Finds winning programs for a dealt board by searching over tile numbers, without touching the
 * scene. BuscarSecuencia explores arrow sequences breadth first, while BuscarReglasDeColor tries
 * every set of colour rules and walks the ant through each. Both take their steps through Vecina,
 * which stops them at closed sides and at the edge of the grid.
 */
#include "demo/ProgramSearch.h"

#include <algorithm>
#include <queue>
#include <set>

namespace {
const TipoDePieza kFlechas[] = {TipoDePieza::derecha, TipoDePieza::izquierda, TipoDePieza::arriba, TipoDePieza::abajo};

// The neighbouring tile in a direction, or -1 when that side is closed.
int Vecina(const TableroLeido& t, int n, TipoDePieza f) {
  // Tiles are numbered row by row, and n must be a valid tile. With 4 columns and 12 tiles, tile 3
  // has nothing to its right (3 % 4 = 3), up from 7 is 3, and down from 9 would be 13, so it gives
  // -1.
  const auto& c = t.celdas[static_cast<size_t>(n)];
  int cols = t.columnas;
  int total = static_cast<int>(t.celdas.size());
  int v = -1;
  switch (f) {
    case TipoDePieza::derecha: v = c.derecha || n % cols == cols - 1 ? -1 : n + 1; break;
    case TipoDePieza::izquierda: v = c.izquierda || n % cols == 0 ? -1 : n - 1; break;
    case TipoDePieza::arriba: v = c.arriba || n < cols ? -1 : n - cols; break;
    case TipoDePieza::abajo: v = c.abajo || n + cols >= total ? -1 : n + cols; break;
    default: break;
  }
  return v;
}

// One bit for each kind of leaf, so a set of leaves fits in an int: both together are 3, and
// picking up the same kind twice changes nothing.
int BitHoja(TipoDeObjeto t) {
  if (t == TipoDeObjeto::leaf) return 1;
  if (t == TipoDeObjeto::leaf2) return 2;
  return 0;
}
}  // namespace

std::optional<std::vector<TipoDePieza>> BuscarSecuencia(const TableroLeido& t, int hojasNecesarias, int maxPasos) {
  struct Estado {
    int casilla, hojas;
    std::vector<TipoDePieza> camino;
  };
  std::queue<Estado> cola;
  // A state is the tile together with the leaves carried, so the ant may come back over a tile
  // once it holds more.
  std::set<std::pair<int, int>> vistos;
  cola.push({t.inicio, 0, {}});
  vistos.insert({t.inicio, 0});
  while (!cola.empty()) {
    Estado e = cola.front();
    cola.pop();
    if (static_cast<int>(e.camino.size()) >= maxPasos) continue;
    for (TipoDePieza f : kFlechas) {
      int v = Vecina(t, e.casilla, f);
      if (v < 0) continue;
      TipoDeObjeto tipo = t.celdas[static_cast<size_t>(v)].tipo;
      if (tipo == TipoDeObjeto::redAnt) continue;
      int hojas = e.hojas | BitHoja(tipo);
      std::vector<TipoDePieza> camino = e.camino;
      camino.push_back(f);
      // Paths leave the queue in order of length, so the first to arrive with its leaves is a
      // shortest one. A heap reached too early is treated as an ordinary tile and can be crossed.
      if (tipo == TipoDeObjeto::leaves && (hojas & hojasNecesarias) == hojasNecesarias) return camino;
      if (vistos.insert({v, hojas}).second) cola.push({v, hojas, camino});
    }
  }
  return std::nullopt;
}

std::optional<std::map<TipoDeColor, TipoDePieza>> BuscarReglasDeColor(const TableroLeido& t, int presupuesto) {
  std::vector<TipoDeColor> colores;
  for (auto& c : t.celdas)
    if (c.color != TipoDeColor::VACIO && std::find(colores.begin(), colores.end(), c.color) == colores.end())
      colores.push_back(c.color);
  // Every colour gets one of the four arrows or none: few enough boards to try them all.
  size_t combinaciones = 1;
  for (size_t i = 0; i < colores.size(); ++i) combinaciones *= 5;
  std::optional<std::map<TipoDeColor, TipoDePieza>> mejor;
  int mejorPasos = presupuesto + 1;
  for (size_t k = 0; k < combinaciones; ++k) {
    std::map<TipoDeColor, TipoDePieza> reglas;
    // k is read as a base 5 number with one digit per colour, and digit 4 means no rule. With two
    // colours, k = 7 gives digits 2 and 1: up for the first, left for the second.
    size_t x = k;
    for (TipoDeColor c : colores) {
      size_t a = x % 5;
      x /= 5;
      if (a < 4) reglas[c] = kFlechas[a];
    }
    int casilla = t.inicio;
    // The budget also ends walks that go round in circles.
    for (int paso = 1; paso <= presupuesto; ++paso) {
      auto it = reglas.find(t.celdas[static_cast<size_t>(casilla)].color);
      if (it == reglas.end()) break;
      int v = Vecina(t, casilla, it->second);
      if (v < 0) break;
      casilla = v;
      if (t.celdas[static_cast<size_t>(casilla)].tipo == TipoDeObjeto::leaves) {
        // Fewer rules and fewer steps read more easily.
        int coste = paso * 10 + static_cast<int>(reglas.size());
        // Steps weigh ten times as much as rules: 4 steps with 3 rules cost 43 and beat 5 steps
        // with 1 rule, which cost 51.
        if (coste < mejorPasos * 10 + (mejor ? static_cast<int>(mejor->size()) : 99)) {
          mejor = reglas;
          mejorPasos = paso;
        }
        break;
      }
    }
  }
  if (mejor) {
    // Keep only the rules the walk uses.
    std::map<TipoDeColor, TipoDePieza> usadas;
    int casilla = t.inicio;
    // Repeats the winning walk exactly, so at() finds a rule on each tile it leaves.
    for (int paso = 0; paso < mejorPasos; ++paso) {
      TipoDeColor c = t.celdas[static_cast<size_t>(casilla)].color;
      usadas[c] = mejor->at(c);
      casilla = Vecina(t, casilla, mejor->at(c));
    }
    mejor = usadas;
  }
  return mejor;
}
