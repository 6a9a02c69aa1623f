/*
 * Builds a playable level in code and loads it through two scenes. The first, "prep", creates the
 * shared Parametros, whose level, player count and board record Load then fills in. Only after
 * that does it load "mini", which BuildMiniLevel assembles, so the match starts with its settings
 * in place. The helpers below Load reach the running scene by object name or through the static
 * pointers of Parametros and Juego, so they are for use after Load.
 */
#pragma once
#include <string>
#include <vector>

#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "state/Parametros.h"
#include "support/Headless.h"

// A small level scene: the shared state, a camera, a square board of tiles one unit apart
// (numbered row by row from the top left, outer sides closed), scenery objects at home to the
// left, and a match controller with its buttons.
struct MiniLevelPlan {
  // Load writes the level and player count into Parametros; side and objects shape the scene
  // itself.
  int level = 1;
  int side = 3;
  int players = 2;
  std::vector<TipoDeObjeto> objects{TipoDeObjeto::blueAnt, TipoDeObjeto::redAnt, TipoDeObjeto::leaf,
                                    TipoDeObjeto::leaves};
};

inline void BuildMiniLevel(Engine& e, const MiniLevelPlan& plan) {
  e.CreateObject("Parametros")->AddComponent<Parametros>();
  SceneObject* cam = e.CreateObject("Main Camera");
  cam->localPosition = {0, 0, -10};
  cam->AddComponent<Camera>()->fitArea = {14, 9};
  e.UiRoot()->AddComponent<CanvasScaler>();
  SceneObject* board = e.CreateObject("tablero");
  int n = plan.side;
  for (int i = 0; i < n * n; ++i) {
    SceneObject* t = e.CreateObject("casilla_" + std::to_string(i), board);
    // Centres the board on the origin with y falling row by row: with side 3, tile 5 is column 2
    // of row 1 and lands at (1, 0).
    t->localPosition = {static_cast<float>(i % n) - (n - 1) / 2.0f, (n - 1) / 2.0f - static_cast<float>(i / n), 0};
    t->size = {1, 1};
    t->AddComponent<Collider>();
    auto* c = t->AddComponent<Casilla>();
    c->posicionCasilla = i;
    // The closed sides come from the tile's column and row. With side 3, tile 2 is closed to the
    // right and above, tile 4 nowhere; with side 1 the single tile is closed on its four sides.
    c->restIzquierda = i % n == 0;
    c->restDerecha = i % n == n - 1;
    c->restArriba = i / n == 0;
    c->restAbajo = i / n == n - 1;
  }
  SceneObject* homes = e.CreateObject("escenario");
  for (size_t i = 0; i < plan.objects.size(); ++i) {
    // The index in the name keeps two objects of the same kind apart when a test looks them up.
    SceneObject* o = e.CreateObject(std::string(Nombre(plan.objects[i])) + std::to_string(i), homes);
    o->localPosition = {-5, 3 - static_cast<float>(i), 0};
    o->size = {0.8f, 0.8f};
    if (plan.objects[i] == TipoDeObjeto::blueAnt) o->tag = "blueAnt";
    o->AddComponent<AnthillObject>()->tipoObjeto = plan.objects[i];
  }
  SceneObject* ctl = e.CreateObject("juego");
  auto* j = ctl->AddComponent<Juego>();
  auto button = [&](const std::string& name) {
    SceneObject* b = e.CreateObject(name, nullptr, Space::Ui);
    b->size = {100, 100};
    return ObjRef(b);
  };
  j->botonFinFase1 = button("botonFinFase1");
  // The action looks up Juego::juego when it runs instead of holding on to j.
  j->botonFinFase1->AddComponent<Button>("ActivarFase2()", [] { Juego::juego->ActivarFase2(); });
  j->botonFinFase2 = button("botonFinFase2");
  j->botonReset = button("botonReset");
  j->botonAtras = button("botonAtras");
  j->flechas = e.CreateObject("flechas");
  j->bunkerFase1 = e.CreateObject("bunkerFase1");
  j->bunkerFase2 = e.CreateObject("bunkerFase2");
  j->hormiguero1 = e.CreateObject("hormiguero1");
  j->hormigueroEncima = e.CreateObject("hormigueroEncima");
  for (const char* name : {"score1", "score2", "score1name", "score2name"})
    e.CreateObject(name, nullptr, Space::Ui)->AddComponent<Label>();
  // The labels made just above are found again by name, so the names here must match that list.
  j->score1 = e.FindByName("score1");
  j->score2 = e.FindByName("score2");
  j->score1name = e.FindByName("score1name");
  j->score2name = e.FindByName("score2name");
}

// Loads the mini level as the level menu would: mode, level and board record first.
class MiniLevelTest : public Headless {
 protected:
  void Load(const MiniLevelPlan& plan) {
    // The plan is captured by copy because the builder is stored in the engine and must not depend
    // on the caller's object.
    engine->RegisterScene("mini", [plan](Engine& e) { BuildMiniLevel(e, plan); });
    engine->RegisterScene("prep", [plan](Engine& e) {
      e.CreateObject("Parametros")->AddComponent<Parametros>()->SetNumeroDeJugadores(plan.players);
    });
    engine->LoadSceneNow("prep");
    Frames();
    Parametros* p = Parametros::parametros;
    p->SetNumeroDeJugadores(plan.players);
    p->partida.nivel = plan.level;
    // One zero per tile, so side 3 gives nine entries; the length has to match the board that
    // "mini" builds.
    p->partida.vectorPosicionesInts.assign(static_cast<size_t>(plan.side * plan.side), 0);
    engine->LoadScene("mini");
    Frames();
  }
  // Takes the row-by-row index, 0 to side * side - 1. TileC uses the result without a check, so
  // the tile must exist.
  SceneObject* Tile(int n) { return engine->FindByName("casilla_" + std::to_string(n)); }
  Casilla* TileC(int n) { return Tile(n)->GetComponent<Casilla>(); }
  SceneObject* Obj(const std::string& name) { return engine->FindByName(name); }
  Parametros* P() { return Parametros::parametros; }
  Juego* J() { return Juego::juego; }
};
