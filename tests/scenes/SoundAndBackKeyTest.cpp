#include <string>

#include "ant/ControladorAnt.h"
#include "match/Juego.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "screens/Musica.h"
#include "state/Parametros.h"
#include "support/Headless.h"

// The game's own scenes, from the start screen on, played through taps and keys.
class SoundAndBackKeyTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
    Go("escena_menu");
  }
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }
  void Go(const std::string& scene) {
    engine->LoadScene(scene);
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), scene);
  }
  // Every time a sound of the scene (the music aside) has sounded.
  int Heard() {
    int n = 0;
    for (SoundSource* s : engine->FindAll<SoundSource>())
      if (!Musica::musica || s != Musica::musica->ambiente.get()) n += s->playCount;
    return n;
  }
};

// Switched off, the speaker silences everything: music, clicks, chimes and fanfares; its picture
// says so. Switched on again, the game is heard again.
TEST_F(SoundAndBackKeyTest, TheSpeakerSilencesEverySoundOfTheGame) {
  Musica* m = Musica::musica;
  ASSERT_NE(m, nullptr);
  TapName("boton_altavoz");
  EXPECT_FALSE(m->ambiente->playing);
  EXPECT_TRUE(Shown("sonidoOFF"));
  EXPECT_FALSE(Shown("sonidoON"));
  EXPECT_TRUE(engine->SoundMuted());
  TapName("boton_nivel1");
  Frames(2);
  ASSERT_EQ(engine->ActiveSceneName(), "escena_juego1");
  TapName("botonFinFase2");  // a click, then the ant gives up on its empty program: a sad tune
  for (int i = 0; i < 120 && !(ControladorAnt::current->fin && !ControladorAnt::current->enJuego); ++i) Frames();
  ASSERT_TRUE(ControladorAnt::current->fin);
  Settle();
  TapName("botonReset");
  Frames(2);
  ASSERT_EQ(engine->ActiveSceneName(), "escena_menu");
  EXPECT_EQ(Heard(), 0) << "nothing sounded while the speaker was off";
  EXPECT_TRUE(Shown("sonidoOFF")) << "the menu shows the speaker still off";

  TapName("boton_altavoz");
  EXPECT_FALSE(engine->SoundMuted());
  EXPECT_TRUE(m->ambiente->playing);
  EXPECT_TRUE(Shown("sonidoON"));
  TapName("boton_nivel1");
  Frames(2);
  TapName("botonFinFase2");
  // Heard again: the click of phase 2 opening, and of the run.
  EXPECT_EQ(O("schipBoton")->GetComponent<SoundSource>()->playCount, 2);
}

// Escape, which is also Android's back key, does what the screen's back button does; while a
// field is being edited it first ends the editing; on a screen without a back button it does
// nothing.
TEST_F(SoundAndBackKeyTest, TheBackKeyDoesWhatTheBackButtonDoes) {
  struct Case {
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"escena_juego1", "escena_menu"}, {"escena_juego5", "escena_menu"}, {"escena_tienda", "escena_menu"},
      {"escena_newUser", "escena_login"}, {"escena_menu", "escena_menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    Go(c.from);
    if (std::string(c.from) == "escena_newUser") {
      SceneObject* field = nullptr;
      engine->ForEachObject([&](SceneObject* o) {
        if (!field && o->ActiveInHierarchy() && o->GetComponent<InputField>()) field = o;
      });
      ASSERT_NE(field, nullptr);
      TapObject(field);
      ASSERT_TRUE(field->GetComponent<InputField>()->Focused());
      Key("Escape");
      Frames();
      EXPECT_FALSE(field->GetComponent<InputField>()->Focused());
      EXPECT_EQ(engine->ActiveSceneName(), c.from) << "the first Escape only ends the editing";
    }
    Key("Escape");
    Frames(2);
    EXPECT_EQ(engine->ActiveSceneName(), c.to);
    if (std::string(c.to) != "escena_menu") Go("escena_menu");
  }
}

// After a run the back button gives way to the reset and the try again: the back key then does
// nothing, and the child chooses with the buttons.
TEST_F(SoundAndBackKeyTest, AfterARunTheBackKeyWaitsForTheButtons) {
  Go("escena_juego1");
  TapName("botonFinFase2");
  for (int i = 0; i < 120 && !(ControladorAnt::current->fin && !ControladorAnt::current->enJuego); ++i) Frames();
  ASSERT_TRUE(Shown("botonOtraVez"));
  Key("Escape");
  Frames(2);
  EXPECT_EQ(engine->ActiveSceneName(), "escena_juego1");
  EXPECT_TRUE(Shown("botonOtraVez"));
}
