// Every target a child taps or drags, on every screen: at least 9 mm across, 2 mm from the next
// one, and on the screen, measured in millimetres from the screen's density.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "board/PiezaArrastrable.h"
#include "ant/ControladorAnt.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/VistaCercana.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/BoardProgram.h"

namespace {

constexpr float kTamanoMinimoMm = 9.0f;
constexpr float kSeparacionMinimaMm = 2.0f;

struct Screen {
  int ancho, alto;
  float pixelesPorMm;  // 0: the engine's default, as a display that says nothing
  std::string Nombre() const {
    std::ostringstream s;
    s << ancho << "x" << alto << " @ " << (pixelesPorMm > 0 ? pixelesPorMm : Engine::kDefaultPixelsPerMm) << " px/mm";
    return s.str();
  }
};

const Screen kPantallas[] = {
    {800, 480, 7.35f}, {1280, 800, 6.0f}, {1920, 1080, 3.78f}, {5120, 1440, 3.78f}, {800, 1280, 6.0f},
    {2560, 1600, 14.86f}, {1600, 2560, 14.86f},
    {800, 480, 0},     {1280, 800, 0},    {1920, 1080, 0},     {5120, 1440, 0},
};

// What a finger meets: taps and drags (buttons, toggles, fields, blocks, scenery) or drops (slots
// and tiles). A drag passes over the other kind, so only targets of one kind must stand apart.
enum class Kind { ninguna, toque, suelta };

// Scenery and tiles take drags in the first phase only; slots and blocks in the second, until the
// run begins.
bool SceneryPhase() { return Juego::juego && !Juego::juego->fase1Terminada; }
bool ProgramPhase() { return Juego::juego && Juego::juego->fase1Terminada && !Juego::juego->faseEjecucion; }

Kind KindOf(const SceneObject* o) {
  if (o->GetComponent<AnthillObject>() || o->GetComponent<Casilla>())
    return !SceneryPhase() ? Kind::ninguna : o->GetComponent<Casilla>() ? Kind::suelta : Kind::toque;
  if (o->GetComponent<PiezaArrastrable>()) return ProgramPhase() ? Kind::toque : Kind::ninguna;
  if (o->GetComponent<CasillaPieza>() || o->GetComponent<CasillaPiezaNumero>())
    return ProgramPhase() ? Kind::suelta : Kind::ninguna;
  if (auto* b = o->GetComponent<Button>()) return b->interactable ? Kind::toque : Kind::ninguna;
  if (auto* t = o->GetComponent<Toggle>()) return t->interactable ? Kind::toque : Kind::ninguna;
  if (auto* f = o->GetComponent<InputField>()) return f->interactable ? Kind::toque : Kind::ninguna;
  for (auto& c : o->Components()) {
    if (dynamic_cast<IDragHandler*>(c.get())) return Kind::toque;
    if (dynamic_cast<IDropHandler*>(c.get())) return Kind::suelta;
  }
  return Kind::ninguna;
}

bool Contains(const SceneObject* ancestro, const SceneObject* o) {
  for (; o; o = o->Parent())
    if (o == ancestro) return true;
  return false;
}

struct Target {
  const SceneObject* o;
  Kind clase;
  Rect r;
};

class TouchTargetsTest : public Headless {
 protected:
  void StartOn(const Screen& p) {
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(p.ancho, p.alto), 1.0f / 60.0f);
    engine->SetPixelsPerMm(p.pixelesPorMm);
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
  }
  void Open(const std::string& escena) {
    engine->LoadScene(escena);
    Frames(3);
    ASSERT_EQ(engine->ActiveSceneName(), escena);
  }
  void OpenLevelAt(int nivel) {
    Parametros::parametros->partida.nivel = nivel;
    Parametros::parametros->partida.vectorPosicionesInts.assign(static_cast<size_t>(CasillasDelNivel(nivel)), 0);
    Open(EscenaDelNivel(nivel));
  }

  // A target hidden under a panel or a button cannot be reached, so it is not measured.
  bool Reachable(const SceneObject* o, const Rect& r) const {
    for (SceneObject* h : engine->ObjectsAt({r.x + r.w / 2, r.y + r.h / 2})) {
      if (Contains(o, h) || Contains(h, o)) return true;
      const bool tapa = h->pointerBlocker || h->GetComponent<Button>() || h->GetComponent<Toggle>() ||
                        h->GetComponent<InputField>();
      if (tapa) return false;
    }
    return true;
  }

  std::vector<Target> Targets() const {
    std::vector<Target> out;
    engine->ForEachObject([&](SceneObject* o) {
      if (!o->ActiveInHierarchy() || o->size.x <= 0 || o->size.y <= 0) return;
      if (o == engine->Dragged()) return;
      Kind c = KindOf(o);
      if (c == Kind::ninguna) return;
      Rect r = engine->ScreenRect(o);
      if (Reachable(o, r)) out.push_back({o, c, r});
    });
    return out;
  }

