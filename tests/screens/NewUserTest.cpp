// The registration form: each answer reaches the shared state as it is entered.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/RecordingPeer.h"

#include "platform/Http.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "screens/Juego_login.h"
#include "screens/Juego_newUser.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"
#include "support/Headless.h"

class NewUserTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    peer = std::make_unique<RecordingPeer>();
    Research::SetBaseUrl(peer->Url());
    Http::Get().SetTimeouts(5000, 20000);
    engine->RegisterScene("escena_newUser", BuildNewUser);
    engine->RegisterScene("escena_login", BuildLogin);
    engine->RegisterScene("boot", [](Engine& e) {
      e.CreateObject("Parametros")->AddComponent<Parametros>()->SetNumeroDeJugadores(1);
    });
    engine->LoadSceneNow("boot");
    Frames();
  }
  void TearDown() override {
    Until([] { return Http::Get().InFlight() == 0; });
    peer.reset();
    Http::Get().SetTimeouts(0, 0);
    Headless::TearDown();
  }
  void Open() {
    engine->LoadScene("escena_newUser");
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), "escena_newUser");
    ASSERT_NE(N(), nullptr);
  }
  Parametros* P() { return Parametros::parametros; }
  Juego_newUser* N() { return Juego_newUser::newUser; }

  std::unique_ptr<RecordingPeer> peer;
};

TEST_F(NewUserTest, NumberFieldsStoreTheNumberOrZeroWithTheErrorLine) {
  Open();
  struct Case {
    const char* campo;
    const char* texto;
    int32_t Parametros::*destino;
    int32_t valor;
    const char* error;
  };
  // In order: each answer follows the one before, so a valid number clears an earlier error.
  const Case cases[] = {
      // The error stays while any field still holds something that is not a number.
      {"claseNumero", "3B", &Parametros::claseNumero, 0, "A number is required"},
      {"nacimientoAnno", "2019", &Parametros::birthYear, 2019, "A number is required"},
      {"claseNumero", "3", &Parametros::claseNumero, 3, ""},
      {"edadyears", "", &Parametros::edadyears, 0, "A number is required"},
      {"edadmeses", "11", &Parametros::edadmeses, 11, "A number is required"},
      {"nacimientoDia", "3.5", &Parametros::birthDay, 0, "A number is required"},
      {"nacimientoMes", "07", &Parametros::birthMonth, 7, "A number is required"},
      {"edadyears", "6", &Parametros::edadyears, 6, "A number is required"},
      {"nacimientoDia", "3", &Parametros::birthDay, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.campo) + " " + c.texto);
    P()->*c.destino = 99;
    Log::Clear();
    O(c.campo)->GetComponent<InputField>()->text.clear();  // typed afresh
    Enter(c.campo, c.texto);
    EXPECT_EQ(P()->*c.destino, c.valor);
    EXPECT_EQ(N()->mensajesError->text, c.error);
    EXPECT_EQ(Logged("Se requiere un numero"), Juego_login::LeerEntero(c.texto) == std::nullopt);
  }
}

TEST_F(NewUserTest, TextAnswersAreCopiedAsTyped) {
  Open();
  Enter("nombre", "Zoë");
  Enter("centro", "CEIP Lucía");
  Enter("claseLetra", "b");
  Enter("otros", "zurda; 2 hermanos");
  EXPECT_EQ(P()->nombre, "Zoë");
  EXPECT_EQ(P()->centro, "CEIP Lucía");
  EXPECT_EQ(P()->claseLetra, "b");
  EXPECT_EQ(P()->otros, "zurda; 2 hermanos");
  EXPECT_EQ(N()->mensajesError->text, "");
}

