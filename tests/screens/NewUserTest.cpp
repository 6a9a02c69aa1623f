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

// The form's scene is registered but not opened here, so a test can first set the shared state,
// the clock, the language or the peer's answers, and then call Open(). Only the login is
// registered beside it, as that is where back leads.
class NewUserTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // Writing to a connection the other end has closed raises SIGPIPE, which by default ends the
    // whole test process. Ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    peer = std::make_unique<RecordingPeer>();
    Research::SetBaseUrl(peer->Url());
    Http::Get().SetTimeouts(5000, 20000);
    engine->RegisterScene("escena_newUser", BuildNewUser);
    engine->RegisterScene("escena_login", BuildLogin);
    // The shared state is made in a scene of its own, as in the game it exists before the form.
    // Tests write to it before Open() and read it afterwards, so it has to outlive the change of
    // scene.
    engine->RegisterScene("boot", [](Engine& e) {
      e.CreateObject("Parametros")->AddComponent<Parametros>()->SetNumeroDeJugadores(1);
    });
    engine->LoadSceneNow("boot");
    Frames();
  }
  void TearDown() override {
    // Requests still under way are waited for while the peer exists, since they talk to it. The
    // timeouts and the base class go last, in the reverse of the order in SetUp.
    Until([] { return Http::Get().InFlight() == 0; });
    peer.reset();
    Http::Get().SetTimeouts(0, 0);
    Headless::TearDown();
  }
  // The scene change is only asked for here, and the frames that follow carry it out. The function
  // returns void because the ASSERT macros need that.
  void Open() {
    engine->LoadScene("escena_newUser");
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), "escena_newUser");
    ASSERT_NE(N(), nullptr);
  }
  Parametros* P() { return Parametros::parametros; }
  // Read anew at each call and never kept, because the pointer changes with each opening of the
  // form and is null once the form has been left.
  Juego_newUser* N() { return Juego_newUser::newUser; }

  std::unique_ptr<RecordingPeer> peer;
};

TEST_F(NewUserTest, NumberFieldsStoreTheNumberOrZeroWithTheErrorLine) {
  Open();
  struct Case {
    const char* campo;
    const char* texto;
    // A pointer to member names the answer each row should change, so one loop can check fields of
    // the record that have nothing else in common.
    int32_t Investigacion::*destino;
    int32_t valor;
    const char* error;
  };
  // In order: each answer follows the one before, so a valid number clears an earlier error.
  const Case cases[] = {
      // The error stays while any field still holds something that is not a number.
      {"claseNumero", "3B", &Investigacion::claseNumero, 0, "A number is required"},
      {"nacimientoAnno", "2019", &Investigacion::birthYear, 2019, "A number is required"},
      {"claseNumero", "3", &Investigacion::claseNumero, 3, ""},
      {"edadyears", "", &Investigacion::edadyears, 0, "A number is required"},
      {"edadmeses", "11", &Investigacion::edadmeses, 11, "A number is required"},
      {"nacimientoDia", "3.5", &Investigacion::birthDay, 0, "A number is required"},
      {"nacimientoMes", "07", &Investigacion::birthMonth, 7, "A number is required"},
      {"edadyears", "6", &Investigacion::edadyears, 6, "A number is required"},
      {"nacimientoDia", "3", &Investigacion::birthDay, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.campo) + " " + c.texto);
    // 99 is no row's expected value, so a 0 found afterwards was written by the screen and not
    // left over. For "3B" the answer must go from 99 to 0.
    P()->investigacion.*c.destino = 99;
    Log::Clear();
    // The third row returns to claseNumero, which still holds "3B" from the first; its "3" must
    // not be added to that.
    O(c.campo)->GetComponent<InputField>()->text.clear();  // typed afresh
    Enter(c.campo, c.texto);
    EXPECT_EQ(P()->investigacion.*c.destino, c.valor);
    EXPECT_EQ(N()->mensajesError->text, c.error);
    // The log speaks of this entry alone, the error line of the whole form. In the 2019 row the
    // number is good and nothing is logged, yet the line stays because claseNumero still holds
    // "3B". Clearing the log for each row keeps the two apart.
    EXPECT_EQ(Logged("Se requiere un numero"), Juego_login::LeerEntero(c.texto) == std::nullopt);
  }
}

