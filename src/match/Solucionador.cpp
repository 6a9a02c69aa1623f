#include "match/Solucionador.h"

#include <algorithm>
#include <queue>
#include <set>

#include "board/Casilla.h"
#include "data/LevelTables.h"

namespace {
const TipoDePieza kFlechas[] = {TipoDePieza::derecha, TipoDePieza::izquierda, TipoDePieza::arriba, TipoDePieza::abajo};

// The neighbouring tile in a direction, or -1 when that side is closed.
int Vecina(const TableroLeido& t, int n, TipoDePieza f) {
  const auto& c = t.celdas[static_cast<size_t>(n)];
  const int cols = t.columnas, total = static_cast<int>(t.celdas.size());
  switch (f) {
    case TipoDePieza::derecha: return c.derecha || n % cols == cols - 1 ? -1 : n + 1;
    case TipoDePieza::izquierda: return c.izquierda || n % cols == 0 ? -1 : n - 1;
    case TipoDePieza::arriba: return c.arriba || n < cols ? -1 : n - cols;
    case TipoDePieza::abajo: return c.abajo || n + cols >= total ? -1 : n + cols;
    case TipoDePieza::empty: return -1;
  }
  return -1;
}

// Where the ant is in a run: its tile and the leaves it carries (bit 1 the leaf, bit 2 the second).
struct Paso {
  int casilla;
  int hojas;
};
enum class Fin { sigue, gana, pierde };

// One move of the run: a closed side keeps the ant; a new tile does what stands on it.
Fin Mover(const TableroLeido& t, int hojasPedidas, Paso& p, TipoDePieza f) {
  if (f == TipoDePieza::empty) return Fin::sigue;
  int v = Vecina(t, p.casilla, f);
  if (v < 0) return Fin::sigue;
  p.casilla = v;
  switch (t.celdas[static_cast<size_t>(v)].tipo) {
    case TipoDeObjeto::redAnt: return Fin::pierde;
    case TipoDeObjeto::leaf: p.hojas |= 1; break;
    case TipoDeObjeto::leaf2: p.hojas |= 2; break;
    case TipoDeObjeto::leaves:
      if ((p.hojas & hojasPedidas) == hojasPedidas) return Fin::gana;
      break;
    default: break;
  }
  return Fin::sigue;
}

// One instruction of the sequence kinds: the arrows it walks, in order, and the blocks it takes.
struct Instruccion {
  TipoDePieza a = TipoDePieza::empty, b = TipoDePieza::empty;
  int veces = 0;  // the number beside it; 0 for none, which walks once
};

std::vector<Instruccion> Instrucciones(const NivelLayout& L) {
  std::vector<int> veces{0};
  if (L.tipo != TipoDeNivel::flechas && L.casillasNumero > 0)
    for (int n : L.paletaNumeros)
      if (n > 1) veces.push_back(n);
  std::vector<Instruccion> todas;
  for (TipoDePieza a : kFlechas)
    for (int v : veces) {
      if (L.tipo != TipoDeNivel::pareja) {
        todas.push_back({a, TipoDePieza::empty, v});
        continue;
      }
      todas.push_back({a, TipoDePieza::empty, v});
      for (TipoDePieza b : kFlechas) todas.push_back({a, b, v});
    }
  return todas;
}

Fin Ejecutar(const TableroLeido& t, int hojasPedidas, Paso& p, const Instruccion& i) {
  const int veces = std::max(i.veces, 1);
  for (int k = 0; k < veces; ++k)
    for (TipoDePieza f : {i.a, i.b})
      if (Fin r = Mover(t, hojasPedidas, p, f); r != Fin::sigue) return r;
  return Fin::sigue;
}

std::optional<Programa> BuscarSecuencia(const TableroLeido& t, const NivelLayout& L, int hojasPedidas) {
  // Each instruction takes one code slot, or two for a pair; a number takes the slot beside it.
  const bool parejas = L.tipo == TipoDeNivel::pareja;
  const int maximo = parejas ? std::min(L.casillasCodigo / 2, L.casillasNumero) : L.casillasCodigo;
  const std::vector<Instruccion> instrucciones = Instrucciones(L);
  struct Nodo {
    Paso paso;
    std::vector<Instruccion> camino;
  };
  std::queue<Nodo> cola;
  std::set<std::pair<int, int>> vistos{{t.inicio, 0}};
  cola.push({{t.inicio, 0}, {}});
  while (!cola.empty()) {
    Nodo n = std::move(cola.front());
    cola.pop();
    if (static_cast<int>(n.camino.size()) >= maximo) continue;
    for (const Instruccion& i : instrucciones) {
      if (i.veces > 0 && static_cast<int>(n.camino.size()) >= L.casillasNumero) continue;
      Paso p = n.paso;
      Fin r = Ejecutar(t, hojasPedidas, p, i);
      if (r == Fin::pierde) continue;
      std::vector<Instruccion> camino = n.camino;
      camino.push_back(i);
      if (r == Fin::gana) {
        Programa prog;
        for (const Instruccion& c : camino) {
          prog.flechas.push_back(c.a);
          if (parejas) prog.flechas.push_back(c.b);
          if (L.casillasNumero > 0) prog.numeros.push_back(c.veces);
        }
        return prog;
      }
      if (vistos.insert({p.casilla, p.hojas}).second) cola.push({p, std::move(camino)});
    }
  }
  return std::nullopt;
}

std::optional<Programa> BuscarReglas(const TableroLeido& t, const NivelLayout& L, int hojasPedidas) {
  // The colours a rule can name: those on the board that have a block in the palette.
  std::vector<TipoDeColor> colores;
  for (auto& c : t.celdas)
    if (c.color != TipoDeColor::VACIO && std::find(colores.begin(), colores.end(), c.color) == colores.end() &&
        std::find(L.paletaColores.begin(), L.paletaColores.end(), c.color) != L.paletaColores.end())
      colores.push_back(c.color);
  const size_t maxReglas = static_cast<size_t>(std::min(L.casillasNumero, L.casillasCodigo));
  const int presupuesto = L.presupuesto > 0 ? L.presupuesto : static_cast<int>(t.celdas.size()) * 4;
  // Every colour gets one of the four arrows or none: few enough to try them all.
  size_t combinaciones = 1;
  for (size_t i = 0; i < colores.size(); ++i) combinaciones *= 5;
  std::optional<Programa> mejor;
  int mejorCoste = 0;
  for (size_t k = 0; k < combinaciones; ++k) {
    std::map<TipoDeColor, TipoDePieza> reglas;
    size_t x = k;
    for (TipoDeColor c : colores) {
      size_t a = x % 5;
      x /= 5;
      if (a < 4) reglas[c] = kFlechas[a];
    }
    if (reglas.size() > maxReglas) continue;
    Paso p{t.inicio, 0};
    std::map<TipoDeColor, TipoDePieza> usadas;
    for (int paso = 1; paso <= presupuesto; ++paso) {
      TipoDeColor c = t.celdas[static_cast<size_t>(p.casilla)].color;
      auto it = reglas.find(c);
      if (it == reglas.end() || Vecina(t, p.casilla, it->second) < 0) break;  // runs out, or stays for good
      usadas[c] = it->second;
      Fin r = Mover(t, hojasPedidas, p, it->second);
      if (r == Fin::pierde) break;
      if (r == Fin::gana) {
        // Fewer steps first, then fewer rules: they read more easily.
        int coste = paso * 10 + static_cast<int>(usadas.size());
        if (!mejor || coste < mejorCoste) {
          mejor = Programa{};
          mejor->reglas = usadas;
          mejorCoste = coste;
        }
        break;
      }
    }
  }
  return mejor;
}
}  // namespace

TableroLeido LeerCasillas(const std::vector<Casilla*>& casillas, int columnas) {
  TableroLeido t;
  t.columnas = columnas;
  t.celdas.resize(casillas.size());
  for (const Casilla* c : casillas) {
    if (!c || c->posicionCasilla < 0 || c->posicionCasilla >= static_cast<int>(t.celdas.size())) continue;
    auto& celda = t.celdas[static_cast<size_t>(c->posicionCasilla)];
    celda.tipo = c->tipo;
    celda.color = c->tipoColor;
    celda.izquierda = c->restIzquierda;
    celda.derecha = c->restDerecha;
    celda.arriba = c->restArriba;
    celda.abajo = c->restAbajo;
  }
  return t;
}

std::optional<Programa> BuscarPrograma(const TableroLeido& t, const NivelLayout& L) {
  if (t.columnas <= 0 || t.inicio < 0 || t.inicio >= static_cast<int>(t.celdas.size())) return std::nullopt;
  const int hojasPedidas = (L.pideHoja ? 1 : 0) | (L.pideHoja2 ? 2 : 0);
  if (L.tipo == TipoDeNivel::colores) return BuscarReglas(t, L, hojasPedidas);
  return BuscarSecuencia(t, L, hojasPedidas);
}
