#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "scenes/AntPrefab.h"
#include "scenes/BlockPrefabs.h"
#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "screens/Camara.h"
#include "screens/Demostracion.h"
#include "screens/VistaCercana.h"

namespace {
// Where things stand, in world units (a tile is one unit; the camera shows about 14 x 9).
constexpr Vec3 kCentroTablero{-3.1f, -0.5f, 0};
constexpr float kXCasas = -6.3f;        // home column of the scenery objects
constexpr float kXColumnaIzq = 0.45f;   // code slots (colour slots in levels 5 and 6)
constexpr float kXColumnaDcha = 1.45f;  // number slots (code slots in levels 5 and 6)
constexpr float kYPrimeraCasilla = 2.95f;
constexpr float kPasoCasillas = 0.95f;
constexpr float kXPaleta = 3.1f;
constexpr float kPasoPaleta = 1.1f;
// The usual layout leaves this much between targets (slots, blocks) and its smallest target is
// this big (the scenery); a screen where a finger needs more gets the compact layout.
constexpr float kHuecoUsual = 0.15f;
constexpr float kTamanoUsual = 0.8f;
// Seconds a level button that has just appeared lets taps go by.
constexpr float kCalmaBotones = 0.6f;

// The compact layout of physically small screens: the board where it always is, and the program
// and the palette in a grid of finger-sized cells around it, in the world's units.
struct Rejilla {
  float tamano = 0;  // a block's and a slot's side
  float paso = 0;    // from one cell to the next
  std::vector<Vec3> celdas;  // the cells right of the board, row by row from the top
  int columnas = 0, filas = 0;
  std::vector<Vec3> izquierda;  // the home column's cells, free once the scenery is on the board
  std::vector<bool> libre;      // per cell of `celdas`, then of `izquierda`
  Vec3 Celda(int fila, int columna) const { return celdas[static_cast<size_t>(fila * columnas + columna)]; }
};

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
  if (L.tipo == TipoDeNivel::pareja) y -= static_cast<float>(i / 2) * 0.06f;
  return y;
}

// The program's slots in the compact grid: columns of code slots, each with its column of number
// or colour slots beside it (colour slots first, as in the usual layout), as few columns as fit
// with the palette in the cells left over.
struct ProgramaEnRejilla {
  int grupos = 0;  // 0: the grid cannot hold the program and the palette
  int filas = 0;
};

int AnchoGrupo(const NivelLayout& L) { return L.casillasNumero > 0 ? 2 : 1; }

ProgramaEnRejilla ProgramaCompacto(const NivelLayout& L, const Rejilla& g, int paleta) {
  const bool pareja = L.tipo == TipoDeNivel::pareja, conNumeros = L.casillasNumero > 0;
  // Rows a column of the program needs for a given number of column groups.
  auto filasPara = [&](int grupos) {
    int n = conNumeros && !pareja ? std::max(L.casillasCodigo, L.casillasNumero) : L.casillasCodigo;
    if (pareja) n = std::max(n, 2 * L.casillasNumero);
    int f = (n + grupos - 1) / grupos;
    if (pareja && f % 2) ++f;  // a pair never breaks across two columns
    return f;
  };
  const int anchoGrupo = AnchoGrupo(L);
  for (int grupos = 1; grupos * anchoGrupo <= g.columnas; ++grupos) {
    const int filas = filasPara(grupos);
    if (filas > g.filas) continue;
    int libres = 0;
    for (int f = 0; f < g.filas; ++f)
      for (int c = 0; c < g.columnas; ++c)
        if (g.libre[static_cast<size_t>(f * g.columnas + c)] && (f >= filas || c >= grupos * anchoGrupo)) ++libres;
    for (size_t i = 0; i < g.izquierda.size(); ++i) libres += g.libre[g.celdas.size() + i] ? 1 : 0;
    if (libres >= paleta) return {grupos, filas};
  }
  return {};
}