  // Every fault on the screen as it stands, one line each.
  std::vector<std::string> Missing(const std::string& donde) const {
    std::vector<std::string> faltas;
    const float mm = engine->PixelsPerMm();
    const Vec2 s = engine->ScreenSize();
    const std::vector<Target> todos = Targets();
    auto enMm = [mm](float px) { return std::round(px / mm * 10) / 10; };
    for (const Target& a : todos) {
      const float lado = std::min(a.r.w, a.r.h);
      if (lado < kTamanoMinimoMm * mm * 0.995f)
        faltas.push_back(donde + ": " + a.o->name + " is " + std::to_string(enMm(lado)) + " mm across");
      if (a.r.x < -1 || a.r.y < -1 || a.r.x + a.r.w > s.x + 1 || a.r.y + a.r.h > s.y + 1)
        faltas.push_back(donde + ": " + a.o->name + " is off the screen");
    }
    for (size_t i = 0; i < todos.size(); ++i)
      for (size_t j = i + 1; j < todos.size(); ++j) {
        const Target &a = todos[i], &b = todos[j];
        if (a.clase != b.clase || Contains(a.o, b.o) || Contains(b.o, a.o)) continue;
        // The board's tiles are one surface: a drop takes the tile under the finger.
        if (a.o->GetComponent<Casilla>() && b.o->GetComponent<Casilla>()) continue;
        // Measured on the whole pixels they are drawn on.
        auto px = [](float v) { return std::round(v); };
        const float dx = std::max(px(a.r.x), px(b.r.x)) - std::min(px(a.r.x + a.r.w), px(b.r.x + b.r.w));
        const float dy = std::max(px(a.r.y), px(b.r.y)) - std::min(px(a.r.y + a.r.h), px(b.r.y + b.r.h));
        const float hueco = std::max(dx, dy);
        if (hueco < kSeparacionMinimaMm * mm * 0.995f)
          faltas.push_back(donde + ": " + a.o->name + " and " + b.o->name + " are " + std::to_string(enMm(hueco)) +
                           " mm apart");
      }
    return faltas;
  }
};

TEST_F(TouchTargetsTest, EveryTargetIsNineMillimetresAcrossAndTwoApartOnEveryScreen) {
  for (const Screen& p : kPantallas) {
    StartOn(p);
    std::vector<std::string> faltas;
    auto medir = [&](const std::string& donde) {
      for (auto& f : Missing(p.Nombre() + " " + donde)) faltas.push_back(f);
    };
    Parametros* par = Parametros::parametros;
    for (int jugadores : {1, 2}) {
      par->SetNumeroDeJugadores(jugadores);
      const std::string modo = jugadores == 1 ? " (one player)" : " (two players)";
      for (const std::string& escena : engine->SceneNames()) {
        if (escena.rfind("escena_juego", 0) == 0) continue;
        Open(escena);
        medir(escena + modo);
        // A form in pages: every page, turned as an adult turns it.
        for (int pagina = 1; pagina < 6 && engine->FindByName("paginaSiguiente"); ++pagina) {
          if (!engine->FindByName("pagina_" + std::to_string(pagina))) break;
          TapName("paginaSiguiente");
          ASSERT_TRUE(Shown("pagina_" + std::to_string(pagina))) << p.Nombre();
          medir(escena + modo + " page " + std::to_string(pagina + 1));
        }
      }
      // The questions that cover a screen: buy this? take this child off?
      Open("escena_tienda");
      O("siNoComprar")->SetActive(true);
      Frames();
      medir("escena_tienda asking to buy" + modo);
      Open("escena_login");
      O("confirmarQuitar")->SetActive(true);
      Frames();
      medir("escena_login asking to take a child off" + modo);
      // Two players place the scenery first; then the program panel opens.
      for (const NivelLayout& L : TodosLosNiveles()) {
        OpenLevelAt(L.nivel);
        medir(EscenaDelNivel(L.nivel) + modo);
        if (jugadores == 2) {
          Juego::juego->ActivarFase2();
          Frames(2);
          medir(EscenaDelNivel(L.nivel) + modo + " building the program");
        }
      }
    }
    // A full roster: six clouds, each a child's way in.
    par->SetNumeroDeJugadores(1);
    for (int i = 0; i < par->roster.numeroMaxMasivos; ++i) {
      par->roster.vectorNamesMasivo[static_cast<size_t>(i)] = "Nombre" + std::to_string(i);
      par->roster.vectorScoresMasivo[static_cast<size_t>(i)] = 10 * i;
    }
    par->roster.numeroDeUsuariosMasivos = par->roster.numeroMaxMasivos;
    par->roster.hayUsuarios = true;
    Open("escena_login");
    medir("escena_login with a full roster");
    for (auto& f : faltas) ADD_FAILURE() << f;
  }
}

