// The login screen as children use it: clouds, the new-player panel, number fields and faces.
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/RecordingPeer.h"

#include "platform/Http.h"
#include "research/BaseDatos.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "screens/Juego_login.h"
#include "research/Outbox.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {

struct Player {
  std::string nombre;
  int puntos = 0;
};

}  // namespace

class LoginTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    peer = std::make_unique<RecordingPeer>();
    Research::SetBaseUrl(peer->Url());
    Http::Get().SetTimeouts(5000, 20000);
    engine->RegisterScene("escena_login", BuildLogin);
    engine->RegisterScene("escena_newUser", BuildNewUser);
    for (const char* n : {"escena_menu", "escena_tutorial"})
      engine->RegisterScene(n, [](Engine& e) { build::Singletons(e); });
  }
  void TearDown() override {
    Until([] { return Http::Get().InFlight() == 0; });
    peer.reset();
    Http::Get().SetTimeouts(0, 0);
    Headless::TearDown();
    EXPECT_FALSE(BaseDatos::alComprobar) << "the hook outlived the login screen";
  }

  // Starts the game's shared state with a player count and a roster, then opens the login.
  void Open(int jugadores, const std::vector<Player>& roster = {}, bool investigar = true) {
    engine->RegisterScene("boot", [jugadores, investigar](Engine& e) {
      auto* p = e.CreateObject("Parametros")->AddComponent<Parametros>();
      p->SetNumeroDeJugadores(jugadores);
      p->SetGuardoABaseDeDatos(investigar);
    });
    engine->LoadSceneNow("boot");
    Frames();
    for (size_t i = 0; i < roster.size(); ++i) {
      P()->roster.vectorNamesMasivo[i] = roster[i].nombre;
      P()->roster.vectorScoresMasivo[i] = roster[i].puntos;
      P()->roster.vectorIdsMasivo[i] = 100 + static_cast<int>(i);  // registered already
    }
    P()->roster.numeroDeUsuariosMasivos = static_cast<int>(roster.size());
    P()->roster.hayUsuarios = !roster.empty();
    if (!roster.empty()) P()->roster.SaveGamePrefs();
    Reopen();
  }
  void Reopen() {
    engine->LoadScene("escena_login");
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), "escena_login");
    ASSERT_NE(L(), nullptr);
  }

  Parametros* P() { return Parametros::parametros; }
  Juego_login* L() { return Juego_login::login; }
  int CloudsShown() {
    int n = 0;
    for (int i = 0; i < 6; ++i) n += Shown("nube_" + std::to_string(i));
    return n;
  }

  std::unique_ptr<RecordingPeer> peer;
};

TEST_F(LoginTest, FreshStartShowsOnlyTheNewPlayerPanel) {
  Open(1);
  EXPECT_TRUE(Shown("masivo"));
  EXPECT_TRUE(Shown("boton_play"));
  EXPECT_FALSE(Shown("masivoRegistro"));
  EXPECT_FALSE(Shown("loginImagen"));
  EXPECT_FALSE(Shown("boton_tick"));
  EXPECT_EQ(CloudsShown(), 0);
  EXPECT_EQ(L()->nombre->text, "nick");  // the shared name is still "NA"
  EXPECT_EQ(L()->edad->text, "6");
  EXPECT_EQ(P()->investigacion.edadyears, 6);
  EXPECT_TRUE(L()->ninyo->isOn);
  EXPECT_FALSE(L()->ninya->isOn);
  EXPECT_EQ(L()->GetGeneroInt(), 0);
  EXPECT_TRUE(L()->feelingsIntroduced);
  // The child is player 2; the red ant's faces are not shown.
  EXPECT_TRUE(Shown("caritas2"));
  EXPECT_FALSE(Shown("caritas"));
}