TEST_F(NewUserTest, TheToggleJustChosenPassesItsNameLast) {
  Open();
  struct Case {
    const char *a, *b;
    int32_t Parametros::*destino;
    int32_t valorA, valorB;
  };
  const Case cases[] = {
      {"generoF", "generoM", &Parametros::genero, 1, 0},   {"necespSI", "necespNO", &Parametros::necesp, 1, 0},
      {"usoprogSI", "usoprogNO", &Parametros::usoprog, 1, 0}, {"usodispSI", "usodispNO", &Parametros::usodisp, 1, 0},
      {"usoplatSI", "usoplatNO", &Parametros::usoplat, 1, 0}, {"etapaI", "etapaP", &Parametros::etapa, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Toggle* a = O(c.a)->GetComponent<Toggle>();
    Toggle* b = O(c.b)->GetComponent<Toggle>();
    EXPECT_EQ(a->binding, std::string("AlmacenarDatoString(\"") + c.a + "\")");
    TapName(c.a);
    EXPECT_EQ(P()->*c.destino, c.valorA);
    TapName(c.b);
    EXPECT_EQ(P()->*c.destino, c.valorB);
    EXPECT_FALSE(a->isOn);
    EXPECT_TRUE(b->isOn);
    TapName(c.a);
    EXPECT_EQ(P()->*c.destino, c.valorA);
    TapName(c.a);  // a chosen toggle stays chosen
    EXPECT_TRUE(a->isOn);
    EXPECT_EQ(P()->*c.destino, c.valorA);
  }
  // Only its own pair switches off.
  EXPECT_TRUE(O("generoF")->GetComponent<Toggle>()->isOn);
  // The name stores its value whatever the toggle's state: switching the girl off still says girl.
  P()->genero = 0;
  O("generoF")->GetComponent<Toggle>()->SetIsOn(false);
  EXPECT_EQ(P()->genero, 1);
}

TEST_F(NewUserTest, ANameNotInTheTableChangesNothing) {
  Open();
  for (const char* f : {"nombre", "edadyears", "nacimientoAnno", "otros"}) {
    TapName(f);
    Type("12x");
  }
  TapName("fondo");  // ends the last edit
  Enter("edadmeses", "4");
  std::string antes = engine->DumpState();
  for (const char* dato : {"Nombre", "EdadYears", "birthyear", "nacimientoAnno", "GeneroF", "generoF ", "", "etapa"})
    N()->AlmacenarDatoString(dato);
  EXPECT_EQ(engine->DumpState(), antes);
}

TEST_F(NewUserTest, DoneSendsOneRegistrationShowsItsNumberAndBackReturnsToTheLogin) {
  P()->ultimoIdRegistrado = 40;  // an earlier registration is not this screen's
  peer->Reply("/api/usuario", "{\"Ok\":true,\"Id\":57,\"Nombre\":\"Ana\"}");
  Open();
  EXPECT_TRUE(Shown("botonHecho"));
  EXPECT_TRUE(Shown("botonAtras"));  // a way back at any time
  Enter("nombre", "Ana");
  TapName("botonHecho");
  EXPECT_FALSE(Shown("botonHecho"));
  EXPECT_TRUE(Shown("botonAtras"));
  EXPECT_EQ(N()->textoNewId->text, "");
  ASSERT_TRUE(Until([&] { return P()->ultimoIdRegistrado == 57; }));
  Frames();
  EXPECT_EQ(N()->textoNewId->text, "User Id: 57");
  EXPECT_EQ(peer->Received(), std::vector<std::string>{"POST /api/usuario"});
  // The form stays editable.
  Enter("centro", "Sol");
  EXPECT_EQ(P()->centro, "Sol");
  TapName("botonAtras");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login");
  EXPECT_EQ(peer->Received().size(), 1u);
  EXPECT_EQ(Juego_newUser::newUser, nullptr);
}

TEST_F(NewUserTest, DoneSendsNothingWithoutANicknameOrWithANumberFieldStillWrong) {
  Open();
  const Vec3 home = O("nombre")->localPosition;
  struct Case {
    const char* what;
    std::function<void()> fill;
    bool sends;
  } cases[] = {
      {"nothing filled in", [] {}, false},
      {"a blank nickname", [this] { Enter("nombre", "   "); }, false},
      {"a class number of 3B", [this] {
         Enter("nombre", "Ana");
         Enter("claseNumero", "3B");
       }, false},
      {"the class number corrected", [this] {
         TapName("claseNumero");
         Key("Backspace");
         Key("Return");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    TapName("botonHecho");
    Frames(60);
    if (c.sends) EXPECT_TRUE(Until([&] { return !peer->Received().empty(); }));
    else EXPECT_TRUE(peer->Received().empty());
    EXPECT_EQ(Shown("botonHecho"), !c.sends);
    EXPECT_EQ(N()->mensajesError->text, std::string(c.what) == "a class number of 3B" ? "A number is required" : "");
    // A refused nickname shakes, then stands where it stood.
    EXPECT_FLOAT_EQ(O("nombre")->localPosition.x, home.x);
  }
  EXPECT_EQ(P()->claseNumero, 3);
}

TEST_F(NewUserTest, TheNicknameShakesWhenDoneIsPressedWithoutOne) {
  Open();
  const float home = O("nombre")->localPosition.x;
  TapName("botonHecho");
  float far = 0;
  for (int i = 0; i < 20; ++i) {
    Frames();
    far = std::max(far, std::abs(O("nombre")->localPosition.x - home));
  }
  EXPECT_GT(far, 4.0f);
  EXPECT_TRUE(O("nombre")->GetComponent<Sacudida>()->Sacudiendo());
}

TEST_F(NewUserTest, TheAgeInMonthsCountsTheMonthsToo) {
  P()->SetGuardoABaseDeDatos(false);
  Open();
  Enter("edadyears", "5");
  Enter("edadmeses", "3");
  EXPECT_EQ(P()->DimeloEnMeses(), 63);
}
