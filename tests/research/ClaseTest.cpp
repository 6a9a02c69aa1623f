// A class's devices: the teacher's class of eight on the research server, two devices that
// joined it, then played offline at the same time (one child on both, another on one), and then
// came online. Every child's points and purchases end right on the server and on both devices,
// each record is stored once, no child is registered again, and a wiped device that joins
// finds everyone as they were. A device that never joined shows its own roster as ever.
#include <algorithm>
#include <filesystem>
#include <string>

#include "ClassRoster.h"
#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Http.h"
#include "research/Records.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/Juego_login.h"
#include "screens/Sacudida.h"
#include "support/Headless.h"
#include "support/NoResearchServer.h"
#include "support/ResearchServer.h"
#include "support/BoardProgram.h"

namespace {

class ClaseTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    Http::Get().SetTimeouts(5000, 20000);
    base_ = dataDir.parent_path() / (dataDir.filename().string() + "-clase");
    std::filesystem::create_directories(base_);
  }
  void TearDown() override {
    Until([] { return Http::Get().InFlight() == 0; });
    Http::Get().SetTimeouts(0, 0);
    Parametros::claseAlEmpezar.clear();
    Headless::TearDown();
    std::filesystem::remove_all(base_);
  }
  Parametros* P() { return Parametros::parametros; }

  // A run of the game on one device's data folder, at the login; `url` empty: offline.
  void Device(const std::string& name, const std::string& url, const std::string& code = "") {
    engine.reset();
    const std::filesystem::path dir = base_ / name;
    std::filesystem::create_directories(dir);
    Files::SetDataDir(dir.string());
    Research::SetBaseUrl(url.empty() ? NoResearchServer() : url);
    Parametros::claseAlEmpezar = code;
    engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
    Frames(2);
    TapName("boton_play");
    ASSERT_TRUE(Scene("escena_login"));
  }
  // Everything the device made has reached the server.
  bool Drained() {
    return Until([&] { return P()->Buzon().Cargado() && P()->Buzon().Pendientes().empty() && Http::Get().InFlight() == 0; });
  }
  // Taps the picture of the class's child `index`, turning pages as a child would.
  void TapChild(size_t index) {
    while (index >= static_cast<size_t>(Juego_login::kNinosPorPagina * (Juego_login::login->paginaClase + 1)))
      TapName("clasePaginaSiguiente");
    TapName("claseNino_" + std::to_string(index % Juego_login::kNinosPorPagina));
  }
  // From the login: the child plays level 1 to a win, buys the pajarita when she can, and ends.
  void PlayAndBuy(bool buy) {
    if (engine->ActiveSceneName() != "escena_menu") {
      ASSERT_TRUE(Scene("escena_tutorial"));
      TapName("boton_play");
    }
    ASSERT_TRUE(Scene("escena_menu"));
    TapName("boton_nivel1");
    ASSERT_TRUE(Scene(EscenaDelNivel(1)));
    const NivelLayout& L = *BuscarNivel(1);
    std::optional<Programa> programa = BoardProgram(*engine, L);
    ASSERT_TRUE(programa.has_value());
    for (size_t i = 0; i < programa->flechas.size(); ++i)
      if (programa->flechas[i] != TipoDePieza::empty)
        DragObjectTo(O(std::string("flecha_") + Nombre(programa->flechas[i])),
                     O("casilla_codigo_" + std::to_string(i))->WorldPosition());
    TapName("botonFinFase2");
    ASSERT_TRUE(Until([] { return ControladorAnt::current && ControladorAnt::current->fin && !ControladorAnt::current->enJuego; }));
    ASSERT_TRUE(Juego::juego->player2win);
    Settle();  // a button that has just appeared takes no tap yet
    TapName("botonReset");
    ASSERT_TRUE(Scene("escena_menu"));
    if (buy) {
      TapName("boton_tienda");
      ASSERT_TRUE(Scene("escena_tienda"));
      TapName("panelAccesorios_0");
      TapName("botonSi");
      TapName("botonAtras");
      ASSERT_TRUE(Scene("escena_menu"));
    }
  }
  // The roster slot of a child on this device, by her number.
  int Slot(int32_t player) {
    for (int s = 0; s < P()->roster.numeroDeUsuariosMasivos; ++s)
      if (P()->roster.vectorIdsMasivo[static_cast<size_t>(s)] == player) return s;
    return -1;
  }

  std::filesystem::path base_;
};

