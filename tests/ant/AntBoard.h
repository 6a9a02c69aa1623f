#pragma once
// A tiny level for the ant's tests: a board of tiles one world unit apart, scenery on tiles, the
// code and number (or colour) slots, the match controller and the blue ant on its start tile.
#include <map>
#include <string>
#include <vector>

#include "ant/AntLook.h"
#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "match/Juego.h"
#include "scenes/AntPrefab.h"
#include "scenes/Common.h"
#include "shop/DisfracesAnt.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace antboard {
using P = TipoDePieza;
using C = TipoDeColor;
using O = TipoDeObjeto;

struct Lado {
  int casilla;
  P lado;
};

struct Tablero {
  int nivel = 1;
  int cols = 3, rows = 3;
  int hormiga = 0;                   // start tile
  Vec3 posicionHormiga{0, 0, 0};     // the ant's place on its tile
  std::map<int, O> objetos;          // what else stands on which tile
  std::map<int, C> colores;          // tile colours; others take colorPorDefecto
  C colorPorDefecto = C::VACIO;
  std::vector<Lado> cerrados;        // closed sides besides the board's outer ones
  std::vector<P> codigo;             // code slots
  std::vector<int> numeros;          // number slots (levels 3 and 4)
  std::vector<C> coloresSlots;       // colour slots (levels 5 and 6)
  bool cablear = true;               // wire the leaves, red ant and anthill into the ant
  bool enCasillas = true;            // scenery starts on its tiles; otherwise at home, off the board
  std::string escena;                // scene name; "escena_juego<nivel>" when empty
};

inline std::string NombreCasilla(int n) { return "casilla_" + std::to_string(n); }

inline void Construir(Engine& e, const Tablero& t) {
  build::MainCamera(e, {16, 10});
  SceneObject* jo = e.CreateObject("juego");
  auto* juego = jo->AddComponent<Juego>();
  juego->botonReset = e.CreateObject("botonReset");
  juego->botonAtras = e.CreateObject("botonAtras");
  SceneObject* encima = build::Picture(e, nullptr, "hormigueroEncima", "anthill_top", {6, 3, 0}, {1, 1});
  juego->hormigueroEncima = encima;
  juego->score1 = build::Text(e, nullptr, "score1", "0", {0, 300, 0}, {100, 40})->gameObject();
  juego->score2 = build::Text(e, nullptr, "score2", "0", {200, 300, 0}, {100, 40})->gameObject();

  SceneObject* board = e.CreateObject("board");
  std::vector<SceneObject*> tiles;
  for (int n = 0; n < t.cols * t.rows; ++n) {
    int x = n % t.cols, y = n / t.cols;
    SceneObject* tile = build::Picture(e, board, NombreCasilla(n), "tile_plain", {float(x), -float(y), 0}, {1, 1});
    tile->AddComponent<Collider>()->size = {1, 1};
    auto* c = tile->AddComponent<Casilla>();
    c->posicionCasilla = n;
    auto it = t.colores.find(n);
    c->tipoColor = it != t.colores.end() ? it->second : t.colorPorDefecto;
    c->restIzquierda = x == 0;
    c->restDerecha = x == t.cols - 1;
    c->restArriba = y == 0;
    c->restAbajo = y == t.rows - 1;
    tiles.push_back(tile);
  }
  for (const Lado& l : t.cerrados) {
    auto* c = tiles[l.casilla]->GetComponent<Casilla>();
    if (l.lado == P::derecha) c->restDerecha = true;
    if (l.lado == P::izquierda) c->restIzquierda = true;
    if (l.lado == P::arriba) c->restArriba = true;
    if (l.lado == P::abajo) c->restAbajo = true;
  }
  std::map<O, SceneObject*> puestos;
  SceneObject* casa = e.CreateObject("casa");
  casa->localPosition = {-5, 0, 0};
  for (auto& [n, kind] : t.objetos) {
    SceneObject* o = build::Picture(e, casa, std::string("obj_") + Nombre(kind), "leaf", {0, -float(n), 0}, {0.7f, 0.7f});
    auto* a = o->AddComponent<AnthillObject>();
    a->tipoObjeto = kind;
    puestos[kind] = o;
    if (!t.enCasillas) continue;
    o->SetParent(tiles[n], false);
    o->localPosition = {0, 0, 0};
    a->estaEnCasilla = true;
    a->padreCasilla = tiles[n];
    a->posicionDeCasilla = n;
    auto* c = tiles[n]->GetComponent<Casilla>();
    c->tipo = kind;
    c->SetDropable(false);
  }

  SceneObject* ant = MakeBlueAnt(e, t.enCasillas ? tiles[t.hormiga] : casa, t.posicionHormiga, 1.0f);
  auto* a = ant->GetComponent<AnthillObject>();
  a->estaEnCasilla = true;
  a->padreCasilla = tiles[t.hormiga];
  a->posicionDeCasilla = t.hormiga;
  auto* inicio = tiles[t.hormiga]->GetComponent<Casilla>();
  if (t.enCasillas) {
    inicio->tipo = O::blueAnt;
    inicio->SetDropable(false);
  } else {
    a->estaEnCasilla = false;
    a->padreCasilla = nullptr;
  }
  if (t.cablear) {
    auto* c = ant->GetComponent<ControladorAnt>();
    c->hoja = puestos.count(O::leaf) ? puestos[O::leaf] : nullptr;
    c->hoja2 = puestos.count(O::leaf2) ? puestos[O::leaf2] : nullptr;
    c->redAnt = puestos.count(O::redAnt) ? puestos[O::redAnt] : nullptr;
    c->hormigueroEncima = encima;
    c->schoque = build::Sound(e, ant, "blueAnt_schoque", "bump")->gameObject();
  }

  SceneObject* codigo = e.CreateObject("codigo");
  codigo->tag = "casillas";
  codigo->localPosition = {8, 0, 0};
  for (size_t i = 0; i < t.codigo.size(); ++i) {
    SceneObject* s = build::Picture(e, codigo, "slot_" + std::to_string(i), "slot_code", {0, -float(i), 0}, {0.9f, 0.9f});
    auto* cp = s->AddComponent<CasillaPieza>();
    cp->tipo = t.codigo[i];
    cp->idCasilla = static_cast<int>(i);
  }
  size_t nNumeros = std::max(t.numeros.size(), t.coloresSlots.size());
  if (nNumeros) {
    SceneObject* numeros = e.CreateObject("numeros");
    numeros->tag = "casillasNumero";
    numeros->localPosition = {9, 0, 0};
    for (size_t i = 0; i < nNumeros; ++i) {
      SceneObject* s = build::Picture(e, numeros, "num_" + std::to_string(i), "slot_number", {0, -float(i), 0}, {0.9f, 0.9f});
      auto* cn = s->AddComponent<CasillaPiezaNumero>();
      if (i < t.numeros.size()) cn->numero = t.numeros[i];
      if (i < t.coloresSlots.size()) cn->color = t.coloresSlots[i];
      cn->idCasillaColor = static_cast<int>(i);
    }
  }
}

