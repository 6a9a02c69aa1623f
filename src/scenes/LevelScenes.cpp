#include <algorithm>
#include <string>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "scenes/AntPrefab.h"
#include "scenes/BlockPrefabs.h"
#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "scenes/LevelTables.h"
#include "scenes/Scenes.h"
#include "scenes/SoundClips.h"
#include "screens/Camara.h"
#include "screens/Demostracion.h"

namespace {
// Where things stand, in world units (a tile is one unit; the camera shows about 14 x 9).
constexpr Vec3 kCentroTablero{-3.1f, -0.5f, 0};
constexpr float kXCasas = -6.3f;        // home column of the scenery objects
constexpr float kXColumnaIzq = 0.45f;   // code slots (colour slots in levels 5 and 6)
constexpr float kXColumnaDcha = 1.45f;  // number slots (code slots in levels 5 and 6)
constexpr float kYPrimeraCasilla = 2.95f;
constexpr float kPasoCasillas = 0.9f;
constexpr float kXPaleta = 3.1f;
constexpr float kPasoPaleta = 1.05f;

std::string Imagen(TipoDeColor c) {
  return c == TipoDeColor::VACIO ? std::string("tile_plain") : std::string("tile_") + Nombre(c);
}
std::string ImagenObjeto(TipoDeObjeto t) {
  switch (t) {
    case TipoDeObjeto::redAnt: return "red_ant";
    case TipoDeObjeto::leaf: return "leaf";
    case TipoDeObjeto::leaf2: return "leaf2";
    case TipoDeObjeto::leaves: return "heap";
    default: return "";
  }
}

Vec3 PosicionCasilla(const NivelLayout& L, int n) {
  int col = n % L.columnas, fila = n / L.columnas;
  return {(static_cast<float>(col) - (L.columnas - 1) / 2.0f), ((L.filas - 1) / 2.0f - static_cast<float>(fila)), 0};
}

// A tile with its number, colour and walls; every closed side shows a fence.
void Casillas(Engine& e, SceneObject* tablero, const NivelLayout& L) {
  int total = L.columnas * L.filas;
  for (int n = 0; n < total; ++n) {
    TipoDeColor color = L.colores.empty() ? TipoDeColor::VACIO : L.colores[static_cast<size_t>(n)];
    SceneObject* t = build::Picture(e, tablero, "casilla_" + std::to_string(n), Imagen(color), PosicionCasilla(L, n), {1, 1});
    t->AddComponent<Collider>()->size = {1, 1};
    auto* c = t->AddComponent<Casilla>();
    c->posicionCasilla = n;
    c->tipoColor = color;
    int col = n % L.columnas, fila = n / L.columnas;
    c->restIzquierda = col == 0;
    c->restDerecha = col == L.columnas - 1;
    c->restArriba = fila == 0;
    c->restAbajo = fila == L.filas - 1;
  }
  for (const Muro& m : L.muros) {
    auto* a = tablero->Child(static_cast<size_t>(m.casilla))->GetComponent<Casilla>();
    int vecina = m.lado == 'R' ? m.casilla + 1 : m.casilla + L.columnas;
    if (vecina >= total) continue;
    auto* b = tablero->Child(static_cast<size_t>(vecina))->GetComponent<Casilla>();
    if (m.lado == 'R') a->restDerecha = b->restIzquierda = true;
    else a->restAbajo = b->restArriba = true;
  }
  // Fences go on top of every tile, drawn under the scenery.
  for (int n = 0; n < total; ++n) {
    SceneObject* t = tablero->Child(static_cast<size_t>(n));
    auto* c = t->GetComponent<Casilla>();
    std::string base = "valla_" + std::to_string(n) + "_";
    if (c->restDerecha) build::Picture(e, t, base + "d", "fence_v", {0.47f, 0, 0}, {0.16f, 1.0f});
    if (c->restIzquierda) build::Picture(e, t, base + "i", "fence_v", {-0.47f, 0, 0}, {0.16f, 1.0f});
    if (c->restArriba) build::Picture(e, t, base + "a", "fence_h", {0, 0.47f, 0}, {1.0f, 0.16f});
    if (c->restAbajo) build::Picture(e, t, base + "b", "fence_h", {0, -0.47f, 0}, {1.0f, 0.16f});
  }
}

// Code slots in one column; a long program without numbers fills a second column beside it.
int FilasDeCodigo(const NivelLayout& L) {
  return L.casillasNumero == 0 && L.casillasCodigo > 8 ? (L.casillasCodigo + 1) / 2 : L.casillasCodigo;
}

float YCasillaPrograma(const NivelLayout& L, int i) {
  // Pairs of arrows stand in groups of two.
  float y = kYPrimeraCasilla - static_cast<float>(i) * kPasoCasillas;
  if (L.tipo == TipoDeNivel::pareja) y -= static_cast<float>(i / 2) * 0.12f;
  return y;
}

void Columnas(Engine& e, const NivelLayout& L) {
  bool colores = L.tipo == TipoDeNivel::colores;
  SceneObject* codigo = e.CreateObject("casillas");
  codigo->tag = "casillas";
  codigo->localPosition = {colores ? kXColumnaDcha : kXColumnaIzq, 0, 0};
  int porColumna = FilasDeCodigo(L);
  for (int i = 0; i < L.casillasCodigo; ++i) {
    float x = i < porColumna ? 0 : kXColumnaDcha - kXColumnaIzq;
    MakeCodeSlot(e, codigo, i, {x, YCasillaPrograma(L, i % porColumna), 0});
  }
  if (L.casillasNumero == 0) return;
  SceneObject* numeros = e.CreateObject("casillasNumero");
  numeros->tag = "casillasNumero";
  numeros->localPosition = {colores ? kXColumnaIzq : kXColumnaDcha, 0, 0};
  for (int i = 0; i < L.casillasNumero; ++i) {
    // A number stands beside its pair of arrows in the pair kind, beside its arrow otherwise.
    float y = L.tipo == TipoDeNivel::pareja ? (YCasillaPrograma(L, 2 * i) + YCasillaPrograma(L, 2 * i + 1)) / 2
                                            : YCasillaPrograma(L, i);
    MakeNumberSlot(e, numeros, i, {0, y, 0}, colores);
  }
}

SceneObject* Paletas(Engine& e, const NivelLayout& L) {
  SceneObject* flechas = e.CreateObject("flechas");
  const TipoDePieza orden[] = {TipoDePieza::derecha, TipoDePieza::izquierda, TipoDePieza::arriba, TipoDePieza::abajo};
  for (int i = 0; i < 4; ++i) MakeArrowBlock(e, flechas, orden[i], {kXPaleta + i * kPasoPaleta, 2.6f, 0});
  if (!L.paletaNumeros.empty()) {
    SceneObject* paleta = e.CreateObject("paletaNumeros", flechas);
    for (size_t i = 0; i < L.paletaNumeros.size(); ++i)
      MakeNumberBlock(e, paleta, L.paletaNumeros[i], {kXPaleta + static_cast<float>(i) * kPasoPaleta, 1.1f, 0});
  }
  if (!L.paletaColores.empty()) {
    SceneObject* paleta = e.CreateObject("paletaColores", flechas);
    for (size_t i = 0; i < L.paletaColores.size(); ++i) {
      float x = kXPaleta + static_cast<float>(i % 3) * kPasoPaleta;
      float y = 1.1f - static_cast<float>(i / 3) * kPasoPaleta;
      MakeColourBlock(e, paleta, L.paletaColores[i], {x, y, 0});
    }
  }
  return flechas;
}
}  // namespace

