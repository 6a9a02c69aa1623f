#include "screens/Juego_start.h"
#include "screens/Juego_tutorial.h"
#include "screens/ScreensFixture.h"

class StartTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    Load("escena_start");
    js = One<Juego_start>();
  }
  // Holds the pointer on an object for a number of frames, then lets go.
  void Hold(const SceneObject* o, int frames) {
    Rect r = engine->ScreenRect(o);
    Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
    Pointer(InputEvent::Type::PointerDown, c);
    Frames(frames);
    Pointer(InputEvent::Type::PointerUp, c);
    Frames();
  }
  Juego_start* js = nullptr;
};

TEST_F(StartTest, OpensInOnePlayerModeWithThePlayersButtonAndTextHidden) {
  EXPECT_EQ(P()->GetNumeroDeJugadores(), 1);
  EXPECT_EQ(P()->investigacion.idNum1, 1);
  EXPECT_EQ(P()->partida.GetUser1ID(), "Red Ant");  // the shared state's start-up saw one player
  EXPECT_EQ(P()->partida.GetUser2ID(), "Score");
  EXPECT_FALSE(Obj("boton_players")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("texto_i")->ActiveInHierarchy());
  EXPECT_TRUE(Obj("boton_play")->ActiveInHierarchy());
  // Every picture button is big enough for a small finger at the reference size.
  for (const char* b : {"boton_play", "boton_i", "boton_players"}) {
    EXPECT_GE(engine->ScreenRect(Obj(b)).w, 100) << b;
  }
}

TEST_F(StartTest, InformationButtonShowsAndHidesTheText) {
  TapObject(Obj("boton_i"));
  EXPECT_TRUE(Obj("texto_i")->ActiveInHierarchy());
  EXPECT_TRUE(js->textoiActivo);
  TapObject(Obj("boton_i"));
  EXPECT_FALSE(Obj("texto_i")->ActiveInHierarchy());
  EXPECT_FALSE(js->textoiActivo);
  EXPECT_FALSE(Obj("boton_players")->ActiveInHierarchy());  // short taps never reveal it
  EXPECT_EQ(Obj("sonidoBoton")->GetComponent<SoundSource>()->playCount, 0);
}

TEST_F(StartTest, LongPressOnInformationRevealsPlayersButtonWhichAlternates) {
  Hold(Obj("boton_i"), 60);  // one second is not enough
  EXPECT_FALSE(Obj("boton_players")->ActiveInHierarchy());
  EXPECT_TRUE(Obj("texto_i")->ActiveInHierarchy());
  TapObject(Obj("boton_i"));

  Hold(Obj("boton_i"), 125);
  ASSERT_TRUE(Obj("boton_players")->ActiveInHierarchy());
  EXPECT_FALSE(Obj("texto_i")->ActiveInHierarchy());  // the long press is not also a tap
  auto* label = Obj("texto_players")->GetComponent<Label>();
  EXPECT_EQ(label->text, "1");
  for (const char* expected : {"2", "1", "2", "1", "2"}) {
    TapObject(Obj("boton_players"));
    EXPECT_EQ(label->text, expected);
    EXPECT_EQ(js->numeroDeJugadores, std::stoi(expected));
    EXPECT_EQ(P()->GetNumeroDeJugadores(), std::stoi(expected));
  }
  js->numeroDeJugadores = 5;  // a value from nowhere changes nothing
  js->Boton_players();
  EXPECT_EQ(label->text, "2");
  EXPECT_EQ(P()->GetNumeroDeJugadores(), 2);
}

TEST_F(StartTest, PlayClicksAndGoesToLogin) {
  TapObject(Obj("boton_play"));
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login");
  ASSERT_EQ(loaded.size(), 1u);
  Frames();  // the new scene's own copies go at the end of its first frame
  // The shared state and the music came along, one of each.
  EXPECT_NE(P(), nullptr);
  EXPECT_NE(Musica::musica, nullptr);
  EXPECT_EQ(engine->FindAll<Musica>().size(), 1u);
  EXPECT_EQ(engine->FindAll<Parametros>().size(), 1u);
}

TEST_F(StartTest, PlaySoundIsPlayedOnce) {
  SoundSource* click = Obj("sonidoBoton")->GetComponent<SoundSource>();
  js->Boton_play();
  EXPECT_EQ(click->playCount, 1);
}

class TutorialTest : public ScreensTest {};