// Boots the shared state, then loads a tiny level and runs the ant through the real frame loop.
class AntFixture : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
    engine->LoadSceneNow("boot");
    Frames();
    p = Parametros::parametros;
    p->SetGuardoABaseDeDatos(false);
  }

  // Loads the level; its components start on the first frame.
  void Cargar(const Tablero& t) {
    p->partida.nivel = t.nivel;
    p->partida.vectorPosicionesInts.assign(static_cast<size_t>(t.cols * t.rows), 0);
    p->partida.vectorEjecutadoInts.clear();
    p->partida.pasosPropuestos = 0;
    p->partida.pasosDados = 0;
    std::string name = t.escena.empty() ? "escena_juego" + std::to_string(t.nivel) : t.escena;
    engine->RegisterScene(name, [t](Engine& e) { Construir(e, t); });
    engine->LoadSceneNow(name);
    Frames();
    ant = ControladorAnt::current;
    juego = Juego::juego;
  }
  void Ejecutar() { juego->EjecutarCodigoFase2(); }
  // Frames until the end-of-run step has run (at most `max`); returns how many went by.
  int HastaElFin(int max = 6000) {
    int n = 0;
    while (!(ant->fin && !ant->enJuego) && n < max) {
      Frames();
      ++n;
    }
    return n;
  }
  void Correr(const Tablero& t) {
    Cargar(t);
    Ejecutar();
    HastaElFin();
  }
  SceneObject* Casilla_(int n) const { return engine->FindByName(NombreCasilla(n)); }
  SceneObject* Hormiga() const { return ant->gameObject(); }
  std::vector<int32_t> Camino() const { return p->partida.vectorEjecutadoInts; }

  Parametros* p = nullptr;
  ControladorAnt* ant = nullptr;
  Juego* juego = nullptr;
};
}  // namespace antboard