TEST_F(ClaseTest, TwoDevicesOfflineAtOnceBothCountAndAWipedDeviceFindsEveryone) {
  ResearchServer server(base_ / "research.db");
  research::ClassRoster roster(server.Storage());
  research::ClassState c = roster.CreateClass({"CEIP Sol", 1, "A", 1});
  for (size_t i = 0; i < 8; ++i)
    c = roster.AddChild(c.id, {"Kid" + std::to_string(i), 5, 1, std::string(research::ClassPictures()[i])});
  const int32_t both = c.children[1].player;  // plays on both devices
  const int32_t late = c.children[7].player;  // on the second page, on device B only

  // Both devices join online: the login shows the class's pictures, six to a page.
  for (const char* d : {"a", "b"}) {
    Device(d, server.Url(), c.code);
    ASSERT_TRUE(Until([&] { return P()->clase.ninos.size() == 8 && Shown("clasePanel"); }));
    EXPECT_EQ(O("claseNino_1")->GetComponent<Image>()->picture, "pic_" + std::string(research::ClassPictures()[1]));
    EXPECT_FALSE(Shown("claseNino_5") && !Shown("clasePaginaSiguiente"));
    EXPECT_TRUE(Shown("clasePaginaSiguiente"));
    EXPECT_FALSE(Shown("clasePaginaAnterior"));
    EXPECT_FALSE(Shown("masivoRegistro"));
  }

  // Offline, both at once: the class comes from the device's file.
  Device("a", "");
  ASSERT_TRUE(Shown("clasePanel"));
  TapChild(1);
  PlayAndBuy(true);
  const int32_t earnedA = P()->partida.intScore2 + 10;  // what she had before the pajarita
  Device("b", "");
  TapChild(1);
  PlayAndBuy(true);  // the same pajarita, bought again on this device
  const int32_t earnedB = P()->partida.intScore2 + 10;
  Device("b", "");
  // The second page: the last two children, and the way back to the first page.
  TapName("clasePaginaSiguiente");
  EXPECT_TRUE(Shown("clasePaginaAnterior"));
  EXPECT_FALSE(Shown("clasePaginaSiguiente"));
  EXPECT_TRUE(Shown("claseNino_1"));
  EXPECT_FALSE(Shown("claseNino_2"));
  TapChild(7);
  PlayAndBuy(false);
  const int32_t earnedLate = P()->partida.intScore2;
  ASSERT_GT(earnedA, 10);
  ASSERT_EQ(server.Rows(research::MatchRecord()).size(), 0u);

  // Online again: both devices send what they did, and take the class's state.
  Device("a", server.Url());
  ASSERT_TRUE(Drained());
  Device("b", server.Url());
  ASSERT_TRUE(Drained());
  const research::ClassState after = *roster.ByCode(c.code);
  EXPECT_EQ(after.children[1].points, earnedA + earnedB - 10);  // the pajarita paid once
  ASSERT_EQ(after.children[1].purchases.size(), 1u);
  EXPECT_EQ(after.children[1].purchases[0].kind, "accesorio");
  EXPECT_EQ(after.children[1].purchases[0].item, 0);
  EXPECT_EQ(after.children[7].points, earnedLate);
  EXPECT_EQ(after.children[0].points, 0);

  // Each record once: three matches, three levels, and the eight registrations of the page.
  EXPECT_EQ(server.Rows(research::PlayerRecord()).size(), 8u);
  const auto matches = server.Rows(research::MatchRecord());
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].at("IdUsuario2"), std::to_string(both));
  EXPECT_EQ(matches[2].at("IdUsuario2"), std::to_string(late));
  EXPECT_EQ(server.Rows(research::LevelRecord()).size(), 3u);

  // Both devices, and a wiped one that joins now, show every child as the server has her.
  for (const char* d : {"a", "b", "wiped"}) {
    SCOPED_TRACE(d);
    Device(d, server.Url(), std::string(d) == "wiped" ? c.code : "");
    ASSERT_TRUE(Until([&] {
      const NinoDeClase* n = P()->clase.Nino(both);
      return n && n->puntos == after.children[1].points && P()->clase.Nino(late)->puntos == earnedLate;
    }));
    TapChild(1);
    ASSERT_TRUE(Scene("escena_menu"));
    const int s = Slot(both);
    ASSERT_GE(s, 0);
    EXPECT_EQ(P()->roster.vectorScoresMasivo[static_cast<size_t>(s)], after.children[1].points);
    EXPECT_EQ(P()->roster.tiendaAccesoriesMasivo[0][static_cast<size_t>(s)], 1);
    EXPECT_EQ(P()->partida.intScore2, after.children[1].points);
    // The state dump shows her too, as an object among the class's children.
    EXPECT_NE(engine->DumpState().find("\"numero\":" + std::to_string(both) + ",\"puntos\":" +
                                       std::to_string(after.children[1].points) +
                                       ",\"compras\":[{\"tipo\":\"accesorio\",\"item\":0}]}"),
              std::string::npos);
  }
  // Looking only changed nothing on the server.
  EXPECT_EQ(server.Rows(research::PlayerRecord()).size(), 8u);
}