TEST_F(LoginTest, SixPlayersShowSixCloudsAndNoPlusCloud) {
  std::vector<Player> roster = {{"Ana", 0}, {"Leo", 5}, {"Mía", 12}, {"Iker", 3}, {"Sol", 40}, {"Noa", 7}};
  Open(1, roster);
  EXPECT_TRUE(Shown("masivoRegistro"));
  EXPECT_FALSE(Shown("masivo"));
  EXPECT_FALSE(Shown("boton_play"));
  EXPECT_FALSE(Shown("nubeBotonMas"));
  EXPECT_EQ(CloudsShown(), 6);
  for (size_t i = 0; i < roster.size(); ++i) {
    EXPECT_EQ(L()->nombreNube[i]->text, roster[i].nombre) << i;
    EXPECT_EQ(L()->scoreNube[i]->text, std::to_string(roster[i].puntos)) << i;
  }
  // An adult frees a cloud with two long presses: the plus cloud is back at once, and a new
  // child can take the place.
  auto hold = [&](const std::string& name) {
    Rect r = engine->ScreenRect(O(name));
    Vec2 at{r.x + r.w / 2, r.y + r.h / 2};
    Pointer(InputEvent::Type::PointerDown, at);
    Frames(150);
    Pointer(InputEvent::Type::PointerUp, at);
    Frames();
  };
  hold("nube_3");
  hold("botonQuitarSi");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 5);
  EXPECT_EQ(CloudsShown(), 5);
  ASSERT_TRUE(Shown("nubeBotonMas"));
  TapName("nubeBotonMas");
  EXPECT_TRUE(Shown("masivo"));
  Enter("nombre", "Zoë");
  TapName("btn_next");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 6);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[5], "Zoë");
  EXPECT_EQ(CloudsShown(), 6);
  EXPECT_FALSE(Shown("nubeBotonMas"));
}

TEST_F(LoginTest, AddingAPlayerToARosterOfTwoWritesTheFileAndShowsThreeClouds) {
  Open(1, {{"Ana", 4}, {"Leo", 9}});
  EXPECT_EQ(CloudsShown(), 2);
  EXPECT_TRUE(Shown("nubeBotonMas"));
  int numUsuario = P()->roster.numUsuarioMasivo;
  TapName("nubeBotonMas");
  EXPECT_TRUE(Shown("masivo"));
  EXPECT_TRUE(Shown("boton_play"));
  EXPECT_FALSE(Shown("masivoRegistro"));
  EXPECT_EQ(L()->nombre->text, "nick");
  Enter("nombre", "Zoë");  // the prompt goes when the field is tapped
  EXPECT_EQ(L()->nombre->text, "Zoë");
  TapName("btn_plus");
  TapName("btn_plus");
  TapName("ninya");
  EXPECT_EQ(L()->GetGeneroInt(), 1);
  TapName("btn_next");

  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  EXPECT_EQ(P()->roster.numUsuarioMasivo, numUsuario + 1);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[2], "Zoë");
  EXPECT_EQ(P()->roster.vectorEdadMasivo[2], 8);
  EXPECT_EQ(P()->roster.vectorGeneroMasivo[2], 1);
  EXPECT_EQ(P()->roster.vectorScoresMasivo[2], 0);
  EXPECT_EQ(P()->roster.jugadorActual, 2);
  EXPECT_TRUE(Shown("masivoRegistro"));
  EXPECT_FALSE(Shown("masivo"));
  EXPECT_EQ(CloudsShown(), 3);
  EXPECT_EQ(L()->nombreNube[2]->text, "Zoë");
  EXPECT_EQ(L()->scoreNube[2]->text, "0");
  // The new player has no server number yet: it is registered.
  ASSERT_TRUE(Until([&] { return !peer->Received().empty(); }));
  EXPECT_EQ(peer->Received()[0], "POST /api/usuario");

  // The file on disk holds the new player for the next run of the game.
  ASSERT_TRUE(std::filesystem::exists(dataDir / "ZorvikData.dat"));
  engine.reset();
  engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
  engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
  engine->LoadSceneNow("boot");
  Frames();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[2], "Zoë");
  EXPECT_EQ(P()->roster.vectorEdadMasivo[2], 8);
}