// On a 5-inch phone (the compact layout) every level is still played by touch: the program the
// board asks for is dragged block by block into its slots and run, and the ant wins.
TEST_F(TouchTargetsTest, EveryLevelIsPlayedAndWonByTouchOnAFiveInchPhone) {
  for (const NivelLayout& L : TodosLosNiveles()) {
    SCOPED_TRACE(L.nivel);
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(800, 480), 1.0f / 60.0f);
    engine->SetPixelsPerMm(7.35f);
    RegisterScenes(*engine);
    Random::Seed(5);
    GameSettings::Get().players = 1;
    GameSettings::Get().directScene = true;
    engine->LoadSceneNow(EscenaDelNivel(L.nivel));
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
    ASSERT_TRUE(Juego::juego->fase1Terminada);
    std::optional<Programa> programa = BoardProgram(*engine, L);
    ASSERT_TRUE(programa.has_value());
    auto arrastrar = [&](const std::string& bloque, const std::string& casilla) {
      SceneObject* b = O(bloque);
      SceneObject* c = O(casilla);
      if (!b || !c) return;
      const Rect rb = engine->ScreenRect(b), rc = engine->ScreenRect(c);
      DragScreen({rb.x + rb.w / 2, rb.y + rb.h / 2}, {rc.x + rc.w / 2, rc.y + rc.h / 2});
      bool tomado = false;
      for (auto& hijo : c->Children()) tomado = tomado || hijo->GetComponent<PiezaArrastrable>() != nullptr;
      EXPECT_TRUE(tomado) << bloque << " did not land in " << casilla;
    };
    if (L.tipo == TipoDeNivel::colores) {
      int i = 0;
      for (auto& [color, flecha] : programa->reglas) {
        arrastrar(std::string("color_") + Nombre(color), "casilla_numero_" + std::to_string(i));
        arrastrar(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + std::to_string(i));
        ++i;
      }
    } else {
      for (size_t i = 0; i < programa->flechas.size(); ++i)
        if (programa->flechas[i] != TipoDePieza::empty)
          arrastrar(std::string("flecha_") + Nombre(programa->flechas[i]), "casilla_codigo_" + std::to_string(i));
      for (size_t i = 0; i < programa->numeros.size(); ++i)
        if (programa->numeros[i] > 0)
          arrastrar("numero_" + std::to_string(programa->numeros[i]), "casilla_numero_" + std::to_string(i));
    }
    TapName("botonFinFase2");
    ASSERT_TRUE(Until([] { return ControladorAnt::current && ControladorAnt::current->fin && !ControladorAnt::current->enJuego; }));
    EXPECT_TRUE(Juego::juego->player2win) << Parametros::parametros->investigacion.vectorPropuesto;
  }
  GameSettings::Get() = GameSettings{};
}

// Two players on a 5-inch phone: the scenery is placed close up, by touch, onto the board; the
// tick then opens the program panel and the whole level comes into view.
TEST_F(TouchTargetsTest, TwoPlayersPlaceTheSceneryCloseUpOnAFiveInchPhone) {
  StartOn({800, 480, 7.35f});
  Parametros::parametros->SetNumeroDeJugadores(2);
  OpenLevelAt(1);
  auto* vista = engine->FindAll<VistaCercana>().front();
  const float lejos = std::min(800 / vista->areaLejos.x, 480 / vista->areaLejos.y);
  ASSERT_GT(engine->PixelsPerUnit(), lejos * 1.2f) << "close up while the scenery is placed";
  std::vector<AnthillObject*> escenario = engine->FindAll<AnthillObject>();
  std::vector<Casilla*> casillas = engine->FindAll<Casilla>();
  ASSERT_GE(casillas.size(), escenario.size());
  for (size_t i = 0; i < escenario.size(); ++i) {
    SceneObject* o = escenario[i]->gameObject();
    const Rect ro = engine->ScreenRect(o), rc = engine->ScreenRect(casillas[2 * i]->gameObject());
    DragScreen({ro.x + ro.w / 2, ro.y + ro.h / 2}, {rc.x + rc.w / 2, rc.y + rc.h / 2});
    EXPECT_TRUE(escenario[i]->estaEnCasilla) << o->name;
  }
  ASSERT_TRUE(Shown("botonFinFase1"));
  Settle();
  TapName("botonFinFase1");
  Frames();
  EXPECT_TRUE(Juego::juego->fase1Terminada);
  EXPECT_FLOAT_EQ(engine->PixelsPerUnit(), lejos) << "the whole level once the program is built";
  EXPECT_EQ(vista->areaLejos.x, engine->MainCamera()->GetComponent<Camera>()->fitArea.x);
}

}  // namespace
