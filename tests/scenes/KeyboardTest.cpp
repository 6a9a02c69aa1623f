// The game played from a keyboard or a switch alone: Tab and the arrows move the focus, Return
// and Space act as a finger does, a drag is a pick-up and a put-down.
#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "support/RecordingPeer.h"

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "board/PiezaArrastrable.h"
#include "board/PiezaNumero.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Http.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/BoardProgram.h"

namespace {

template <class H>
H* Handler(const SceneObject* o) {
  for (auto& c : o->Components())
    if (c->enabled)
      if (auto* h = dynamic_cast<H*>(c.get())) return h;
  return nullptr;
}

// What a finger reaches at a point, as the engine's hit test walks: the first object, or its
// nearest ancestor, that handles H; a pointer blocker ends the walk.
template <class H>
SceneObject* Reached(Engine& e, Vec2 p) {
  for (SceneObject* hit : e.ObjectsAt(p)) {
    for (SceneObject* o = hit; o; o = o->Parent())
      if (Handler<H>(o)) return o;
    if (hit->pointerBlocker) return nullptr;
  }
  return nullptr;
}

}  // namespace

class KeyboardTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    RegisterScenes(*engine);
  }
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }

  std::string Focus() const {
    SceneObject* f = engine->KeyboardFocus();
    return f && engine->KeyboardFocusShown() ? f->name : "";
  }
  // Tab until the focus stands on `name` (a child watching the ring); false if it never does.
  bool TabTo(const std::string& name, const std::string& key = "Tab") {
    if (Focus().empty()) Key(key);
    for (int i = 0; i < 80 && Focus() != name; ++i) Key(key);
    return Focus() == name;
  }
  bool WaitForScene(const std::string& scene) {
    for (int i = 0; i < 600 && engine->ActiveSceneName() != scene; ++i) Frames();
    return engine->ActiveSceneName() == scene;
  }
  // Every object a tap or a drag of a finger can reach anywhere on the screen and that would do
  // something there.
  std::set<std::string> ReachedByFinger() {
    std::set<std::string> out;
    const Vec2 s = engine->ScreenSize();
    for (float y = 4; y < s.y; y += 12)
      for (float x = 4; x < s.x; x += 12) {
        if (SceneObject* o = Reached<IClickHandler>(*engine, {x, y}); o && Handler<IClickHandler>(o)->CanClick())
          out.insert(o->name);
        else if (SceneObject* d = Reached<IDragHandler>(*engine, {x, y}); d && Handler<IDragHandler>(d)->CanDrag())
          out.insert(d->name);
      }
    return out;
  }
  // Every stop of the focus, Tab after Tab, until it comes round to where it began.
  std::vector<std::string> TabCycle() {
    std::vector<std::string> seen;
    if (Focus().empty()) Key("Tab");
    const std::string first = Focus();
    if (first.empty()) return seen;
    seen.push_back(first);
    for (int i = 0; i < 200; ++i) {
      Key("Tab");
      if (Focus() == first) return seen;
      seen.push_back(Focus());
    }
    ADD_FAILURE() << "Tab never came back to " << first << " in " << engine->ActiveSceneName();
    return seen;
  }
  // Places the program the board asks for, block by block, from the keyboard alone.
  void LayByKeyboard(const NivelLayout& L) {
    std::optional<Programa> p = BoardProgram(*engine, L);
    ASSERT_TRUE(p.has_value());
    auto put = [&](const std::string& block, const std::string& slot) {
      ASSERT_TRUE(TabTo(block)) << block;
      Key("Return");
      ASSERT_TRUE(engine->KeyboardCarrying()) << block;
      ASSERT_TRUE(TabTo(slot)) << slot;
      Key("Space");
      EXPECT_FALSE(engine->KeyboardCarrying());
      bool placed = false;
      for (auto& child : O(slot)->Children()) placed = placed || child->GetComponent<PiezaArrastrable>();
      EXPECT_TRUE(placed) << block << " did not land in " << slot;
    };
    if (L.tipo == TipoDeNivel::colores) {
      int i = 0;
      for (auto& [color, flecha] : p->reglas) {
        put(std::string("color_") + Nombre(color), "casilla_numero_" + std::to_string(i));
        put(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + std::to_string(i));
        ++i;
      }
      return;
    }
    for (size_t i = 0; i < p->flechas.size(); ++i)
      if (p->flechas[i] != TipoDePieza::empty)
        put(std::string("flecha_") + Nombre(p->flechas[i]), "casilla_codigo_" + std::to_string(i));
    for (size_t i = 0; i < p->numeros.size(); ++i)
      if (p->numeros[i] > 0) put("numero_" + std::to_string(p->numeros[i]), "casilla_numero_" + std::to_string(i));
  }
  bool RunByKeyboard() {
    if (!TabTo("botonFinFase2")) return false;
    Key("Return");
    for (int i = 0; i < 60 * 120; ++i) {
      ControladorAnt* ant = ControladorAnt::current;
      if (ant && ant->fin && !ant->enJuego) return true;
      Frames();
    }
    return false;
  }
  void OpenLevel(int nivel) {
    Random::Seed(5);
    GameSettings::Get().players = 1;
    GameSettings::Get().directScene = true;
    engine->LoadSceneNow(EscenaDelNivel(nivel));
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
  }
};