TEST_F(LoginTest, ACloudSendsANewMatchThenOpensTheTutorialOrTheMenu) {
  struct Case {
    int puntos;
    const char* escena;
  };
  for (const Case& c : {Case{0, "escena_tutorial"}, Case{15, "escena_menu"}}) {
    SCOPED_TRACE(c.puntos);
    TearDown();
    SetUp();
    Open(1, {{"Ana", 3}, {"Leo", c.puntos}});
    ASSERT_NE(P()->investigacion.tiempoInicioPartida, Clock::Now());
    TapName("nube_1");
    EXPECT_EQ(engine->ActiveSceneName(), c.escena);
    EXPECT_EQ(P()->roster.jugadorActual, 1);
    EXPECT_EQ(P()->investigacion.nombre, "Leo");
    EXPECT_EQ(P()->investigacion.idNum2, 101);
    EXPECT_EQ(P()->investigacion.tiempoInicioPartida, Clock::Now());  // stamped by the new-match record
    ASSERT_TRUE(Until([&] { return !peer->Received().empty(); }));
    EXPECT_EQ(peer->Received(), std::vector<std::string>{"POST /api/partida"});
  }
}

TEST_F(LoginTest, TheNextChildsMatchStartsFromZeroOnEveryCounterItSends) {
  Open(1, {{"Ana", 98}, {"Ben", 5}});
  TapName("nube_0");
  // Ana plays: the red ant scores and both win some levels.
  P()->partida.intScore1 = 31;
  P()->partida.partidasWinPlayer1 = 4;
  P()->partida.partidasWinPlayer2 = 6;
  P()->partida.ganador = 2;
  P()->partida.inicioPartida = false;  // the end of play, back to the login screen
  Reopen();
  TapName("botonOtroNino");  // Ana left without a face: the next child's turn
  TapName("nube_1");
  EXPECT_EQ(P()->investigacion.nombre, "Ben");
  EXPECT_EQ(P()->partida.intScore1, 0);
  EXPECT_EQ(P()->partida.intScore2, 5);  // Ben's own points
  EXPECT_EQ(P()->partida.partidasWinPlayer1, 0);
  EXPECT_EQ(P()->partida.partidasWinPlayer2, 0);
  EXPECT_EQ(P()->partida.ganador, 0);
}

TEST_F(LoginTest, AgeButtonsStopAtTheBoundsAndKeepAPickedGender) {
  struct Case {
    int edadInicial;  // 0: the default 6
    const char* boton;
    int veces;
    int edadFinal;
  };
  const Case cases[] = {
      {98, "btn_plus", 2, 99}, {0, "btn_minus", 7, 0}, {0, "btn_plus", 1, 7}, {0, "btn_minus", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edadInicial) + " " + c.boton);
    TearDown();
    SetUp();
    Open(1);
    P()->investigacion.edadyears = c.edadInicial;  // as the registration form gave it
    P()->investigacion.datosDelFormulario = true;
    Reopen();
    for (int i = 0; i < c.veces; ++i) TapName(c.boton);
    EXPECT_EQ(L()->GetEdadInt(), c.edadFinal);
    EXPECT_EQ(L()->edad->text, std::to_string(c.edadFinal));
  }
  // A gender picked before an age change stays picked.
  TapName("ninya");
  EXPECT_EQ(L()->GetGeneroInt(), 1);
  TapName("btn_plus");
  EXPECT_EQ(L()->GetGeneroInt(), 1);
  EXPECT_TRUE(L()->ninya->isOn);
  EXPECT_FALSE(L()->ninyo->isOn);
}