TEST_F(NewUserTest, TextAnswersAreCopiedAsTyped) {
  Open();
  Enter("nombre", "Zoë");
  Enter("centro", "CEIP Lucía");
  Enter("claseLetra", "b");
  Enter("otros", "zurda; 2 hermanos");
  EXPECT_EQ(P()->investigacion.nombre, "Zoë");
  EXPECT_EQ(P()->investigacion.centro, "CEIP Lucía");
  EXPECT_EQ(P()->investigacion.claseLetra, "b");
  EXPECT_EQ(P()->investigacion.otros, "zurda; 2 hermanos");
  EXPECT_EQ(N()->mensajesError->text, "");
}

TEST_F(NewUserTest, TheToggleJustChosenPassesItsNameLast) {
  Open();
  struct Case {
    const char *a, *b;
    int32_t Investigacion::*destino;
    int32_t valorA, valorB;
  };
  // valorA and valorB are the codes stored for the first and second toggle. etapa is the one pair
  // coded 1 and 2 instead of 1 and 0.
  const Case cases[] = {
      {"generoF", "generoM", &Investigacion::genero, 1, 0},   {"necespSI", "necespNO", &Investigacion::necesp, 1, 0},
      {"usoprogSI", "usoprogNO", &Investigacion::usoprog, 1, 0}, {"usodispSI", "usodispNO", &Investigacion::usodisp, 1, 0},
      {"usoplatSI", "usoplatNO", &Investigacion::usoplat, 1, 0}, {"etapaI", "etapaP", &Investigacion::etapa, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Toggle* a = O(c.a)->GetComponent<Toggle>();
    Toggle* b = O(c.b)->GetComponent<Toggle>();
    // The toggle hands over its own object name, so renaming the object without its binding, or
    // the other way round, breaks the link to the stored answer.
    EXPECT_EQ(a->binding, std::string("AlmacenarDatoString(\"") + c.a + "\")");
    TapName(c.a);
    EXPECT_EQ(P()->investigacion.*c.destino, c.valorA);
    // Choosing b also switches a off, and a toggle switched off stores its value too. With generoF
    // and then generoM, 1 may be written by the first but 0 must be written after it; in the other
    // order the record would keep 1.
    TapName(c.b);
    EXPECT_EQ(P()->investigacion.*c.destino, c.valorB);
    EXPECT_FALSE(a->isOn);
    EXPECT_TRUE(b->isOn);
    TapName(c.a);
    EXPECT_EQ(P()->investigacion.*c.destino, c.valorA);
    TapName(c.a);  // a chosen toggle stays chosen
    EXPECT_TRUE(a->isOn);
    EXPECT_EQ(P()->investigacion.*c.destino, c.valorA);
  }
  // Only its own pair switches off.
  EXPECT_TRUE(O("generoF")->GetComponent<Toggle>()->isOn);
  // The name stores its value whatever the toggle's state: switching the girl off still says girl.
  P()->investigacion.genero = 0;
  O("generoF")->GetComponent<Toggle>()->SetIsOn(false);
  EXPECT_EQ(P()->investigacion.genero, 1);
}

TEST_F(NewUserTest, ANameNotInTheTableChangesNothing) {
  Open();
  for (const char* f : {"nombre", "edadyears", "nacimientoAnno", "otros"}) {
    TapName(f);
    Type("12x");
  }
  TapName("fondo");  // ends the last edit
  Enter("edadmeses", "4");
  // Comparing the whole dump catches a change without naming the field it happened in. It is taken
  // after the last edit has ended, because ending an edit can itself store an answer.
  std::string antes = engine->DumpState();
  for (const char* dato : {"Nombre", "EdadYears", "birthyear", "nacimientoAnno", "GeneroF", "generoF ", "", "etapa"})
    N()->AlmacenarDatoString(dato);
  EXPECT_EQ(engine->DumpState(), antes);
}

TEST_F(NewUserTest, DoneSendsOneRegistrationShowsItsNumberAndBackReturnsToTheLogin) {
  P()->investigacion.ultimoIdRegistrado = 40;  // an earlier registration is not this screen's
  peer->Reply("/api/usuario", "{\"Ok\":true,\"Id\":57,\"Nombre\":\"Ana\"}");
  Open();
  EXPECT_TRUE(Shown("botonHecho"));
  EXPECT_TRUE(Shown("botonAtras"));  // a way back at any time
  Enter("nombre", "Ana");
  TapName("botonHecho");
  // Checked before the answer is awaited: the button goes with the press itself, so a second press
  // cannot send a second registration.
  EXPECT_FALSE(Shown("botonHecho"));
  EXPECT_TRUE(Shown("botonAtras"));
  EXPECT_EQ(N()->textoNewId->text, "");
  // The number was set to 40 beforehand, so this wait can end only when the one from the reply has
  // been stored. The frame after it gives the label time to follow.
  ASSERT_TRUE(Until([&] { return P()->investigacion.ultimoIdRegistrado == 57; }));
  Frames();
  EXPECT_EQ(N()->textoNewId->text, "User Id: 57");
  EXPECT_EQ(peer->Received(), std::vector<std::string>{"POST /api/usuario"});
  // The form stays editable.
  Enter("centro", "Sol");
  EXPECT_EQ(P()->investigacion.centro, "Sol");
  // No question is asked here, although nombre and centro hold text: the registration has already
  // gone out. Before that, back does ask, as BackAsksBeforeWhatWasTypedIsLost shows.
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
         // Tapping the field keeps its text, so one Backspace turns "3B" into "3", which is the
         // value checked at the end of the test.
         TapName("claseNumero");
         Key("Backspace");
         Key("Return");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    TapName("botonHecho");
    // Long enough for a request sent by mistake to reach the peer, and for a shake to finish
    // before the position is compared with home.
    Frames(60);
    if (c.sends) EXPECT_TRUE(Until([&] { return !peer->Received().empty(); }));
    else EXPECT_TRUE(peer->Received().empty());
    EXPECT_EQ(Shown("botonHecho"), !c.sends);
    EXPECT_EQ(N()->mensajesError->text, std::string(c.what) == "a class number of 3B" ? "A number is required" : "");
    // A refused nickname shakes, then stands where it stood.
    EXPECT_FLOAT_EQ(O("nombre")->localPosition.x, home.x);
  }
  EXPECT_EQ(P()->investigacion.claseNumero, 3);
}