// A whole session with no finger and no mouse: the start screen, a new child added and chosen,
// the tutorial, the menu, level 1 built block by block and run to a win; the research server
// gets the records a session by touch sends.
TEST_F(KeyboardTest, AKeyboardAlonePlaysFromTheStartScreenToAWin) {
  std::signal(SIGPIPE, SIG_IGN);
  RecordingPeer peer;
  peer.Reply("/api/usuario", "{\"Ok\":true,\"Id\":57,\"x\":0}");
  Research::SetBaseUrl(peer.Url());
  Http::Get().SetTimeouts(5000, 20000);
  Random::Seed(5);
  engine->LoadSceneNow("escena_start");
  Frames(2);

  EXPECT_EQ(Focus(), "") << "no ring before the first key";
  ASSERT_TRUE(TabTo("boton_play"));
  Key("Return");
  ASSERT_TRUE(WaitForScene("escena_login"));

  // A new child: the name typed into the field, a girl, then the arrow.
  ASSERT_TRUE(TabTo("nombre"));
  Key("Return");
  Type("Ana");
  Key("Return");
  EXPECT_EQ(O("nombre")->GetComponent<InputField>()->text, "Ana");
  ASSERT_TRUE(TabTo("ninya"));
  Key("Space");
  EXPECT_TRUE(O("ninya")->GetComponent<Toggle>()->isOn);
  ASSERT_TRUE(TabTo("btn_next"));
  Key("Return");
  ASSERT_TRUE(Shown("nube_0"));
  EXPECT_EQ(Parametros::parametros->roster.vectorNamesMasivo[0], "Ana");
  EXPECT_EQ(Parametros::parametros->roster.vectorGeneroMasivo[0], 1);
  // The server gives her a number while she looks for her face (a moment, for a child).
  ASSERT_TRUE(Until([] { return Parametros::parametros->roster.vectorIdsMasivo[0] == 57; }));
  // How she feels, then her own cloud; the arrows reach the faces too.
  ASSERT_TRUE(TabTo("caritas2_4"));
  Key("Right");
  EXPECT_EQ(Focus(), "caritas2_5");
  Key("Return");
  EXPECT_EQ(Parametros::parametros->investigacion.animoPre2, 5);
  ASSERT_TRUE(TabTo("nube_0"));
  Key("Return");
  ASSERT_TRUE(WaitForScene("escena_tutorial"));
  ASSERT_TRUE(TabTo("boton_play"));
  Key("Return");
  ASSERT_TRUE(WaitForScene("escena_menu"));
  ASSERT_TRUE(TabTo("boton_nivel1"));
  Key("Return");
  ASSERT_TRUE(WaitForScene("escena_juego1"));

  LayByKeyboard(LayoutDelNivel(1));
  ASSERT_TRUE(RunByKeyboard());
  EXPECT_TRUE(Juego::juego->player2win) << Parametros::parametros->investigacion.vectorPropuesto;
  const std::string propuesto = Parametros::parametros->investigacion.vectorPropuesto;

  ASSERT_TRUE(Until([&] {
    for (const std::string& r : peer.Received())
      if (r == "POST /api/estadistica") return true;
    return false;
  }));
  // One line a record: a record sent again (a slow reply) carries the same key.
  std::vector<std::string> records;
  std::set<std::string> keys;
  for (const RecordingPeer::Request& r : peer.Requests())
    if (r.path != "/api/eventos" && r.path != "/api/capabilities" && keys.insert(r.key).second)
      records.push_back(r.method + " " + r.path);
  EXPECT_EQ(records, (std::vector<std::string>{"POST /api/usuario", "POST /api/partida", "POST /api/estadistica"}));
  auto field = [](const RecordingPeer::Request& r, const std::string& name) {
    for (const auto& [k, v] : r.form)
      if (k == name) return v;
    return std::string("(none)");
  };
  for (const RecordingPeer::Request& r : peer.Requests())
    if (r.path == "/api/estadistica") {
      EXPECT_EQ(field(r, "Nivel"), "1");
      EXPECT_EQ(field(r, "VectorProp"), propuesto);
    } else if (r.path == "/api/usuario") {
      EXPECT_EQ(field(r, "Nombre"), "Ana");
      EXPECT_EQ(field(r, "Genero"), "1");
    } else if (r.path == "/api/partida") {
      EXPECT_EQ(field(r, "IdUsuario2"), "57") << "the match is hers";
      EXPECT_EQ(field(r, "AnimoPre2"), "5");
    }
  Until([] { return Http::Get().InFlight() == 0; });
  Http::Get().SetTimeouts(0, 0);
}