// Children taking turns: the panel for a new child never starts from the previous child's age
// and gender, and after play the faces ask the child who played, whose cloud stands beside
// them, until a face is given or the next child takes the turn.
TEST_F(LoginTest, TheNextChildStartsFromTheirOwnPanelAndFaces) {
  Open(1, {{"Ana", 3}});
  P()->roster.vectorGeneroMasivo[0] = 1;
  P()->roster.vectorEdadMasivo[0] = 8;
  TapName("nube_0");  // Ana, a girl of 8, plays
  P()->partida.inicioPartida = false;
  Reopen();
  EXPECT_TRUE(Shown("despuesDeJugar"));
  EXPECT_TRUE(Shown("nubeDespues"));
  EXPECT_EQ(L()->nombreDespues->text, "Ana");
  EXPECT_FALSE(Shown("masivoRegistro"));
  EXPECT_TRUE(Shown("caritas2"));
  TapName("caritas2_4");  // Ana's mood after play
  EXPECT_TRUE(P()->partida.inicioPartida);
  EXPECT_EQ(P()->investigacion.animoPos2, 0);  // sent with Ana's match and cleared
  EXPECT_FALSE(Shown("despuesDeJugar"));
  EXPECT_TRUE(Shown("masivoRegistro"));
  EXPECT_FALSE(O("caritas2_4")->GetComponent<Toggle>()->isOn);
  // The next child taps the same face: it is theirs, before play.
  TapName("caritas2_4");
  EXPECT_EQ(P()->investigacion.animoPre2, 4);
  TapName("nubeBotonMas");
  EXPECT_EQ(L()->edad->text, "6");
  EXPECT_EQ(L()->GetEdadInt(), 6);
  EXPECT_EQ(L()->GetGeneroInt(), 0);
  EXPECT_TRUE(L()->ninyo->isOn);
  EXPECT_FALSE(L()->ninya->isOn);
}

// A child who ended play and went away without a face: after a minute the screen is the next
// child's; the mood after play stays unknown and nothing more is sent for that match.
TEST_F(LoginTest, TheMoodAfterPlayWaitsAMinuteThenTheScreenIsTheNextChilds) {
  Open(1, {{"Ana", 3}});
  TapName("nube_0");
  ASSERT_TRUE(Until([&] { return P()->Buzon().Pendientes().empty(); }));
  P()->partida.inicioPartida = false;
  Reopen();
  const size_t sent = peer->Received().size();
  Frames(static_cast<int>(Juego_login::kEsperaAnimoDespues * 60) - 10);
  EXPECT_TRUE(Shown("despuesDeJugar"));
  Frames(20);
  EXPECT_FALSE(Shown("despuesDeJugar"));
  EXPECT_TRUE(Shown("masivoRegistro"));
  EXPECT_TRUE(P()->partida.inicioPartida);
  EXPECT_EQ(P()->investigacion.animoPos2, 0);
  TapName("caritas2_2");
  EXPECT_EQ(P()->investigacion.animoPre2, 2);
  EXPECT_EQ(P()->investigacion.animoPos2, 0);
  Frames(30);
  EXPECT_EQ(peer->Received().size(), sent);
}

TEST_F(LoginTest, ANumberFieldRejects12aAndTheNextValidNumberStartsTheLookup) {
  Open(2);
  EXPECT_TRUE(Shown("loginImagen"));
  EXPECT_TRUE(Shown("boton_tick"));
  EXPECT_FALSE(Shown("boton_play"));
  EXPECT_FALSE(Shown("masivo"));
  EXPECT_FALSE(Shown("masivoRegistro"));
  EXPECT_EQ(L()->user1->text, "user 1");
  EXPECT_EQ(L()->user2->text, "user 2");
  P()->investigacion.idNum1 = 3;

  Enter("user1", "12a");
  EXPECT_EQ(L()->mensajesError->text, "User Id must be a number");
  EXPECT_TRUE(Logged("The user id is not a number"));
  EXPECT_EQ(P()->investigacion.idNum1, 0);  // a number that is not one is no player's
  EXPECT_EQ(L()->mensajesError2->text, "");
  EXPECT_EQ(BaseDatos::bbdd->HasRunningTasks(), false);

  TapName("user1");
  Key("Backspace");
  Key("Return");
  EXPECT_EQ(L()->mensajesError->text, "");
  EXPECT_EQ(P()->investigacion.idNum1, 12);
  EXPECT_EQ(L()->mensajesError2->text, "Connecting to the database for \"12\", please wait...");
  EXPECT_EQ(BaseDatos::bbdd->numeroUsuario, 1);
  EXPECT_EQ(BaseDatos::bbdd->idUsuario, 12);

  // Player 2's failures use the same error line; its progress has its own.
  Enter("user2", "x");
  EXPECT_EQ(L()->mensajesError->text, "User Id must be a number");
  TapName("user2");
  Key("Backspace");
  Type("7");
  Key("Return");
  EXPECT_EQ(P()->investigacion.idNum2, 7);
  EXPECT_EQ(L()->mensajesError3->text, "Connecting to the database for \"7\", please wait...");
  EXPECT_EQ(BaseDatos::bbdd->numeroUsuario, 2);
}