TEST_F(ClaseTest, ADeviceWithoutAClassShowsItsOwnRoster) {
  Device("own", "");
  EXPECT_FALSE(P()->EnClase());
  EXPECT_FALSE(Shown("clasePanel"));
  EXPECT_FALSE(std::filesystem::exists(base_ / "own" / "ZorvikClase.txt"));
}

// The teacher made a new code while a device still had points to send under the old one: they
// wait (the server does not know the old code) and go once an adult types the new code.
TEST_F(ClaseTest, ANewCodeCarriesWhatWasEarnedUnderTheOldOne) {
  ResearchServer server(base_ / "research.db");
  research::ClassRoster roster(server.Storage());
  research::ClassState c = roster.CreateClass({"CEIP Sol", 1, "A", 1});
  c = roster.AddChild(c.id, {"Ana", 5, 1, "owl"});
  Device("a", server.Url(), c.code);
  ASSERT_TRUE(Until([&] { return P()->clase.ninos.size() == 1; }));
  Device("a", "");
  TapChild(0);
  PlayAndBuy(false);
  const int32_t earned = P()->partida.intScore2;
  ASSERT_GT(earned, 0);
  const std::string fresh = roster.NewCode(c.id).code;

  Device("a", server.Url());
  ASSERT_TRUE(Until([&] { return !P()->Buzon().Pendientes().empty() && P()->Buzon().Pendientes().front()->intentos > 0; }));
  EXPECT_TRUE(P()->Buzon().Apartados().empty());  // kept, not set aside
  EXPECT_EQ(roster.ByCode(fresh)->children[0].points, 0);
  Enter("claseCodigo", fresh);
  // The next try goes with the new code (the pause after the first failure is a second).
  ASSERT_TRUE(Until([&] {
    std::optional<research::ClassState> now = roster.ByCode(fresh);
    return now && now->children[0].points == earned;
  }));
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(P()->Buzon().Apartados().empty());
}

TEST_F(ClaseTest, AnAdultTypesTheClassCodeOnTheLogin) {
  ResearchServer server(base_ / "research.db");
  research::ClassRoster roster(server.Storage());
  research::ClassState c = roster.CreateClass({"CEIP Sol", 2, "B", 2});
  c = roster.AddChild(c.id, {"Ana", 6, 1, "rocket"});
  Device("typed", server.Url());
  EXPECT_TRUE(Shown("masivo"));  // an empty roster: the new-player panel, as ever
  Enter("claseCodigo", "I0O1L2");
  EXPECT_FALSE(P()->EnClase());
  EXPECT_TRUE(O("claseCodigo")->GetComponent<Sacudida>()->Sacudiendo());
  std::string typed = c.code.substr(0, 3) + "-" + c.code.substr(3);
  std::transform(typed.begin(), typed.end(), typed.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
  // The adult takes the wrong text away and types the code as the page shows it, in small letters.
  TapName("claseCodigo");
  for (int i = 0; i < 6; ++i) Key("Backspace");
  Type(typed);
  Key("Return");
  ASSERT_TRUE(Until([&] { return P()->clase.ninos.size() == 1 && Shown("clasePanel"); }));
  EXPECT_EQ(P()->clase.codigo, c.code);
  EXPECT_EQ(O("claseNino_0")->GetComponent<Image>()->picture, "pic_rocket");
  EXPECT_FALSE(Shown("claseNino_1"));
  EXPECT_FALSE(Shown("clasePaginaSiguiente"));
  EXPECT_FALSE(Shown("masivo"));
  // The device keeps it: the next start shows the class at once, offline.
  Device("typed", "");
  EXPECT_TRUE(Shown("clasePanel"));
}

}  // namespace