// Makes the program's slots in the cells `p` chose; returns the cells they took.
std::vector<Vec3> ColumnasCompactas(Engine& e, const NivelLayout& L, Rejilla& g, const ProgramaEnRejilla& p) {
  const bool colores = L.tipo == TipoDeNivel::colores, pareja = L.tipo == TipoDeNivel::pareja;
  const bool conNumeros = L.casillasNumero > 0;
  const int anchoGrupo = AnchoGrupo(L), filas = p.filas;
  std::vector<Vec3> usadas;
  auto tomar = [&](int fila, int columna) {
    g.libre[static_cast<size_t>(fila * g.columnas + columna)] = false;
    usadas.push_back(g.Celda(fila, columna));
    return g.Celda(fila, columna);
  };
  SceneObject* codigo = e.CreateObject("casillas");
  codigo->tag = "casillas";
  const int colCodigo = colores ? 1 : 0, colNumero = colores ? 0 : 1;
  for (int i = 0; i < L.casillasCodigo; ++i) {
    const int grupo = i / filas, fila = i % filas;
    MakeCodeSlot(e, codigo, i, tomar(fila, grupo * anchoGrupo + (conNumeros ? colCodigo : 0)), g.tamano);
  }
  if (!conNumeros) return usadas;
  SceneObject* numeros = e.CreateObject("casillasNumero");
  numeros->tag = "casillasNumero";
  for (int i = 0; i < L.casillasNumero; ++i) {
    if (pareja) {
      // Beside its pair of arrows, halfway between them.
      const int primera = 2 * i, grupo = primera / filas, fila = primera % filas;
      Vec3 a = tomar(fila, grupo * anchoGrupo + colNumero), b = tomar(fila + 1, grupo * anchoGrupo + colNumero);
      MakeNumberSlot(e, numeros, i, (a + b) * 0.5f, colores, g.tamano);
    } else {
      const int grupo = i / filas, fila = i % filas;
      MakeNumberSlot(e, numeros, i, tomar(fila, grupo * anchoGrupo + colNumero), colores, g.tamano);
    }
  }
  return usadas;
}

// The palette in the compact grid's free cells: each kind of block in a row of its own where one
// has room, first below the program, then beside it, then in the home column.
void PaletasCompactas(Engine& e, const NivelLayout& L, Rejilla& g, SceneObject* flechas) {
  std::vector<size_t> orden;
  for (int f = 0; f < g.filas; ++f)
    for (int c = 0; c < g.columnas; ++c) orden.push_back(static_cast<size_t>(f * g.columnas + c));
  for (size_t i = 0; i < g.izquierda.size(); ++i) orden.push_back(g.celdas.size() + i);
  auto fila = [&](size_t k) { return k < g.celdas.size() ? static_cast<int>(k) / g.columnas : g.filas + 1; };
  auto posicion = [&](size_t k) { return k < g.celdas.size() ? g.celdas[k] : g.izquierda[k - g.celdas.size()]; };
  // The cells for `n` blocks of one kind: the first row with room for all of them, else the
  // first free cells in order.
  auto sitios = [&](size_t n) {
    std::vector<size_t> out;
    for (int f = 0; f <= g.filas + 1 && out.size() < n; ++f) {
      out.clear();
      for (size_t k : orden)
        if (fila(k) == f && g.libre[k] && out.size() < n) out.push_back(k);
    }
    if (out.size() < n) {
      out.clear();
      for (size_t k : orden)
        if (g.libre[k] && out.size() < n) out.push_back(k);
    }
    for (size_t k : out) g.libre[k] = false;
    return out;
  };
  const TipoDePieza tipos[] = {TipoDePieza::derecha, TipoDePieza::izquierda, TipoDePieza::arriba, TipoDePieza::abajo};
  std::vector<size_t> a = sitios(4);
  for (size_t i = 0; i < a.size(); ++i) MakeArrowBlock(e, flechas, tipos[i], posicion(a[i]), g.tamano);
  if (!L.paletaNumeros.empty()) {
    SceneObject* paleta = e.CreateObject("paletaNumeros", flechas);
    std::vector<size_t> n = sitios(L.paletaNumeros.size());
    for (size_t i = 0; i < n.size(); ++i) MakeNumberBlock(e, paleta, L.paletaNumeros[i], posicion(n[i]), g.tamano);
  }
  if (!L.paletaColores.empty()) {
    SceneObject* paleta = e.CreateObject("paletaColores", flechas);
    std::vector<size_t> n = sitios(L.paletaColores.size());
    for (size_t i = 0; i < n.size(); ++i) MakeColourBlock(e, paleta, L.paletaColores[i], posicion(n[i]), g.tamano);
  }
}