TEST_F(LoginTest, TwoPlayersPlayOnceBothLookupsSucceed) {
  peer->Reply("/api/usuario/12", "a,b,c,Ana");
  peer->Reply("/api/usuario/404", "not,enough");
  peer->Reply("/api/usuario/7", "a,b,c,Leo");
  Open(2);
  TapName("boton_tick");
  EXPECT_FALSE(Shown("boton_play"));
  Enter("user1", "12");
  Enter("user2", "404");  // a reply the lookup cannot use confirms nobody
  ASSERT_TRUE(Until([] { return !BaseDatos::bbdd->HasRunningTasks(); }));
  EXPECT_TRUE(L()->usuario1Comprobado);
  EXPECT_FALSE(L()->usuario2Comprobado);
  // The answers are shown beside the fields, and no progress line stays once they are in.
  EXPECT_TRUE(Shown("marcaBien1"));
  EXPECT_FALSE(Shown("marcaMal1"));
  EXPECT_TRUE(Shown("marcaMal2"));
  EXPECT_FALSE(Shown("marcaBien2"));
  EXPECT_EQ(L()->mensajesError2->text, "");
  EXPECT_EQ(L()->mensajesError3->text, "");
  EXPECT_EQ(P()->investigacion.idNum1, 12);
  EXPECT_EQ(P()->investigacion.idNum2, 0);
  TapName("boton_tick");
  EXPECT_FALSE(Shown("boton_play"));
  // Player 1's number typed again for player 2: a cross and a shake, no lookup, no message.
  const size_t lookups = peer->Received().size();
  TapName("user2");
  for (int i = 0; i < 3; ++i) Key("Backspace");
  Type("12");
  Key("Return");
  EXPECT_TRUE(Shown("marcaMal2"));
  EXPECT_TRUE(O("user2")->GetComponent<Sacudida>()->Sacudiendo());
  EXPECT_EQ(L()->mensajesError->text, "");
  EXPECT_EQ(P()->investigacion.idNum2, 0);
  EXPECT_FALSE(L()->usuario2Comprobado);
  Frames(5);
  EXPECT_EQ(peer->Received().size(), lookups);
  TapName("boton_tick");
  EXPECT_FALSE(Shown("boton_play"));
  TapName("user2");
  for (int i = 0; i < 2; ++i) Key("Backspace");
  Type("7");
  Key("Return");
  ASSERT_TRUE(Until([] { return !BaseDatos::bbdd->HasRunningTasks(); }));
  EXPECT_TRUE(L()->usuario2Comprobado);
  TapName("boton_tick");
  ASSERT_TRUE(Shown("boton_play"));
  TapName("boton_play");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
  EXPECT_EQ(P()->investigacion.tiempoInicioPartida, Clock::Now());
  // Each player keeps the number their own lookup found.
  EXPECT_EQ(P()->investigacion.idNum1, 12);
  EXPECT_EQ(P()->investigacion.idNum2, 7);
  // The score cards name the players by their numbers.
  EXPECT_EQ(P()->partida.user1ID, "12");
  EXPECT_EQ(P()->partida.user2ID, "7");
  ASSERT_TRUE(Until([&] { return peer->Received().size() >= 4; }));
  EXPECT_EQ(peer->Received().back(), "POST /api/partida");
}

