/*
 * Taps the menu's buttons and checks what each one does to the scene, the match record, the
 * costumes, the sound and the settings. The fixture passes through the start scene and ends in the
 * menu, so a test begins with that screen already built. What must outlast a scene change sits
 * outside the menu: the shared Parametros behind P(), the single Musica and GameSettings. Tests
 * therefore change that state, or tap a button that does, then call BackToMenu to see the screen
 * built again from it.
 */
#include "data/LevelTables.h"
#include "screens/Efecto_flotar.h"
#include "screens/Juego_menu.h"
#include "screens/ScreensFixture.h"

class MenuTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // The start scene comes first because the melody starts there; the music test expects a single
    // start by the time the menu is up.
    Load("escena_start");
    Load("escena_menu");
  }
  void Tap(const std::string& button) { TapObject(Obj(button)); }
  // Back to the menu from wherever the last button led.
  void BackToMenu() {
    engine->LoadScene("escena_menu");
    Frames();
    // LoadScene only takes effect during the frame above, so the name is checked after it. A
    // failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(engine->ActiveSceneName(), "escena_menu");
  }
  std::string Text(const char* name) { return Obj(name)->GetComponent<Label>()->text; }
};

TEST_F(MenuTest, ShowsNamesPointsAndHidesWhatItMust) {
  P()->partida.intScore1 = 7;
  P()->partida.intScore2 = 42;
  P()->partida.SetUser2ID("Ana");
  // The menu was built before these values were set; loading it again brings them into the labels
  // and into Juego_menu's own copies.
  BackToMenu();
  EXPECT_EQ(Text("score1"), "7");
  EXPECT_EQ(Text("score2"), "42");
  EXPECT_EQ(Text("score1name"), "Red Ant");
  EXPECT_EQ(Text("score2name"), "Ana");
  auto* m = One<Juego_menu>();
  EXPECT_EQ(m->intScore1, 7);
  EXPECT_EQ(m->intScore2, 42);
  EXPECT_FALSE(Obj("botonFinPartida")->ActiveInHierarchy());
  EXPECT_TRUE(Obj("sonidoON")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("sonidoOFF")->ActiveInHierarchy());
  SceneObject* red = Obj("scoreRedAntMasivo");
  // The red ant's card is put out of sight by position: with x at 5000, its left edge must lie
  // beyond the right edge of the screen.
  EXPECT_EQ(red->localPosition.x, 5000);
  Rect r = engine->ScreenRect(red);
  EXPECT_GT(r.x, engine->ScreenSize().x);
}

// The rows share one running match, so their order matters: each level button adds one to the
// count, while the shop and the end of play leave it alone. After level 2 the count is 1, the shop
// keeps it at 1, and level 1 makes it 2. The board still follows the current level, with 9 cells
// for levels 1 and 5 and 16 for the others.
TEST_F(MenuTest, EveryButtonPreparesTheBoardRecordForTheLevelChosen) {
  struct Case {
    const char* button;
    const char* scene;
    int nivel;      // afterwards
    int subpartidas;  // levels started, afterwards
    size_t cells;
  };
  // Starting from level 1 of a fresh match; 7 and 8 keep the level last chosen.
  const Case cases[] = {
      {"boton_nivel2", "escena_juego2", 2, 1, 16}, {"boton_tienda", "escena_tienda", 2, 1, 16},
      {"boton_nivel1", "escena_juego1", 1, 2, 9},  {"boton_nivel3", "escena_juego3", 3, 3, 16},
      {"boton_nivel4", "escena_juego4", 4, 4, 16}, {"boton_nivel5", "escena_juego5", 5, 5, 9},
      {"boton_tienda", "escena_tienda", 5, 5, 9},  {"boton_salir", "escena_login", 5, 5, 9},
      {"boton_nivel6", "escena_juego6", 6, 6, 16}, {"boton_salir", "escena_login", 6, 6, 16},
  };
  ASSERT_EQ(P()->partida.nivel, 1);
  ASSERT_EQ(P()->partida.contadorSubpartida, 0);
  for (const Case& c : cases) {
    // The record is dirtied before each tap. Three cells holding 4 match neither board size nor
    // the expected zeros, so a button that skipped the renewal would fail.
    P()->partida.vectorPosicionesInts.assign(3, 4);
    P()->partida.vectorEjecutadoInts = {1, 2, 3};
    P()->partida.pasosPropuestos = 5;
    P()->partida.pasosDados = 6;
    Tap(c.button);
    EXPECT_EQ(engine->ActiveSceneName(), c.scene) << c.button;
    EXPECT_EQ(P()->partida.nivel, c.nivel) << c.button;
    EXPECT_EQ(P()->partida.contadorSubpartida, c.subpartidas) << c.button;
    EXPECT_EQ(P()->partida.vectorPosicionesInts, std::vector<int32_t>(c.cells, 0)) << c.button;
    EXPECT_TRUE(P()->partida.vectorEjecutadoInts.empty()) << c.button;
    EXPECT_EQ(P()->partida.pasosPropuestos, 0) << c.button;
    EXPECT_EQ(P()->partida.pasosDados, 0) << c.button;
    BackToMenu();
  }
}