void BuildLevel(Engine& e, int nivel) {
  const NivelLayout& L = LayoutDelNivel(nivel);
  build::Singletons(e);
  // Before every object that reads the level wakes: the ant, the blocks, the match controller.
  if (GameSettings::Get().directScene) e.CreateObject("escenaDirecta")->AddComponent<EscenaDirecta>(nivel);
  build::MainCamera(e, {14, 9});
  build::Canvas(e, {1280, 800}, 0);

  // The world, back to front.
  build::Fondo(e, "bg_meadow", 24);
  Vec2 tam{static_cast<float>(L.columnas) + 0.6f, static_cast<float>(L.filas) + 0.6f};
  SceneObject* bunker1 = build::Picture(e, nullptr, "bunkerFase1", "bunker1", kCentroTablero, tam);
  bool dosColumnas = L.casillasNumero > 0 || L.casillasCodigo > 8;
  float xColumnas = dosColumnas ? (kXColumnaIzq + kXColumnaDcha) / 2 : kXColumnaIzq;
  // The code panel's backing reaches just past its first and last slot.
  float arriba = kYPrimeraCasilla + 0.6f, abajo = YCasillaPrograma(L, FilasDeCodigo(L) - 1) - 0.6f;
  SceneObject* bunker2 = build::Picture(e, nullptr, "bunkerFase2", "bunker2", {xColumnas, (arriba + abajo) / 2, 0},
                                        {dosColumnas ? 2.2f : 1.25f, arriba - abajo});
  // The anthills sit on the board's top edge, clear of the scenery's home column.
  Vec3 esquina = kCentroTablero + Vec3{-tam.x / 2 + 0.75f, tam.y / 2 + 0.3f, 0};
  SceneObject* hormiguero1 = build::Picture(e, nullptr, "hormiguero1", "anthill", esquina, {1.3f, 1.0f});
  SceneObject* hormigueroEncima =
      build::Picture(e, nullptr, "hormigueroEncima", "anthill_top", esquina + Vec3{0.8f, 0.1f, 0}, {0.8f, 0.6f});

  SceneObject* tablero = e.CreateObject("tablero");
  tablero->localPosition = kCentroTablero;
  Casillas(e, tablero, L);
  Columnas(e, L);
  SceneObject* flechas = Paletas(e, L);

  // The scenery objects wait at home beside the board.
  SceneObject* casas = e.CreateObject("escenario");
  ControladorAnt* hormiga = nullptr;
  SceneObject *hoja = nullptr, *hoja2 = nullptr, *roja = nullptr;
  for (size_t i = 0; i < L.objetos.size(); ++i) {
    Vec3 casa{kXCasas, 2.3f - static_cast<float>(i) * 1.15f, 0};
    TipoDeObjeto t = L.objetos[i];
    if (t == TipoDeObjeto::blueAnt) {
      hormiga = MakeBlueAnt(e, casas, casa, L.velocidadAproximacion)->GetComponent<ControladorAnt>();
      continue;
    }
    SceneObject* o = build::Picture(e, casas, std::string(Nombre(t)), ImagenObjeto(t), casa, {0.8f, 0.8f});
    o->AddComponent<AnthillObject>()->tipoObjeto = t;
    if (t == TipoDeObjeto::leaf) hoja = o;
    if (t == TipoDeObjeto::leaf2) hoja2 = o;
    if (t == TipoDeObjeto::redAnt) roja = o;
  }
  if (hormiga) {
    // What the ant shows when it fails: a bump against a fence, and the leaf it still needs.
    hormiga->schoque = build::Sound(e, hormiga->gameObject(), "blueAnt_schoque", "bump")->gameObject();
    SceneObject* burbuja = build::Picture(e, nullptr, "burbuja", "thought_bubble", {0, 0, 0}, {1.4f, 1.15f});
    burbuja->SetActive(false);
    hormiga->burbuja = burbuja;
    hormiga->svoz = build::Sound(e, hormiga->gameObject(), "blueAnt_svoz", ClipDeVoz("hoja", "en"), 0.9f)->gameObject();
    hormiga->burbujaHoja = build::Picture(e, burbuja, "burbuja_leaf", "leaf", {0, 0.12f, 0}, {0.62f, 0.62f});
    hormiga->burbujaHoja2 = build::Picture(e, burbuja, "burbuja_leaf2", "leaf2", {0.25f, 0.05f, 0}, {0.62f, 0.62f});
    hormiga->hoja = hoja;
    hormiga->hoja2 = hoja2;
    hormiga->redAnt = roja;
    hormiga->hormigueroEncima = hormigueroEncima;
  }

  // The interface: scores on top, the buttons at the corners.
  SceneObject* barra = build::Picture(e, nullptr, "barraSuperior", "panel", {0, -48, 0}, {620, 84}, Space::Ui);
  barra->anchor = {0, 0.5f};
  build::Picture(e, barra, "iconoRoja", "red_ant", {-270, 0, 0}, {70, 70}, Space::Ui);
  Label* score1name = build::Text(e, barra, "score1name", "", {-150, 14, 0}, {160, 36});
  Label* score1 = build::Text(e, barra, "score1", "0", {-150, -18, 0}, {160, 36}, {0.8f, 0.15f, 0.1f, 1});
  build::Picture(e, barra, "iconoAzul", "ant_side_1", {270, 0, 0}, {70, 70}, Space::Ui);
  Label* score2name = build::Text(e, barra, "score2name", "", {150, 14, 0}, {160, 36});
  Label* score2 = build::Text(e, barra, "score2", "0", {150, -18, 0}, {160, 36}, {0.1f, 0.35f, 0.85f, 1});
  build::Picture(e, barra, "monedaScore", "coin", {40, -18, 0}, {30, 30}, Space::Ui);
  SceneObject* scoreRedAntMasivo = build::Picture(e, nullptr, "scoreRedAntMasivo", "", {0, 0, 0}, {1, 1}, Space::Ui);

  SceneObject* ctl = e.CreateObject("juego");
  auto* juego = ctl->AddComponent<Juego>();
  juego->schipBoton = build::Sound(e, ctl, "schipBoton", "click")->gameObject();
  SceneObject* sonidos = e.CreateObject("sonidos_bloques", ctl);
  build::Sound(e, sonidos, "pop", "pop");
  build::Sound(e, sonidos, "refuse", "refuse");
  juego->botonAtras =
      build::UiButton(e, nullptr, "botonAtras", "btn_back", {70, -60, 0}, {100, 100}, "BotonBackMenu()",
                      [] { Juego::juego->BotonBackMenu(); }, {-0.5f, 0.5f})->gameObject();
  juego->botonFinFase1 =
      build::UiButton(e, nullptr, "botonFinFase1", "btn_tick", {-100, 100, 0}, {150, 150}, "ActivarFase2()",
                      [] { Juego::juego->ActivarFase2(); }, {0.5f, -0.5f})->gameObject();
  juego->botonFinFase2 =
      build::UiButton(e, nullptr, "botonFinFase2", "btn_run", {-100, 100, 0}, {150, 150}, "EjecutarCodigoFase2()",
                      [] { Juego::juego->EjecutarCodigoFase2(); }, {0.5f, -0.5f})->gameObject();
  juego->botonReset =
      build::UiButton(e, nullptr, "botonReset", "btn_reset", {-100, 100, 0}, {150, 150}, "BotonReset()",
                      [] { Juego::juego->BotonReset(); }, {0.5f, -0.5f})->gameObject();
  // Beside the reset button, after a run that did not win.
  juego->botonOtraVez =
      build::UiButton(e, nullptr, "botonOtraVez", "btn_again", {-270, 100, 0}, {150, 150}, "BotonOtraVez()",
                      [] { Juego::juego->BotonOtraVez(); }, {0.5f, -0.5f})->gameObject();
  juego->flechas = flechas;
  juego->hormiguero1 = hormiguero1;
  juego->hormigueroEncima = hormigueroEncima;
  juego->bunkerFase1 = bunker1;
  juego->bunkerFase2 = bunker2;
  juego->score1 = score1->gameObject();
  juego->score2 = score2->gameObject();
  juego->score1name = score1name->gameObject();
  juego->score2name = score2name->gameObject();
  juego->scoreRedAntMasivo = scoreRedAntMasivo;
  juego->panelEnteroCanvas = e.UiRoot();
  // The screen fitter reads the match controller, so it comes after it.
  ctl->AddComponent<Camara>();

  // Last of the world, so drawn over it: the first time in a match that a level of this kind
  // opens, the hand shows what it asks for. After the match controller, which deals the board.
  SceneObject* demo = e.CreateObject("demostracion");
  auto* d = demo->AddComponent<Demostracion>();
  d->tipo = Demostracion::TipoDelNivel(L.nivel);
  for (ObjRef* f : {&d->fantasma1, &d->fantasma2}) {
    SceneObject* o = build::Picture(e, demo, f == &d->fantasma1 ? "demostracion_1" : "demostracion_2", "leaf", {},
                                    {0.8f, 0.8f});
    o->GetComponent<Image>()->color = {1, 1, 1, 0.6f};  // a ghost, not a block
    *f = o;
  }
  d->mano = build::Picture(e, demo, "demostracion_mano", "tutorial_hand", {}, {1.0f, 1.0f});
}