TEST_F(NewUserTest, TheNicknameShakesWhenDoneIsPressedWithoutOne) {
  Open();
  const float home = O("nombre")->localPosition.x;
  TapName("botonHecho");
  float far = 0;
  // The greatest distance over several frames is taken, since a single frame could catch the field
  // just as it swings through its resting place.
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
  // Years and months are joined as 5 * 12 + 3 = 63.
  EXPECT_EQ(P()->investigacion.DimeloEnMeses(), 63);
}

// Impossible answers are never stored: the field is marked gently, the line says what it takes,
// 0 (not known) is kept, and done waits until they are corrected. Then the record is true.
TEST_F(NewUserTest, ImpossibleAnswersAreMarkedAndNeverStored) {
  // The accepted birth years depend on today's date; with the clock fixed, "From 2005 to 2025"
  // holds whenever the test is run.
  Clock::UseFake(DateTime{1'767'000'000'000'000LL});  // late December 2025
  peer->Reply("/api/usuario", "{\"Ok\":true,\"Id\":58,\"Nombre\":\"Ana\"}");
  Open();
  Enter("nombre", "Ana");
  struct Case {
    const char* campo;
    const char* texto;
    int32_t Investigacion::*destino;
    const char* error;
  };
  const Case imposibles[] = {
      {"edadyears", "-4", &Investigacion::edadyears, "From 1 to 18, please"},
      {"edadmeses", "15", &Investigacion::edadmeses, "From 0 to 11, please"},
      {"claseNumero", "-1", &Investigacion::claseNumero, "From 1 to 99, please"},
      {"nacimientoDia", "45", &Investigacion::birthDay, "From 1 to 31, please"},
      {"nacimientoMes", "13", &Investigacion::birthMonth, "From 1 to 12, please"},
      {"nacimientoAnno", "1850", &Investigacion::birthYear, "From 2005 to 2025, please"},
  };
  for (const Case& c : imposibles) {
    SCOPED_TRACE(c.campo);
    Enter(c.campo, c.texto);
    EXPECT_EQ(P()->investigacion.*c.destino, 0);
    EXPECT_TRUE(O(c.campo)->GetComponent<InputField>()->flagged);
    // The line speaks of the field just entered, although the ones before it are still marked. By
    // the last row all six are flagged and the line gives only the range for the year.
    EXPECT_EQ(N()->mensajesError->text, c.error);
  }
  TapName("botonHecho");
  Frames(30);
  EXPECT_TRUE(peer->Received().empty()) << "nothing goes out while an answer is impossible";
  EXPECT_TRUE(Shown("botonHecho"));
  // Corrected one by one: the marks go, the line clears with the last.
  const Case buenos[] = {{"edadyears", "6", &Investigacion::edadyears, ""},   {"edadmeses", "3", &Investigacion::edadmeses, ""},
                         {"claseNumero", "2", &Investigacion::claseNumero, ""}, {"nacimientoDia", "31", &Investigacion::birthDay, ""},
                         {"nacimientoMes", "4", &Investigacion::birthMonth, ""}, {"nacimientoAnno", "2019", &Investigacion::birthYear, ""}};
  for (const Case& c : buenos) {
    TapName(c.campo);
    // Four presses empty even the longest wrong entry, "1850". On shorter ones the extra presses
    // find nothing left to delete.
    for (int i = 0; i < 4; ++i) Key("Backspace");
    Type(c.texto);
    Key("Return");
    // The 31 passes at its turn because the refused 13 left no month to hold it against. The month
    // 4 comes one row later, and after the loop the same day field is expected to be marked again.
    EXPECT_FALSE(O(c.campo)->GetComponent<InputField>()->flagged) << c.campo;
  }
  // 31 April: the day is marked, as the month has 30.
  EXPECT_TRUE(O("nacimientoDia")->GetComponent<InputField>()->flagged);
  // A day within 1 to 31 is still not kept once the month rules it out; it goes back to 0.
  EXPECT_EQ(P()->investigacion.birthDay, 0);
  EXPECT_EQ(N()->mensajesError->text, "That day is not in that month");
  TapName("nacimientoDia");
  for (int i = 0; i < 2; ++i) Key("Backspace");
  Type("30");
  Key("Return");
  EXPECT_EQ(N()->mensajesError->text, "");
  TapName("botonHecho");
  ASSERT_TRUE(Until([&] { return !peer->Received().empty(); }));
  // The peer sees a request before the client has dealt with its answer, so the end of the
  // exchange and an empty mailbox are waited for separately.
  ASSERT_TRUE(Until([&] { return Http::Get().InFlight() == 0 && P()->Buzon().Pendientes().empty(); }));
  // With an & at both ends every pair is enclosed, even the first and last, so a search matches a
  // whole value: "&ClaseNumero=2&" does not match 20.
  const std::string form = "&" + peer->Requests().at(0).body + "&";
  // The age is sent in months: 6 * 12 + 3 = 75.
  EXPECT_NE(form.find("&EdadMeses=75&"), std::string::npos) << form;
  EXPECT_NE(form.find("&ClaseNumero=2&"), std::string::npos) << form;
}

// The form's fixed messages come in the child's language.
TEST_F(NewUserTest, TheFormsMessagesComeInTheChildsLanguage) {
  // Set before Open(), so that texts made with the scene, such as the question about leaving, are
  // covered as well as those written later.
  GameSettings::Get().idioma = "es";
  Open();
  Enter("claseNumero", "3B");
  EXPECT_EQ(N()->mensajesError->text, "Hace falta un número");
  EXPECT_TRUE(Logged("Se requiere un numero")) << "the log line stays as it is";
  Enter("nacimientoMes", "13");
  EXPECT_EQ(N()->mensajesError->text, "De 1 a 12, por favor");
  EXPECT_EQ(O("confirmarSalir_texto")->GetComponent<Label>()->text, "¿Salir del formulario? Se pierde lo escrito aquí.");
  // The settings are shared by the whole process; put back to their defaults, they do not carry
  // Spanish into the next test.
  GameSettings::Get() = GameSettings{};
}

// With the server away the adult is told the number will come later; it then comes.
TEST_F(NewUserTest, WithTheServerAwayTheAdultIsToldTheNumberComesLater) {
  {
    ClosedPort closed;
    Research::SetBaseUrl(closed.Url());
    Open();
    Enter("nombre", "Ana");
    TapName("botonHecho");
    // Waits for any text at all, so a wrong message shows up in the comparison below and not
    // merely as a wait that ran out.
    ASSERT_TRUE(Until([&] { return !N()->textoNewId->text.empty(); }));
    EXPECT_EQ(N()->textoNewId->text,
              "Saved on this device: the player number will come once the server can be reached.");
  }
}

// Back asks before what was typed is lost; with nothing typed it leaves at once.
TEST_F(NewUserTest, BackAsksBeforeWhatWasTypedIsLost) {
  Open();
  TapName("botonAtras");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login") << "nothing typed: no question";
  Open();
  Enter("nombre", "Ana");
  TapName("botonAtras");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_newUser");
  ASSERT_TRUE(Shown("confirmarSalir"));
  TapName("botonSalirNo");
  EXPECT_FALSE(Shown("confirmarSalir"));
  EXPECT_EQ(N()->nombre->text, "Ana") << "kept";
  TapName("botonAtras");
  TapName("botonSalirSi");
  Frames();
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login");
}

// Any one answer is enough to ask: each field typed in, each choice made.
TEST_F(NewUserTest, EveryAnswerOfTheFormCountsAsSomethingTyped) {
  Open();
  // Names are kept, not pointers, because each round below opens the form again and the components
  // found here go with the old scene.
  std::vector<std::string> fields, choices;
  for (InputField* f : engine->FindAll<InputField>()) fields.push_back(f->gameObject()->name);
  for (Toggle* t : engine->FindAll<Toggle>()) choices.push_back(t->gameObject()->name);
  // Without these minimums the loops could run over empty lists and pass having checked nothing.
  ASSERT_GE(fields.size(), 10u);
  ASSERT_GE(choices.size(), 12u);
  for (const auto& [answers, typed] : {std::pair{fields, true}, std::pair{choices, false}})
    for (const std::string& answer : answers) {
      SCOPED_TRACE(answer);
      Open();
      // "7" is typed into text and number fields alike. As a birth year it is out of range and
      // refused, but it still counts as something typed.
      if (typed) Enter(answer, "7");
      else TapName(answer);
      TapName("botonAtras");
      EXPECT_EQ(engine->ActiveSceneName(), "escena_newUser");
      EXPECT_TRUE(Shown("confirmarSalir"));
    }
}

// On a phone's paged form and on a tablet's whole one every label stands inside the panel's
// border, and only the page buttons that lead somewhere show.
TEST_F(NewUserTest, LabelsStayInsideThePanelAndPageButtonsShowOnlyWhereTheyLead) {
  struct Screen {
    int ancho, alto;
    float ppmm;
  };
  for (const Screen s : {Screen{800, 480, 7.35f}, Screen{1280, 800, 3.78f}}) {
    SCOPED_TRACE(std::to_string(s.ancho) + "x" + std::to_string(s.alto));
    // The old engine goes before the new one is made, since the shared state and the form are
    // reached through static pointers. The new engine knows no scenes, so they are registered
    // again.
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(s.ancho, s.alto), 1.0f / 60.0f);
    engine->SetPixelsPerMm(s.ppmm);
    engine->RegisterScene("escena_newUser", BuildNewUser);
    engine->RegisterScene("boot", [](Engine& e) {
      e.CreateObject("Parametros")->AddComponent<Parametros>()->SetNumeroDeJugadores(1);
    });
    engine->LoadSceneNow("boot");
    Frames();
    Open();
    const Rect panel = engine->ScreenRect(O("newUserImage"));
    const float borde = panel.w * 0.035f;  // the panel picture's frame
    // Checks the left, right and top edges for active objects whose name begins with "txt". Labels
    // on hidden pages are skipped, so it has to be called again after each turn of a page.
    auto dentro = [&] {
      engine->ForEachObject([&](SceneObject* o) {
        if (!o->ActiveInHierarchy() || o->name.rfind("txt", 0) != 0) return;
        const Rect r = engine->ScreenRect(o);
        EXPECT_GE(r.x, panel.x + borde) << o->name;
        EXPECT_LE(r.x + r.w, panel.x + panel.w - borde) << o->name;
        EXPECT_GE(r.y, panel.y + borde) << o->name;
      });
    };
    dentro();
    // Without a second page the whole form is on one screen, and then the page buttons must not
    // exist at all.
    if (!engine->FindByName("pagina_1")) {
      EXPECT_EQ(engine->FindByName("paginaAnterior"), nullptr);
      continue;
    }
    EXPECT_FALSE(Shown("paginaAnterior")) << "no way back from the first page";
    int pagina = 0;
    while (Shown("paginaSiguiente")) {
      TapName("paginaSiguiente");
      ++pagina;
      ASSERT_TRUE(Shown("pagina_" + std::to_string(pagina)));
      EXPECT_TRUE(Shown("paginaAnterior"));
      dentro();
      // Stops the walk if the next button never hides; otherwise the loop would not end.
      ASSERT_LT(pagina, 10);
    }
    // Looks for a page beyond the one reached: the button must hide because the pages have run
    // out, not one page too soon.
    EXPECT_EQ(engine->FindByName("pagina_" + std::to_string(pagina + 1)), nullptr) << "next hides on the last page";
    while (Shown("paginaAnterior")) TapName("paginaAnterior");
    EXPECT_TRUE(Shown("pagina_0"));
    EXPECT_TRUE(Shown("paginaSiguiente"));
  }
}