TEST_F(LoginTest, AFailedLookupTakesAwayAnEarlierConfirmation) {
  peer->Reply("/api/usuario/42", "a,b,c,Ana");
  peer->Reply("/api/usuario/7", "a,b,c,Leo");
  peer->Reply("/api/usuario/8", "not,enough");
  Open(2);
  Enter("user2", "42");
  Enter("user1", "7");
  ASSERT_TRUE(Until([] { return !BaseDatos::bbdd->HasRunningTasks(); }));
  EXPECT_EQ(P()->investigacion.idNum1, 7);
  EXPECT_EQ(P()->investigacion.idNum2, 42);  // player 1's lookup leaves player 2's number alone
  TapName("boton_tick");
  ASSERT_TRUE(Shown("boton_play"));
  // Player 1 types a number the server does not know: play goes, and so does the number.
  TapName("user1");
  Key("Backspace");
  Type("8");
  Key("Return");
  EXPECT_FALSE(Shown("boton_play"));
  ASSERT_TRUE(Until([] { return !BaseDatos::bbdd->HasRunningTasks(); }));
  EXPECT_FALSE(L()->usuario1Comprobado);
  EXPECT_TRUE(Shown("marcaMal1"));
  EXPECT_EQ(P()->investigacion.idNum1, 0);
  TapName("boton_tick");
  EXPECT_FALSE(Shown("boton_play"));
}

TEST_F(LoginTest, TheTickShowsPlayByModeAndConfirmations) {
  struct Case {
    int jugadores;
    bool investigar, c1, c2, muestra;
  };
  const Case cases[] = {
      {1, false, false, false, true}, {2, false, false, false, true}, {1, true, false, true, true},
      {1, true, true, false, false},  {2, true, true, false, false},  {2, true, false, true, false},
      {2, true, true, true, true},    {3, true, true, true, false},   {3, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.jugadores) + (c.investigar ? " research" : " local") + (c.c1 ? " c1" : "") +
                 (c.c2 ? " c2" : ""));
    TearDown();
    SetUp();
    Open(c.jugadores, {}, c.investigar);
    L()->boton_play->SetActive(false);
    L()->usuario1Comprobado = c.c1;
    L()->usuario2Comprobado = c.c2;
    L()->Boton_tick();
    EXPECT_EQ(L()->boton_play->ActiveSelf(), c.muestra);
    // The tick never hides the play button.
    L()->boton_play->SetActive(true);
    L()->usuario1Comprobado = L()->usuario2Comprobado = false;
    L()->Boton_tick();
    EXPECT_TRUE(L()->boton_play->ActiveSelf());
  }
}