TEST_F(TutorialTest, FitsWideScreensOnlyWithSinglePrecisionRatios) {
  struct Case {
    int w, h;
    float resolucion, diferencia;
    bool fitted;
    float weight;
  };
  const Case cases[] = {
      {2048, 1536, 1.3333f, -0.2667f, false, 0},
      {1280, 800, 1.6f, 0.0f, false, 0},  // exactly the limit: not fitted
      {1920, 1080, 1.7778f, 0.1778f, true, 0.2133f},
      {2960, 1440, 2.0556f, 0.4556f, true, 0.5467f},
      {2340, 1080, 2.1667f, 0.5667f, true, 0.68f},
      {2400, 1080, 2.2222f, 0.6222f, true, 0.7467f},
      // Past full height-matching the weight stops, so nothing shrinks on very wide screens.
      {3840, 1440, 2.6667f, 1.0667f, true, 1.0f},
      {5120, 1440, 3.5556f, 1.9556f, true, 1.0f},
      {1080, 1920, 0.5625f, -1.0375f, false, 0},  // portrait
  };
  for (const Case& c : cases) {
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(c.w, c.h), 1.0f / 60.0f);
    Boot();
    Load("escena_tutorial");
    auto* t = One<Juego_tutorial>();
    ASSERT_NE(t, nullptr);
    const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_NEAR(t->ajuste.resolucion, c.resolucion, 1e-4) << at;
    EXPECT_NEAR(t->ajuste.diferenciaResoluciones, c.diferencia, 1e-4) << at;
    EXPECT_FLOAT_EQ(t->ajuste.resolucionLimite, 1.6f);
    EXPECT_FLOAT_EQ(t->ajuste.factorEscala, 1.2f);
    auto* scaler = engine->UiRoot()->GetComponent<CanvasScaler>();
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(t->panelEnteroCanvas.get(), engine->UiRoot());
    if (c.fitted) {
      EXPECT_NEAR(t->ajuste.factorWidth, c.weight, 1e-4) << at;
      EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, t->ajuste.factorWidth) << at;
      // The tutorial's card keeps at least its share of the screen's height that it has at 1280x800.
      EXPECT_GE(scaler->ScaleFor(Vec2{float(c.w), float(c.h)}) * 800.0f, float(c.h) - 0.5f) << at;
    } else {
      EXPECT_EQ(t->ajuste.factorWidth, 0.0f) << at;
      EXPECT_EQ(scaler->matchWidthOrHeight, 0.0f) << at << ": the scene's own weight stays";
    }
  }
}

TEST_F(TutorialTest, DemonstrationLoopsAndPlayGoesToTheMenuSilently) {
  Load("escena_tutorial");
  auto overlaps = [&](const char* a, const char* b) {
    Rect ra = engine->ScreenRect(Obj(a)), rb = engine->ScreenRect(Obj(b));
    return ra.Overlaps(rb);
  };
  EXPECT_TRUE(overlaps("tutorial_ant", "casilla_1"));
  EXPECT_FALSE(Obj("flecha_1")->ActiveInHierarchy());
  Frames(5 * 60);  // both arrows dragged into their slots
  EXPECT_TRUE(overlaps("flecha_1", "ranura_1"));
  EXPECT_TRUE(overlaps("flecha_2", "ranura_2"));
  Frames(int(2.7 * 60));  // the ant has walked to the heap
  EXPECT_TRUE(overlaps("tutorial_ant", "casilla_3"));
  EXPECT_FALSE(overlaps("tutorial_ant", "casilla_1"));
  Frames(3 * 60);  // and the loop starts again
  EXPECT_TRUE(overlaps("tutorial_ant", "casilla_1"));
  EXPECT_FALSE(Obj("flecha_2")->ActiveInHierarchy());

  TapObject(Obj("boton_play"));
  Frames();
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
  for (SoundSource* s : engine->FindAll<SoundSource>())
    if (s->clip != "melody") {
      EXPECT_EQ(s->playCount, 0) << s->gameObject()->name;
    }
}

// Reduced motion: the demonstration stands still where it tells most, both arrows in their slots
// and the finger on the run button, and nothing moves however long the child looks.
TEST_F(TutorialTest, ReducedMotionStillsTheHand) {
  GameSettings::Get().movimientoReducido = true;
  Load("escena_tutorial");
  Frames(2);
  std::vector<Vec3> first;
  const char* parts[] = {"tutorial_hand", "flecha_1", "flecha_2", "tutorial_ant", "boton_play"};
  for (const char* n : parts) first.push_back(Obj(n)->WorldPosition() + Obj(n)->localScale);
  EXPECT_TRUE(Obj("flecha_1")->ActiveInHierarchy());
  EXPECT_TRUE(Obj("flecha_2")->ActiveInHierarchy());
  for (int i = 0; i < 12 * 60; i += 30) {
    Frames(30);
    for (size_t k = 0; k < std::size(parts); ++k)
      ASSERT_EQ(Obj(parts[k])->WorldPosition() + Obj(parts[k])->localScale, first[k]) << parts[k] << " " << i;
  }
  GameSettings::Get() = GameSettings{};
}