TEST_F(MenuTest, OtherNumbersLoadNothingButStillRenewTheRecords) {
  auto* m = One<Juego_menu>();
  P()->partida.nivel = 4;
  // Numbers no button of the menu passes: below the first, and the one after the last level's.
  const int despues = Juego_menu::BotonDelNivel(TodosLosNiveles().back().nivel + 1);
  for (int n : {0, despues, -1}) {
    P()->partida.vectorPosicionesInts.clear();
    m->BotonNivel(n);
    // A load takes effect in a frame, so without this one the scene check would pass even if a
    // load had been requested.
    Frames();
    EXPECT_EQ(engine->ActiveSceneName(), "escena_menu") << n;
    // The list was emptied before the call, so 16 cells, the board of level 4, can only come from
    // this call.
    EXPECT_EQ(P()->partida.vectorPosicionesInts.size(), 16u) << n;
    EXPECT_EQ(P()->partida.contadorSubpartida, 0) << n;
  }
  // One click for each of the three calls, though none of them led anywhere.
  EXPECT_EQ(Obj("sonidoBoton")->GetComponent<SoundSource>()->playCount, 3);
}

TEST_F(MenuTest, EndOfPlayTakesCostumesOffAndKeepsThePoints) {
  P()->partida.intScore1 = 11;
  P()->partida.intScore2 = 23;
  P()->vectorDisfracesAccesoriosActivados.assign(10, true);
  P()->vectorDisfracesColoresActivados.assign(5, true);
  // The mixed pattern shows that the costumes are cleared, not toggled: a flip would turn the
  // false entries on.
  P()->vectorDisfracesSizesActivados = {false, true, false, true, false};
  ASSERT_TRUE(P()->partida.inicioPartida);
  Tap("boton_salir");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login");
  // The login screen takes a false inicioPartida as the end of play and asks for the mood after
  // it.
  EXPECT_FALSE(P()->partida.inicioPartida);
  EXPECT_EQ(P()->vectorDisfracesAccesoriosActivados, std::vector<bool>(10, false));
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, std::vector<bool>(5, false));
  EXPECT_EQ(P()->vectorDisfracesSizesActivados, std::vector<bool>(5, false));
  EXPECT_EQ(P()->partida.intScore1, 11);
  EXPECT_EQ(P()->partida.intScore2, 23);
}

TEST_F(MenuTest, MusicSwitchedOffStaysOffAcrossScenes) {
  Musica* m = Musica::musica;
  ASSERT_NE(m, nullptr);
  // This pointer and m are kept across scene loads, which holds only while the same Musica lives
  // on; the loop below checks that it does.
  SoundSource* melodia = m->ambiente.get();
  ASSERT_NE(melodia, nullptr);
  EXPECT_TRUE(melodia->playing);
  EXPECT_EQ(melodia->playCount, 1);  // started once, in the first scene

  Tap("boton_altavoz");
  EXPECT_FALSE(m->sonidoEncendido);
  EXPECT_FALSE(melodia->playing);
  EXPECT_TRUE(Obj("sonidoOFF")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("sonidoON")->ActiveInHierarchy());
  EXPECT_EQ(Obj("sonidoBoton")->GetComponent<SoundSource>()->playCount, 0);  // no click

  for (const char* button : {"boton_tienda", "boton_nivel3", "boton_salir"}) {
    Tap(button);
    Frames(3);
    EXPECT_EQ(engine->FindAll<Musica>().size(), 1u) << button;
    EXPECT_EQ(Musica::musica, m) << button;
    EXPECT_FALSE(m->sonidoEncendido) << button;
    EXPECT_FALSE(melodia->playing) << button;
    // A count still at 1 means no scene started the melody again, not even briefly.
    EXPECT_EQ(melodia->playCount, 1) << button;
    BackToMenu();
    Frames();
    EXPECT_TRUE(Obj("sonidoOFF")->ActiveInHierarchy()) << button;
    EXPECT_FALSE(Obj("sonidoON")->ActiveInHierarchy()) << button;
  }

  Tap("boton_altavoz");
  EXPECT_TRUE(m->sonidoEncendido);
  EXPECT_TRUE(melodia->playing);
  EXPECT_TRUE(Obj("sonidoON")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("sonidoOFF")->ActiveInHierarchy());
}