TEST_F(LoginTest, MoodsBeforeAndAfterTheMatch) {
  // One player: the child's faces are player 2's; the screen counts the moods as given at once.
  Open(1, {{"Ana", 3}});
  EXPECT_TRUE(L()->feelingsIntroduced);
  TapName("caritas2_4");
  EXPECT_EQ(P()->investigacion.animoPre2, 4);
  EXPECT_TRUE(O("caritas2_4")->GetComponent<Toggle>()->isOn);
  TapName("caritas2_1");
  EXPECT_EQ(P()->investigacion.animoPre2, 1);
  EXPECT_FALSE(O("caritas2_4")->GetComponent<Toggle>()->isOn);
  // Back from the menu's end of play: the faces are there and now record the mood after
  // playing; the clouds come back once it is given.
  P()->partida.inicioPartida = false;
  Reopen();
  EXPECT_TRUE(Shown("caritas2"));
  EXPECT_TRUE(Shown("despuesDeJugar"));
  EXPECT_EQ(CloudsShown(), 0);
  peer->Reply("/api/partida", "{\"Ok\":true,\"Id\":9,\"x\":0}");
  P()->investigacion.partidaActual = P()->Buzon().Agregar(Outbox::Tipo::partida, {});  // the match just played
  ASSERT_TRUE(Until([&] { return P()->Buzon().Pendientes().empty(); }));
  TapName("caritas2_5");
  // The mood after playing goes to the server with the match it follows, and the next match
  // starts without any of this child's moods.
  ASSERT_FALSE(P()->Buzon().Pendientes().empty());
  const Outbox::Registro* moods = P()->Buzon().Pendientes().back();
  EXPECT_EQ(moods->tipo, Outbox::Tipo::partidaFinal);
  auto field = [&](const std::string& name) {
    for (auto& [n, v] : moods->form)
      if (n == name) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(field("Id"), "9");
  EXPECT_EQ(field("AnimoPre2"), "1");
  EXPECT_EQ(field("AnimoPos2"), "5");
  EXPECT_TRUE(P()->partida.inicioPartida);
  EXPECT_EQ(P()->investigacion.animoPre2, 0);
  EXPECT_EQ(P()->investigacion.animoPos2, 0);
  EXPECT_EQ(CloudsShown(), 1);
}

TEST_F(LoginTest, TwoPlayersCountTheMoodsOnlyOnceBothAreIn) {
  Open(2);
  EXPECT_TRUE(Shown("caritas"));
  EXPECT_TRUE(Shown("caritas2"));
  EXPECT_FALSE(L()->feelingsIntroduced);
  TapName("caritas2_3");
  EXPECT_EQ(P()->investigacion.animoPre2, 3);
  EXPECT_FALSE(L()->feelingsIntroduced);
  TapName("caritas_5");
  EXPECT_EQ(P()->investigacion.animoPre1, 5);
  EXPECT_TRUE(L()->feelingsIntroduced);

  P()->partida.inicioPartida = false;
  Reopen();
  EXPECT_FALSE(L()->feelingsIntroduced);
  TapName("caritas_2");
  EXPECT_EQ(P()->investigacion.animoPos1, 2);
  EXPECT_FALSE(L()->feelingsIntroduced);  // player 2's mood after the match is still missing
  EXPECT_EQ(P()->investigacion.animoPre1, 5);
  EXPECT_EQ(P()->investigacion.animoPre2, 3);
  TapName("caritas2_1");
  EXPECT_TRUE(L()->feelingsIntroduced);
  // Both moods in: they are sent, and the next match starts afresh.
  EXPECT_TRUE(P()->partida.inicioPartida);
  EXPECT_EQ(P()->investigacion.animoPos1, 0);
  EXPECT_EQ(P()->investigacion.animoPos2, 0);
}

TEST_F(LoginTest, ThePlayButtonOfAnEmptyRosterAddsThePlayerAndOpensTheTutorial) {
  Open(1);
  Enter("nombre", "Ana");
  TapName("boton_play");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_tutorial");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 1);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[0], "Ana");
  EXPECT_EQ(P()->roster.jugadorActual, 0);
  EXPECT_EQ(P()->investigacion.tiempoInicioPartida, Clock::Now());
}

TEST_F(LoginTest, TheNewUserButtonOpensTheRegistrationForm) {
  Open(1, {{"Ana", 3}});
  TapName("botonNewUser");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_newUser");
  EXPECT_EQ(Juego_login::login, nullptr);
}

TEST_F(LoginTest, ANameShowsInItsCloudAtAReadableLengthWithoutControlCharacters) {
  struct Case {
    std::string nombre, nube;
  } cases[] = {
      {"Ana", "Ana"},
      {"Leo\r", "Leo"},
      {"Maximiliano", "Maximilia\xE2\x80\xA6"},
      {"Ñañañañañañaña", "Ñañañañañ\xE2\x80\xA6"},  // letters of two bytes are never cut in two
      {"Олександра", "Олександра"},              // ten letters fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(Juego_login::NombreParaNube(c.nombre), c.nube);
  }
  Open(1, {{"Maximiliano", 3}});
  EXPECT_EQ(L()->nombreNube[0]->text, "Maximilia\xE2\x80\xA6");
  EXPECT_EQ(P()->roster.vectorNamesMasivo[0], "Maximiliano");  // the roster keeps the name whole
}

TEST_F(LoginTest, ANewPlayerWithoutANicknameIsNotAddedAndTheFieldShakes) {
  Open(1);
  const float home = O("nombre")->localPosition.x;
  TapName("btn_next");  // the field still holds its prompt
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 0);
  float far = 0;
  for (int i = 0; i < 20; ++i) {
    Frames();
    far = std::max(far, std::abs(O("nombre")->localPosition.x - home));
  }
  EXPECT_GT(far, 4.0f);
  Frames(30);
  EXPECT_FLOAT_EQ(O("nombre")->localPosition.x, home);
  Enter("nombre", "   ");
  TapName("btn_next");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 0);
  TapName("nombre");
  for (int i = 0; i < 3; ++i) Key("Backspace");
  Type("Ana");
  Key("Return");
  TapName("btn_next");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 1);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[0], "Ana");
}

