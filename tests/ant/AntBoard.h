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

struct Side {
  int tile;
  P side;
};

struct Board {
  int level = 1;
  int cols = 3, rows = 3;
  int antTile = 0;                // start tile
  Vec3 antOffset{0, 0, 0};        // the ant's place on its tile
  std::map<int, O> objects;       // what else stands on which tile
  std::map<int, C> tileColours;   // tile colours; others take defaultColour
  C defaultColour = C::VACIO;
  std::vector<Side> closedSides;  // closed sides besides the board's outer ones
  std::vector<P> codeSlots;       // code slots
  std::vector<int> numberSlots;   // number slots (levels 3 and 4)
  std::vector<C> colourSlots;     // colour slots (levels 5 and 6)
  bool wire = true;               // wire the leaves, red ant and anthill into the ant
  bool onTiles = true;            // scenery starts on its tiles; otherwise at home, off the board
  std::string scene;              // scene name; "escena_juego<level>" when empty
};

inline std::string TileName(int n) { return "casilla_" + std::to_string(n); }

inline void BuildBoard(Engine& e, const Board& t) {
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
    SceneObject* tile = build::Picture(e, board, TileName(n), "tile_plain", {float(x), -float(y), 0}, {1, 1});
    tile->AddComponent<Collider>()->size = {1, 1};
    auto* c = tile->AddComponent<Casilla>();
    c->posicionCasilla = n;
    auto it = t.tileColours.find(n);
    c->tipoColor = it != t.tileColours.end() ? it->second : t.defaultColour;
    c->restIzquierda = x == 0;
    c->restDerecha = x == t.cols - 1;
    c->restArriba = y == 0;
    c->restAbajo = y == t.rows - 1;
    tiles.push_back(tile);
  }
  for (const Side& l : t.closedSides) {
    auto* c = tiles[l.tile]->GetComponent<Casilla>();
    if (l.side == P::derecha) c->restDerecha = true;
    if (l.side == P::izquierda) c->restIzquierda = true;
    if (l.side == P::arriba) c->restArriba = true;
    if (l.side == P::abajo) c->restAbajo = true;
  }
  std::map<O, SceneObject*> puestos;
  SceneObject* casa = e.CreateObject("casa");
  casa->localPosition = {-5, 0, 0};
  for (auto& [n, kind] : t.objects) {
    SceneObject* o = build::Picture(e, casa, std::string("obj_") + Nombre(kind), "leaf", {0, -float(n), 0}, {0.7f, 0.7f});
    auto* a = o->AddComponent<AnthillObject>();
    a->tipoObjeto = kind;
    puestos[kind] = o;
    if (!t.onTiles) continue;
    o->SetParent(tiles[n], false);
    o->localPosition = {0, 0, 0};
    a->estaEnCasilla = true;
    a->padreCasilla = tiles[n];
    a->posicionDeCasilla = n;
    auto* c = tiles[n]->GetComponent<Casilla>();
    c->tipo = kind;
    c->SetDropable(false);
  }

  SceneObject* ant = MakeBlueAnt(e, t.onTiles ? tiles[t.antTile] : casa, t.antOffset, 1.0f);
  auto* a = ant->GetComponent<AnthillObject>();
  a->estaEnCasilla = true;
  a->padreCasilla = tiles[t.antTile];
  a->posicionDeCasilla = t.antTile;
  auto* inicio = tiles[t.antTile]->GetComponent<Casilla>();
  if (t.onTiles) {
    inicio->tipo = O::blueAnt;
    inicio->SetDropable(false);
  } else {
    a->estaEnCasilla = false;
    a->padreCasilla = nullptr;
  }
  if (t.wire) {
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
  for (size_t i = 0; i < t.codeSlots.size(); ++i) {
    SceneObject* s = build::Picture(e, codigo, "slot_" + std::to_string(i), "slot_code", {0, -float(i), 0}, {0.9f, 0.9f});
    auto* cp = s->AddComponent<CasillaPieza>();
    cp->tipo = t.codeSlots[i];
    cp->idCasilla = static_cast<int>(i);
  }
  size_t nNumeros = std::max(t.numberSlots.size(), t.colourSlots.size());
  if (nNumeros) {
    SceneObject* numeros = e.CreateObject("numeros");
    numeros->tag = "casillasNumero";
    numeros->localPosition = {9, 0, 0};
    for (size_t i = 0; i < nNumeros; ++i) {
      SceneObject* s = build::Picture(e, numeros, "num_" + std::to_string(i), "slot_number", {0, -float(i), 0}, {0.9f, 0.9f});
      auto* cn = s->AddComponent<CasillaPiezaNumero>();
      if (i < t.numberSlots.size()) cn->numero = t.numberSlots[i];
      if (i < t.colourSlots.size()) cn->color = t.colourSlots[i];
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
  void Load(const Board& t) {
    p->partida.nivel = t.level;
    p->partida.vectorPosicionesInts.assign(static_cast<size_t>(t.cols * t.rows), 0);
    p->partida.vectorEjecutadoInts.clear();
    p->partida.pasosPropuestos = 0;
    p->partida.pasosDados = 0;
    std::string name = t.scene.empty() ? "escena_juego" + std::to_string(t.level) : t.scene;
    engine->RegisterScene(name, [t](Engine& e) { BuildBoard(e, t); });
    engine->LoadSceneNow(name);
    Frames();
    ant = ControladorAnt::current;
    juego = Juego::juego;
  }
  void RunProgram() { juego->EjecutarCodigoFase2(); }
  // Frames until the end-of-run step has run (at most `max`); returns how many went by.
  int UntilRunEnds(int max = 6000) {
    int n = 0;
    while (!(ant->fin && !ant->enJuego) && n < max) {
      Frames();
      ++n;
    }
    return n;
  }
  void RunBoard(const Board& t) {
    Load(t);
    RunProgram();
    UntilRunEnds();
  }
  SceneObject* TileObject(int n) const { return engine->FindByName(TileName(n)); }
  SceneObject* AntObject() const { return ant->gameObject(); }
  std::vector<int32_t> WalkedPath() const { return p->partida.vectorEjecutadoInts; }

  Parametros* p = nullptr;
  ControladorAnt* ant = nullptr;
  Juego* juego = nullptr;
};
}  // namespace antboard