// On every screen, in both modes, with the questions that cover a screen and on every level:
// Tab alone reaches everything a finger can tap or drag there, and nothing else (nothing under
// a question that covers the screen), and comes round again.
TEST_F(KeyboardTest, OnEveryScreenTabReachesEveryTargetAFingerCan) {
  engine->LoadSceneNow("escena_start");
  Frames(2);
  Parametros* par = Parametros::parametros;
  par->SetGuardoABaseDeDatos(false);
  auto check = [&](const std::string& where) {
    SCOPED_TRACE(where);
    const std::set<std::string> finger = ReachedByFinger();
    const std::vector<std::string> cycle = TabCycle();
    const std::set<std::string> tab(cycle.begin(), cycle.end());
    EXPECT_EQ(tab.size(), cycle.size()) << "a stop came twice in one round";
    for (const std::string& name : finger) EXPECT_TRUE(tab.count(name)) << name << " is never reached by Tab";
    for (const std::string& name : tab) EXPECT_TRUE(finger.count(name)) << "Tab stops on " << name << ", out of a finger's reach";
    // Shift+Tab goes the same round the other way.
    if (cycle.size() > 1) {
      Key("Shift+Tab");
      EXPECT_EQ(Focus(), cycle.back());
      Key("Tab");
    }
  };
  int players = 1;
  auto open = [&](const std::string& scene) {
    engine->LoadScene(scene);
    Frames(3);
    ASSERT_EQ(engine->ActiveSceneName(), scene);
    // The start screen sets one player as it opens; the mode under test stays.
    if (par->GetNumeroDeJugadores() != players) {
      par->SetNumeroDeJugadores(players);
      engine->LoadScene(scene);
      Frames(3);
    }
  };
  for (int mode : {1, 2}) {
    players = mode;
    par->SetNumeroDeJugadores(players);
    const std::string how = players == 1 ? " (one player)" : " (two players)";
    for (const std::string& scene : engine->SceneNames()) {
      if (scene.rfind("escena_juego", 0) == 0) continue;
      open(scene);
      check(scene + how);
      for (int page = 1; page < 6 && engine->FindByName("paginaSiguiente"); ++page) {
        if (!engine->FindByName("pagina_" + std::to_string(page))) break;
        TapName("paginaSiguiente");
        check(scene + how + " page " + std::to_string(page + 1));
      }
    }
    open("escena_tienda");
    O("siNoComprar")->SetActive(true);
    Frames();
    check("escena_tienda asking to buy" + how);
    open("escena_login");
    O("confirmarQuitar")->SetActive(true);
    Frames();
    check("escena_login asking to take a child off" + how);
    for (const NivelLayout& L : TodosLosNiveles()) {
      par->partida.nivel = L.nivel;
      par->partida.vectorPosicionesInts.assign(static_cast<size_t>(CasillasDelNivel(L.nivel)), 0);
      open(EscenaDelNivel(L.nivel));
      check(EscenaDelNivel(L.nivel) + how);
      if (players == 2) {
        // Carrying a scenery object, Tab offers every free tile.
        ASSERT_TRUE(TabTo("blueAnt"));
        Key("Return");
        ASSERT_TRUE(engine->KeyboardCarrying());
        const std::vector<std::string> places = TabCycle();
        for (Casilla* c : engine->FindAll<Casilla>()) {
          if (!c->dropable) continue;
          EXPECT_NE(std::find(places.begin(), places.end(), c->gameObject()->name), places.end())
              << c->gameObject()->name;
        }
        Key("Escape");
        EXPECT_FALSE(engine->KeyboardCarrying());
        Juego::juego->ActivarFase2();
        Frames(2);
        check(EscenaDelNivel(L.nivel) + how + " building the program");
      }
    }
  }
  players = 1;
  par->SetNumeroDeJugadores(1);
  for (int i = 0; i < par->roster.numeroMaxMasivos; ++i) {
    par->roster.vectorNamesMasivo[static_cast<size_t>(i)] = "Nombre" + std::to_string(i);
    par->roster.vectorScoresMasivo[static_cast<size_t>(i)] = 10 * i;
  }
  par->roster.numeroDeUsuariosMasivos = par->roster.numeroMaxMasivos;
  par->roster.hayUsuarios = true;
  open("escena_login");
  check("escena_login with a full roster");
}