TEST_F(MenuTest, ButtonsAreBigAndWired) {
  for (int n = 1; n <= 6; ++n) {
    SceneObject* b = Obj("boton_nivel" + std::to_string(n));
    EXPECT_EQ(b->GetComponent<Button>()->binding, "BotonNivel(" + std::to_string(n) + ")");
    EXPECT_EQ(b->GetComponent<Image>()->picture, "level_" + std::to_string(n));
  }
  EXPECT_EQ(Obj("boton_salir")->GetComponent<Button>()->binding, "BotonNivel(7)");
  EXPECT_EQ(Obj("boton_tienda")->GetComponent<Button>()->binding, "BotonNivel(8)");
  EXPECT_EQ(Obj("boton_altavoz")->GetComponent<Button>()->binding, "BotonAltavoz()");
  for (Button* b : engine->FindAll<Button>()) {
    Rect r = engine->ScreenRect(b->gameObject());
    // The shorter side decides: a button of 300 by 90 would fail.
    EXPECT_GE(std::min(r.w, r.h), 100) << b->gameObject()->name;
  }
}

// The menu is laid out from the level table: one button a level, all on screen and apart, none
// passing the numbers of the end of play or the shop.
TEST_F(MenuTest, LevelButtonsFollowTheLevelTable) {
  std::vector<Rect> rects;
  // The table drives the checks, so a level added to it needs its button, picture and free place
  // on the menu without any change here.
  for (const NivelLayout& L : TodosLosNiveles()) {
    int boton = Juego_menu::BotonDelNivel(L.nivel);
    EXPECT_NE(boton, Juego_menu::kBotonFinDePartida) << L.nivel;
    EXPECT_NE(boton, Juego_menu::kBotonTienda) << L.nivel;
    EXPECT_EQ(Juego_menu::NivelDelBoton(boton), L.nivel);
    SceneObject* b = Obj("boton_nivel" + std::to_string(L.nivel));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetComponent<Button>()->binding, "BotonNivel(" + std::to_string(boton) + ")");
    EXPECT_EQ(b->GetComponent<Image>()->picture, L.imagenMenu);
    Rect r = engine->ScreenRect(b);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, 1280);
    EXPECT_LE(r.y + r.h, 800);
    for (const Rect& o : rects)
      EXPECT_TRUE(r.x >= o.x + o.w || o.x >= r.x + r.w || r.y >= o.y + o.h || o.y >= r.y + r.h) << L.nivel;
    rects.push_back(r);
  }
  // Zero means "no level", the answer for the two buttons that are not levels.
  EXPECT_EQ(Juego_menu::NivelDelBoton(Juego_menu::kBotonFinDePartida), 0);
  EXPECT_EQ(Juego_menu::NivelDelBoton(Juego_menu::kBotonTienda), 0);
}

// The motion button stills the floating scenery of every screen and says so with its picture;
// pressed again, the scenery floats.
TEST_F(MenuTest, TheMotionButtonStillsTheSceneryAndSaysSo) {
  EXPECT_TRUE(Obj("movimientoON")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("movimientoOFF")->ActiveInHierarchy());
  Tap("boton_movimiento");
  EXPECT_TRUE(GameSettings::Get().movimientoReducido);
  EXPECT_TRUE(Obj("movimientoOFF")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("movimientoON")->ActiveInHierarchy());
  BackToMenu();
  EXPECT_TRUE(Obj("movimientoOFF")->ActiveInHierarchy()) << "the menu shows it still on";
  std::vector<std::pair<SceneObject*, Vec3>> floating;
  // Positions are taken after the last reload, so the objects stay the same ones until the end of
  // the test.
  for (Efecto_flotar* f : engine->FindAll<Efecto_flotar>()) floating.push_back({f->gameObject(), f->gameObject()->WorldPosition()});
  ASSERT_FALSE(floating.empty());
  Frames(60 * 8);
  for (auto& [o, at] : floating) EXPECT_EQ(o->WorldPosition(), at) << o->name;
  Tap("boton_movimiento");
  EXPECT_FALSE(GameSettings::Get().movimientoReducido);
  // One object away from its recorded place is enough, since another may be passing through its
  // own at this very frame.
  Frames(60 * 4);
  int moved = 0;
  for (auto& [o, at] : floating) moved += !(o->WorldPosition() == at);
  EXPECT_GT(moved, 0);
  // The settings are shared beyond this test's engine, so the defaults are put back for the tests
  // that follow.
  GameSettings::Get() = GameSettings{};
}

// The language button says which language the prompts are spoken in and changes it.
TEST_F(MenuTest, TheLanguageButtonChangesTheSpokenLanguage) {
  GameSettings::Get().idioma = "en";
  // The menu already on screen was built before the language was set, so it is loaded again to
  // start from a known label.
  BackToMenu();
  EXPECT_EQ(Text("idioma"), "EN");
  Tap("boton_idioma");
  EXPECT_EQ(GameSettings::Get().idioma, "es");
  // The label follows the tap at once; the reload after it shows that the choice is also read when
  // the menu is built.
  EXPECT_EQ(Text("idioma"), "ES");
  BackToMenu();
  EXPECT_EQ(Text("idioma"), "ES");
  Tap("boton_idioma");
  EXPECT_EQ(GameSettings::Get().idioma, "en");
  EXPECT_EQ(Text("idioma"), "EN");
  GameSettings::Get() = GameSettings{};
}