TEST_F(LoginTest, AnAdultTakesAChildOffTheRosterWithTwoLongPresses) {
  Open(1, {{"Ana", 3}, {"Leo", 5}, {"Mía", 12}}, false);
  P()->roster.tiendaAccesoriesMasivo[2][2] = 1;  // Mía owns an accessory
  P()->roster.SaveGamePrefs();
  Reopen();
  auto hold = [&](const std::string& name, int frames) {
    Rect r = engine->ScreenRect(O(name));
    Vec2 at{r.x + r.w / 2, r.y + r.h / 2};
    Pointer(InputEvent::Type::PointerDown, at);
    Frames(frames);
    Pointer(InputEvent::Type::PointerUp, at);
    Frames();
  };
  // A press held for a while asks (a short one plays, as always), and does not play.
  hold("nube_1", 150);
  EXPECT_EQ(engine->ActiveSceneName(), "escena_login");
  ASSERT_TRUE(Shown("confirmarQuitar"));
  EXPECT_EQ(L()->nombreQuitar->text, "Leo");
  // A tap on the bin, as a child's would be, does nothing.
  TapName("botonQuitarSi");
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  TapName("botonQuitarNo");
  EXPECT_FALSE(Shown("confirmarQuitar"));
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 3);
  // Asked again and the bin held: Leo goes, Mía moves up with her points and her purchase.
  hold("nube_1", 150);
  hold("botonQuitarSi", 150);
  EXPECT_FALSE(Shown("confirmarQuitar"));
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 2);
  EXPECT_EQ(P()->roster.vectorNamesMasivo, (std::vector<std::string>{"Ana", "Mía", "Me", "Me", "Me", "Me"}));
  EXPECT_EQ(P()->roster.vectorScoresMasivo[1], 12);
  EXPECT_EQ(P()->roster.vectorIdsMasivo[1], 102);
  EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo[2][1], 1);
  EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo[2][2], 0);
  EXPECT_EQ(CloudsShown(), 2);
  // The file holds it for the next run.
  BootSharedState();
  EXPECT_EQ(P()->roster.numeroDeUsuariosMasivos, 2);
  EXPECT_EQ(P()->roster.vectorNamesMasivo[1], "Mía");
}

TEST_F(LoginTest, TheScreenSpeaksAndShowsItsTextsInTheChildsLanguage) {
  struct Case {
    const char* idioma;
    const char* user1;
    const char* clip;
  } cases[] = {{"en", "user 1", "voz_animo_en"}, {"es", "jugador 1", "voz_animo_es"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idioma);
    GameSettings::Get().idioma = c.idioma;
    TearDown();
    SetUp();
    Open(2);
    EXPECT_EQ(L()->user1->text, c.user1);
    // The question of the faces is asked aloud, for a child who cannot read yet.
    ASSERT_TRUE(L()->voz);
    EXPECT_EQ(L()->voz->clip, c.clip);
    EXPECT_GE(L()->voz->playCount, 1);
  }
  GameSettings::Get().idioma = "en";
}