// Every level is built and won from the keyboard: numbers and colours are carried like arrows.
TEST_F(KeyboardTest, EveryLevelIsBuiltAndWonFromTheKeyboard) {
  for (const NivelLayout& L : TodosLosNiveles()) {
    SCOPED_TRACE(L.nivel);
    OpenLevel(L.nivel);
    LayByKeyboard(L);
    ASSERT_TRUE(RunByKeyboard());
    EXPECT_TRUE(Juego::juego->player2win) << Parametros::parametros->investigacion.vectorPropuesto;
  }
}

// What a carried block does at each place it is put: a free slot takes it, Escape or its own
// place puts it back, a placed block put on the palette leaves its slot, and while carrying the
// focus offers only the places that take it.
TEST_F(KeyboardTest, ACarriedBlockGoesWhereItIsPutDown) {
  OpenLevel(3);
  CasillaPieza* slot0 = O("casilla_codigo_0")->GetComponent<CasillaPieza>();
  ASSERT_TRUE(TabTo("flecha_derecha"));
  Key("Return");
  ASSERT_TRUE(engine->KeyboardCarrying());
  std::vector<std::string> places = TabCycle();
  for (const std::string& p : places)
    EXPECT_TRUE(p == "flecha_derecha" || p.rfind("casilla_codigo_", 0) == 0) << p << " offered for an arrow";
  EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const std::string& p) { return p.rfind("casilla_codigo_", 0) == 0; }),
            static_cast<long>(engine->FindAll<CasillaPieza>().size()));
  // Escape: back on the palette, nothing placed.
  ASSERT_TRUE(TabTo("casilla_codigo_0"));
  SceneObject* arrow = O("flecha_derecha");
  const Vec3 home = arrow->GetComponent<Pieza>()->posicionOriginal;
  Key("Escape");
  EXPECT_FALSE(engine->KeyboardCarrying());
  EXPECT_TRUE(slot0->dropable);
  EXPECT_EQ(arrow->WorldPosition(), home);
  EXPECT_EQ(Focus(), "flecha_derecha");
  // Into slot 0, then the full slot is no longer offered for another arrow.
  Key("Return");
  ASSERT_TRUE(TabTo("casilla_codigo_0"));
  Key("Return");
  EXPECT_FALSE(slot0->dropable);
  EXPECT_EQ(slot0->tipo, TipoDePieza::derecha);
  ASSERT_TRUE(TabTo("flecha_arriba"));
  Key("Return");
  places = TabCycle();
  EXPECT_EQ(std::find(places.begin(), places.end(), "casilla_codigo_0"), places.end());
  Key("Escape");
  // The placed copy: put down on its own place it stays; on the palette it leaves its slot.
  const std::string copy = "flecha_derecha_en_casilla_codigo_0";
  ASSERT_TRUE(TabTo(copy));
  Key("Return");
  ASSERT_TRUE(engine->KeyboardCarrying());
  Key("Return");
  EXPECT_FALSE(slot0->dropable) << "put back on its own place";
  Key("Return");
  ASSERT_TRUE(TabTo("flechas"));
  Key("Return");
  Frames();
  EXPECT_TRUE(slot0->dropable);
  EXPECT_EQ(slot0->tipo, TipoDePieza::empty);
  EXPECT_EQ(engine->FindByName(copy), nullptr);
  EXPECT_NE(Focus(), "") << "the focus goes on to what is near";
  // A number block is offered only the number slots.
  ASSERT_TRUE(TabTo("numero_2"));
  Key("Return");
  places = TabCycle();
  for (const std::string& p : places)
    EXPECT_TRUE(p == "numero_2" || p.rfind("casilla_numero_", 0) == 0) << p << " offered for a number";
  Key("Escape");
}