// The compact grid for this screen: cells a finger's size and gap apart, right of the board and
// under the score bar, and the home column; none under the run button or the back button.
Rejilla HacerRejilla(Engine& e, const NivelLayout& L, const build::Dedo& dedo, float botonAtras) {
  Rejilla g;
  g.tamano = dedo.tamano * 1.01f;
  const float ppu = e.PixelsPerUnit(), ui = e.UiScale() / ppu;  // world units per reference unit
  // One pixel more than the gap: cells are drawn on whole pixels, which may take one from it.
  g.paso = g.tamano + dedo.hueco * 1.03f + 1.0f / ppu;
  const Vec2 s = e.ScreenSize();
  const float hw = s.x / ppu / 2, hh = s.y / ppu / 2, margen = 0.08f, medio = g.tamano / 2;
  const float derechaTablero = kCentroTablero.x + static_cast<float>(L.columnas) / 2 + 0.3f;
  const float izquierdaTablero = kCentroTablero.x - static_cast<float>(L.columnas) / 2 - 0.3f;
  const float x0 = derechaTablero + dedo.hueco + medio, x1 = hw - margen - medio;
  const float y0 = hh - 90 * ui - dedo.hueco - medio, y1 = -hh + margen + medio;
  g.columnas = x1 >= x0 ? static_cast<int>((x1 - x0) / g.paso) + 1 : 0;
  g.filas = y0 >= y1 ? static_cast<int>((y0 - y1) / g.paso) + 1 : 0;
  for (int f = 0; f < g.filas; ++f)
    for (int c = 0; c < g.columnas; ++c)
      g.celdas.push_back({x0 + static_cast<float>(c) * g.paso, y0 - static_cast<float>(f) * g.paso, 0});
  const float xi = -hw + margen + medio;
  if (xi + medio + dedo.hueco <= izquierdaTablero)
    // Below the back button by a gap and a spare pixel, as between cells.
    for (float y = hh - (60 + botonAtras / 2) * ui - dedo.hueco * 1.03f - 1.0f / ppu - medio; y >= y1; y -= g.paso)
      g.izquierda.push_back({xi, y, 0});
  // The run button's corner (the same place as the tick and the reset button).
  const Vec3 boton{hw - 100 * ui, -hh + 100 * ui, 0};
  const float mitadBoton = 75 * ui + dedo.hueco + medio;
  for (const Vec3& c : g.celdas)
    g.libre.push_back(std::fabs(c.x - boton.x) >= mitadBoton || std::fabs(c.y - boton.y) >= mitadBoton);
  g.libre.insert(g.libre.end(), g.izquierda.size(), true);
  return g;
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
      float y = 1.1f - static_cast<float>(i / 3) * 1.15f;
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
  // A physically small screen: the usual layout's targets would be smaller than a finger.
  const build::Dedo dedo = build::DedoEnMundo(e);
  const bool compacta = dedo.tamano > kTamanoUsual || dedo.hueco > kHuecoUsual;
  const float tamanoAtras = build::Tocable(e, 100);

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
  // The compact grid, where the screen can hold it; else the usual layout, small as it is.
  const int paleta = 4 + static_cast<int>(L.paletaNumeros.size() + L.paletaColores.size());
  Rejilla rejilla;
  ProgramaEnRejilla programaCompacto;
  if (compacta) {
    rejilla = HacerRejilla(e, L, dedo, tamanoAtras);
    programaCompacto = ProgramaCompacto(L, rejilla, paleta);
  }
  const bool rejillaCompacta = programaCompacto.grupos > 0;
  // The anthills sit on the board's top edge, clear of the scenery's home column.
  Vec3 esquina = kCentroTablero + Vec3{-tam.x / 2 + 0.75f, tam.y / 2 + 0.3f, 0};
  SceneObject* hormiguero1 = build::Picture(e, nullptr, "hormiguero1", "anthill", esquina, {1.3f, 1.0f});
  SceneObject* hormigueroEncima =
      build::Picture(e, nullptr, "hormigueroEncima", "anthill_top", esquina + Vec3{0.8f, 0.1f, 0}, {0.8f, 0.6f});

  SceneObject* tablero = e.CreateObject("tablero");
  tablero->localPosition = kCentroTablero;
  Casillas(e, tablero, L);
  SceneObject* flechas = nullptr;
  if (rejillaCompacta) {
    std::vector<Vec3> programa = ColumnasCompactas(e, L, rejilla, programaCompacto);
    flechas = e.CreateObject("flechas");
    PaletasCompactas(e, L, rejilla, flechas);
    // The code panel's backing under the program's cells.
    Vec3 lo{1e9f, 1e9f, 0}, hi{-1e9f, -1e9f, 0};
    for (const Vec3& c : programa) {
      lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), 0};
      hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), 0};
    }
    const float borde = rejilla.tamano / 2 + rejilla.paso - rejilla.tamano;
    bunker2->localPosition = (lo + hi) * 0.5f;
    bunker2->size = {hi.x - lo.x + 2 * borde, hi.y - lo.y + 2 * borde};
  } else {
    Columnas(e, L);
    flechas = Paletas(e, L);
  }
  // A block taken out of its slot by the keyboard is put down on the palette.
  flechas->keyboardPlace = true;

  // The scenery objects wait at home beside the board.
  SceneObject* casas = e.CreateObject("escenario");
  ControladorAnt* hormiga = nullptr;
  SceneObject *hoja = nullptr, *hoja2 = nullptr, *roja = nullptr;
  for (size_t i = 0; i < L.objetos.size(); ++i) {
    Vec3 casa{kXCasas, 2.3f - static_cast<float>(i) * 1.15f, 0};
    if (compacta) {
      // Close up, the scenery waits left of the board in two columns of three.
      const float fila = static_cast<float>(i % 3), columna = static_cast<float>(i / 3);
      casa = {kCentroTablero.x - tam.x / 2 - 0.6f - columna, kCentroTablero.y + 1 - fila, 0};
    }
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
      build::UiButton(e, nullptr, "botonAtras", "btn_back", {70, -60, 0}, {tamanoAtras, tamanoAtras}, "BotonBackMenu()",
                      [] { Juego::juego->BotonBackMenu(); }, {-0.5f, 0.5f})->gameObject();
  juego->botonFinFase1 =
      build::UiButton(e, nullptr, "botonFinFase1", "btn_tick", {-100, 100, 0}, {150, 150}, "ActivarFase2()",
                      [] { Juego::juego->ActivarFase2(); }, {0.5f, -0.5f})->gameObject();
  juego->botonFinFase2 =
      build::UiButton(e, nullptr, "botonFinFase2", "btn_run", {-100, 100, 0}, {150, 150}, "EjecutarCodigoFase2()",
                      [] { Juego::juego->EjecutarCodigoFase2(); }, {0.5f, -0.5f})->gameObject();
  // The way back to the menu after a run stands where the back button stood, never under the
  // finger that tapped run: a quick second tap on run cannot end the match.
  const float tamanoReset = build::Tocable(e, 130);
  juego->botonReset =
      build::UiButton(e, nullptr, "botonReset", "btn_reset", {tamanoReset / 2 + 20, -tamanoReset / 2 - 18, 0},
                      {tamanoReset, tamanoReset}, "BotonReset()", [] { Juego::juego->BotonReset(); },
                      {-0.5f, 0.5f})->gameObject();
  // Try again takes the run button's place after a run that did not win, and a run starts there
  // again after it.
  juego->botonOtraVez =
      build::UiButton(e, nullptr, "botonOtraVez", "btn_again", {-100, 100, 0}, {150, 150}, "BotonOtraVez()",
                      [] { Juego::juego->BotonOtraVez(); }, {0.5f, -0.5f})->gameObject();
  // A button that appears lets taps go by for a moment: the finger that just tapped is not
  // taken for a new choice.
  for (const ObjRef* b : {&juego->botonFinFase1, &juego->botonFinFase2, &juego->botonReset, &juego->botonOtraVez})
    (*b)->GetComponent<Button>()->calmAfterShown = kCalmaBotones;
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
  if (compacta) {
    // The first phase close up: the board and the scenery's two columns, 11.4 mm to a tile.
    auto* vista = ctl->AddComponent<VistaCercana>();
    const Vec2 pantalla = e.ScreenSize();
    const float ppu = 11.4f * e.PixelsPerMm();
    vista->areaCerca = {pantalla.x / ppu, pantalla.y / ppu};
    const float izquierda = kCentroTablero.x - tam.x / 2 - 2.1f, derecha = kCentroTablero.x + tam.x / 2;
    // The whole board above the bottom edge; the score bar may cover the anthill's top.
    const float abajo = kCentroTablero.y - tam.y / 2 - 0.1f;
    vista->centroCerca = {(izquierda + derecha) / 2, abajo + vista->areaCerca.y / 2, 0};
    vista->areaLejos = e.MainCamera()->GetComponent<Camera>()->fitArea;
    vista->centroLejos = e.MainCamera()->WorldPosition();
  }

  // Last of the world, so drawn over it: the first time in a match that a level of this kind
  // opens, the hand shows what it asks for. After the match controller, which deals the board.
  SceneObject* demo = e.CreateObject("demostracion");
  auto* d = demo->AddComponent<Demostracion>();
  d->nivel = L.nivel;
  d->tipo = Demostracion::TipoDelNivel(L.nivel);
  int fantasma = 0;
  for (ObjRef* f : {&d->fantasma1, &d->fantasma2, &d->fantasma3}) {
    SceneObject* o =
        build::Picture(e, demo, "demostracion_" + std::to_string(++fantasma), "leaf", {}, {0.8f, 0.8f});
    o->GetComponent<Image>()->colour = {1, 1, 1, 0.6f};  // a ghost, not a block
    *f = o;
  }
  d->mano = build::Picture(e, demo, "demostracion_mano", "tutorial_hand", {}, {1.0f, 1.0f});
  if (auto* vista = ctl->GetComponent<VistaCercana>())
    for (const char* nombre : {"casillas", "casillasNumero", "demostracion"})
      if (SceneObject* o = e.FindByName(nombre)) vista->soloLejos.emplace_back(o);
}