// Return held down is a finger held down: a short press taps, a two-second hold is the adults'
// hold; a touch hides the ring and takes back what the keyboard carried.
TEST_F(KeyboardTest, AKeyHeldIsAFingerHeldAndATouchTakesOver) {
  engine->LoadSceneNow("escena_start");
  Frames(2);
  ASSERT_TRUE(TabTo("boton_i"));
  SceneObject* text = O("texto_i");
  const bool before = text->ActiveSelf();
  Key("Return");
  EXPECT_NE(text->ActiveSelf(), before) << "a short press is a tap";
  KeyDown("Return");
  Frames(60 * 2 + 10);
  KeyUp("Return");
  EXPECT_NE(text->ActiveSelf(), before) << "a hold is not a tap as well";
  EXPECT_TRUE(Shown("boton_players")) << "the two-second hold shows the players button";

  OpenLevel(1);
  ASSERT_TRUE(TabTo("flecha_abajo"));
  Key("Return");
  ASSERT_TRUE(engine->KeyboardCarrying());
  ASSERT_TRUE(TabTo("casilla_codigo_1"));
  Tap({5, 400});
  EXPECT_FALSE(engine->KeyboardCarrying());
  EXPECT_FALSE(engine->KeyboardFocusShown());
  EXPECT_TRUE(O("casilla_codigo_1")->GetComponent<CasillaPieza>()->dropable) << "the block went back, not in";
}

// The arrows go to the nearest target in their direction, straight ahead first, and stay put
// where there is none.
TEST_F(KeyboardTest, AnArrowGoesToTheNearestTargetThatWay) {
  engine->LoadSceneNow("escena_menu");
  Frames(2);
  struct Case {
    const char* from;
    const char* key;
    const char* to;
  };
  const Case cases[] = {
      {"boton_nivel1", "Right", "boton_nivel2"}, {"boton_nivel2", "Down", "boton_nivel5"},
      {"boton_nivel5", "Left", "boton_nivel4"},  {"boton_nivel6", "Up", "boton_nivel3"},
      {"boton_nivel3", "Up", "boton_nivel3"},    {"boton_nivel5", "Down", "boton_altavoz"},
      {"boton_nivel4", "Down", "boton_idioma"},  {"boton_altavoz", "Right", "boton_movimiento"},
      {"boton_salir", "Left", "boton_salir"},    {"boton_tienda", "Up", "boton_nivel6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.key);
    ASSERT_TRUE(TabTo(c.from));
    Key(c.key);
    EXPECT_EQ(Focus(), c.to);
  }
  // Nothing is pressed by moving: the menu is still open.
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
}
