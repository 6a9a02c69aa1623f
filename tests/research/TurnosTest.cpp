// Children taking turns on one device, as a classroom plays: whole sessions through the real
// scenes by touch, against the research server's own handler and store on a loopback port of
// the test's own, and then every record and every event the server stored, field by field,
// against what the children did.
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "demo/Demo.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Http.h"
#include "research/Eventos.h"
#include "research/Records.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/LoopbackPeer.h"
#include "support/RecordingPeer.h"
#include "support/ProgSnap2Table.h"
#include "support/ResearchServer.h"
#include "support/BoardProgram.h"

namespace {

using progsnap2::ReadProgram;
using progsnap2::Slots;
using progsnap2::Split;

using Row = ResearchServer::Row;
using Rows = std::vector<Row>;


std::string EmptyOf(const std::string& family) {
  if (family == "flechas") return "empty";
  if (family == "colores") return "VACIO";
  return "0";
}

// The level record's program text for a colour level, made from the slots: each colour placed,
// in slot order, with the arrow beside it.
std::pair<std::string, int> ColourRules(const Slots& s) {
  std::string text = "[";
  int steps = 0;
  const std::vector<std::string> colours = s.count("colores") ? s.at("colores") : std::vector<std::string>{};
  const std::vector<std::string> arrows = s.count("flechas") ? s.at("flechas") : std::vector<std::string>{};
  for (size_t i = 0; i < colours.size() && i < arrows.size(); ++i) {
    if (colours[i] == "VACIO") continue;
    text += "(" + colours[i] + "," + arrows[i] + ")";
    steps += arrows[i] != "empty";
  }
  return {text + "]", steps};
}

// The types of a session's events, each run of one type written once.
std::vector<std::string> Kinds(const Rows& events) {
  std::vector<std::string> kinds;
  for (const Row& e : events)
    if (kinds.empty() || kinds.back() != e.at("Tipo")) kinds.push_back(e.at("Tipo"));
  return kinds;
}

class TurnosTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    RegisterScenes(*engine);
    Http::Get().SetTimeouts(5000, 20000);
  }
  void TearDown() override {
    Until([] { return Http::Get().InFlight() == 0; });
    GameSettings::Get() = GameSettings{};
    Http::Get().SetTimeouts(0, 0);
    Headless::TearDown();
  }
  Parametros* P() { return Parametros::parametros; }

  void LongPress(const std::string& name) {
    SceneObject* o = O(name);
    if (!o) return;
    Rect r = engine->ScreenRect(o);
    Pointer(InputEvent::Type::PointerDown, {r.x + r.w / 2, r.y + r.h / 2});
    Frames(150);
    Pointer(InputEvent::Type::PointerUp, {r.x + r.w / 2, r.y + r.h / 2});
    Frames(2);
  }
  void DragNames(const std::string& from, const std::string& to) {
    SceneObject* a = O(from);
    SceneObject* b = O(to);
    if (!a || !b) return;
    const Rect ra = engine->ScreenRect(a), rb = engine->ScreenRect(b);
    DragScreen({ra.x + ra.w / 2, ra.y + ra.h / 2}, {rb.x + rb.w / 2, rb.y + rb.h / 2});
    Frames(2);
  }
  // The program that wins the board now dealt, laid in by drags.
  void LayWinningProgram(int nivel) {
    const NivelLayout& L = *BuscarNivel(nivel);
    std::optional<Programa> programa = BoardProgram(*engine, L);
    ASSERT_TRUE(programa.has_value());
    if (L.tipo == TipoDeNivel::colores) {
      int i = 0;
      for (auto& [color, flecha] : programa->reglas) {
        DragNames(std::string("color_") + Nombre(color), "casilla_numero_" + std::to_string(i));
        DragNames(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + std::to_string(i));
        ++i;
      }
      return;
    }
    for (size_t i = 0; i < programa->flechas.size(); ++i)
      if (programa->flechas[i] != TipoDePieza::empty)
        DragNames(std::string("flecha_") + Nombre(programa->flechas[i]), "casilla_codigo_" + std::to_string(i));
  }
  bool RunEnds() {
    bool ended = Until([] { return ControladorAnt::current && ControladorAnt::current->fin && !ControladorAnt::current->enJuego; });
    Settle();
    return ended;
  }
  // Plays the level open now to the heap of leaves and leaves it by the reset button.
  void Win(int nivel) {
    LayWinningProgram(nivel);
    Settle();
    TapName("botonFinFase2");
    ASSERT_TRUE(RunEnds());
    ASSERT_TRUE(Juego::juego->player2win);
    TapName("botonReset");
    ASSERT_TRUE(Scene("escena_menu"));
  }
  // The game ends; then everything it made has reached the server.
  void EndAndDrain() {
    Eventos::FinDeSesion();
    ASSERT_TRUE(Until([&] {
      Outbox* o = P()->OutboxSiHay();
      return o && o->Cargado() && o->Pendientes().empty() && o->EventosPendientes().empty() &&
             Http::Get().InFlight() == 0;
    }));
  }

  // The events the server stored, by session in the order each began, each in its order.
  std::vector<Rows> Sessions(ResearchServer& server) {
    std::vector<Rows> sessions;
    std::map<std::string, size_t> index;
    for (Row& e : server.Rows(research::EventRecord())) {
      auto [it, added] = index.emplace(e.at("Sesion"), sessions.size());
      if (added) sessions.emplace_back();
      sessions[it->second].push_back(std::move(e));
    }
    for (Rows& s : sessions)
      std::stable_sort(s.begin(), s.end(), [](const Row& a, const Row& b) { return std::stoi(a.at("Orden")) < std::stoi(b.at("Orden")); });
    return sessions;
  }

  // What holds for every event of a session: numbered 1, 2, 3 ... without a gap or a repeat, and
  // every edit of the program is in the stream, so each event's program follows from the edits
  // before it; a level record's program is the one its run event shows.
  void CheckSession(const Rows& events, const Rows& levelRecords, size_t* levelRecord) {
    Slots slots;
    std::map<std::string, int> lastAttempt;  // per level
    for (size_t i = 0; i < events.size(); ++i) {
      const Row& e = events[i];
      SCOPED_TRACE(std::to_string(i + 1) + " " + e.at("Tipo") + " " + e.at("Bloque"));
      EXPECT_EQ(e.at("Orden"), std::to_string(i + 1));
      const std::string& type = e.at("Tipo");
      if (type == "Project.Open") {
        slots = ReadProgram(e.at("Programa"));
        EXPECT_EQ(std::stoi(e.at("Intento")), lastAttempt[e.at("Nivel")] + 1) << "attempts count on per child and level";
      }
      if (type == "File.Edit") {
        const std::string& bloque = e.at("Bloque");
        const std::string family = bloque.substr(0, bloque.find('='));
        const std::string value = bloque.substr(bloque.find('=') + 1);
        const size_t slot = std::stoul(e.at("Casilla"));
        EXPECT_EQ(e.at("Baldosa"), "-1");
        ASSERT_LT(slot, slots[family].size());
        if (e.at("Detalle") == "Insert") {
          EXPECT_EQ(slots[family][slot], EmptyOf(family));
          slots[family][slot] = value;
        } else if (e.at("Detalle") == "Delete") {
          EXPECT_EQ(slots[family][slot], value) << "a delete names the block it took out";
          slots[family][slot] = EmptyOf(family);
        } else {
          ASSERT_EQ(e.at("Detalle"), "Move");
          ASSERT_EQ(e.at("Motivo").rfind("from=", 0), 0u) << e.at("Motivo");
          const size_t from = std::stoul(e.at("Motivo").substr(5));
          ASSERT_LT(from, slots[family].size());
          EXPECT_EQ(slots[family][from], value);
          slots[family][from] = EmptyOf(family);
          slots[family][slot] = value;
        }
      }
      if (e.at("Nivel") != "0") {
        EXPECT_EQ(ReadProgram(e.at("Programa")), slots) << e.at("Programa");
        lastAttempt[e.at("Nivel")] = std::stoi(e.at("Intento"));
      }
      if (type == "X-Run.Step") {
        EXPECT_GE(std::stoi(e.at("Baldosa")), 0) << "a step names the tile it goes to";
      }
      if (type == "Run.Program") {
        ASSERT_LT(*levelRecord, levelRecords.size());
        const Row& level = levelRecords[(*levelRecord)++];
        EXPECT_EQ(level.at("Nivel"), e.at("Nivel"));
        EXPECT_EQ(level.at("VectorProp"), e.at("Detalle"));
        EXPECT_EQ(level.at("VectorPosiciones"), e.at("Tablero"));
        if (BuscarNivel(std::stoi(e.at("Nivel")))->tipo == TipoDeNivel::colores) {
          auto [text, steps] = ColourRules(slots);
          EXPECT_EQ(level.at("VectorProp"), text) << "the rules as the child laid them, slot by slot";
          EXPECT_EQ(level.at("PasosProp"), std::to_string(steps));
        }
      }
    }
  }
};

// A new child's whole first session with the server away (the demo session: registration, the
// tutorial, two levels, a purchase, the moods before and after). The game ends; the server comes
// back, and at the game's next start every record and every event goes out naming the child and
// the match the server numbered.
TEST_F(TurnosTest, AFirstSessionPlayedOfflineNamesItsChildOnceTheServerIsBack) {
  int port = 0;
  {
    ClosedPort closed;
    port = closed.Port();
    Research::SetBaseUrl(closed.Url());
    Random::Seed(11);
    Demo demo(*engine, (dataDir / "demo").string());
    ASSERT_EQ(demo.Run(), 0);
    ASSERT_FALSE(P()->Buzon().Pendientes().empty());
    EXPECT_EQ(P()->roster.vectorIdsMasivo[0], 0);  // no answer yet
    engine.reset();  // the game ends: what waits is in the journal
  }
  ResearchServer server(dataDir / "research.db", port);
  ASSERT_TRUE(server.Listening());
  BootSharedState(1, true);
  EndAndDrain();

  const Rows players = server.Rows(research::PlayerRecord());
  const Rows matches = server.Rows(research::MatchRecord());
  const Rows finals = server.Rows(research::MatchFinalRecord());
  const Rows levels = server.Rows(research::LevelRecord());
  ASSERT_EQ(players.size(), 1u);
  ASSERT_EQ(matches.size(), 1u);
  ASSERT_EQ(levels.size(), 2u);
  ASSERT_EQ(finals.size(), 3u);
  const std::string child = players[0].at("Id");
  const std::string match = matches[0].at("Id");
  EXPECT_EQ(players[0].at("Nombre"), "Lucía");
  EXPECT_EQ(players[0].at("Genero"), "1");
  EXPECT_EQ(players[0].at("EdadMeses"), "84");
  EXPECT_EQ(child, std::to_string(research::kFirstPlayerNumber));
  EXPECT_EQ(P()->roster.vectorIdsMasivo[0], research::kFirstPlayerNumber);
  EXPECT_EQ(matches[0].at("IdUsuario2"), child);
  EXPECT_EQ(matches[0].at("AnimoPre2"), "5");
  for (const Row& l : levels) EXPECT_EQ(l.at("IdPartida"), match);
  for (const Row& f : finals) {
    EXPECT_EQ(f.at("Id"), match);
    EXPECT_EQ(f.at("IdUsuario2"), child);
  }
  EXPECT_EQ(finals.back().at("AnimoPos2"), "4");
  EXPECT_EQ(levels[0].at("Nivel"), "1");
  EXPECT_EQ(levels[1].at("Nivel"), "5");
  for (const Row& l : levels) EXPECT_EQ(l.at("Ganador"), "2");

  const std::vector<Rows> sessions = Sessions(server);
  ASSERT_EQ(sessions.size(), 1u);
  const Rows& events = sessions[0];
  for (const Row& e : events) {
    SCOPED_TRACE(e.at("Orden") + " " + e.at("Tipo"));
    EXPECT_EQ(e.at("IdUsuario1"), "1");
    EXPECT_EQ(e.at("IdUsuario2"), child);
    EXPECT_EQ(e.at("IdPartida"), match);
    EXPECT_EQ(e.at("Jugador"), "2");
  }
  const std::vector<std::string> expected{"Session.Start", "X-Mood",      "Project.Open", "File.Edit",
                                          "Run.Program",   "X-Run.Step",  "X-Run.End",    "Project.Close",
                                          "X-Shop.Buy",    "Project.Open", "File.Edit",   "Run.Program",
                                          "X-Run.Step",    "X-Run.End",   "Project.Close", "X-Mood",
                                          "Session.End"};
  EXPECT_EQ(Kinds(events), expected);
  // The mood before play is the child's, given before the level; the one after closes the play.
  EXPECT_EQ(events[1].at("Bloque"), "player2=5");
  EXPECT_EQ(events[1].at("Motivo"), "before");
  EXPECT_EQ(events[events.size() - 2].at("Bloque"), "player2=4");
  EXPECT_EQ(events[events.size() - 2].at("Motivo"), "after");
  size_t levelRecord = 0;
  CheckSession(events, levels, &levelRecord);
  EXPECT_EQ(levelRecord, 2u);
}

// Two children on one tablet. Ana registers, leaves level 1 once, wins it, ends play and goes
// without a face for after. Ben takes the turn, registers (the panel starts as a new child's,
// not Ana's), loses level 1, tries again, goes back, then wins it and says how he feels.
TEST_F(TurnosTest, TwoChildrenTakeTurnsAndEachHasTheirOwnSessionAttemptsAndMoods) {
  ResearchServer server(dataDir / "research.db");
  Research::SetBaseUrl(server.Url());
  Random::Seed(21);
  engine->LoadSceneNow("escena_start");
  Frames(2);
  TapName("boton_play");
  ASSERT_TRUE(Scene("escena_login"));

  // Ana: a girl of 7, before play a 3.
  Enter("nombre", "Ana");
  TapName("btn_plus");
  TapName("ninya");
  TapName("btn_next");
  TapName("caritas2_3");
  TapName("nube_0");
  ASSERT_TRUE(Scene("escena_tutorial"));
  TapName("boton_play");
  ASSERT_TRUE(Scene("escena_menu"));
  TapName("boton_nivel1");
  ASSERT_TRUE(Scene("escena_juego1"));
  DragNames("flecha_derecha", "casilla_codigo_0");
  DragNames("flecha_abajo", "casilla_codigo_1");
  DragNames("flecha_abajo_en_casilla_codigo_1", "casilla_codigo_3");  // moved down the program
  TapName("botonAtras");
  ASSERT_TRUE(Scene("escena_menu"));
  TapName("boton_nivel1");
  ASSERT_TRUE(Scene("escena_juego1"));
  Win(1);
  TapName("boton_salir");
  ASSERT_TRUE(Scene("escena_login"));
  EXPECT_TRUE(Shown("nubeDespues"));

  // Ben: Ana has gone without a face; Ben takes the turn and gives his own.
  TapName("botonOtroNino");
  TapName("nubeBotonMas");
  Enter("nombre", "Ben");
  TapName("btn_next");
  TapName("caritas2_3");  // the face Ana chose before: it counts for Ben
  TapName("nube_1");
  ASSERT_TRUE(Scene("escena_tutorial"));
  TapName("boton_play");
  ASSERT_TRUE(Scene("escena_menu"));
  TapName("boton_nivel1");
  ASSERT_TRUE(Scene("escena_juego1"));
  TapName("botonFinFase2");  // an empty program: the ant stays, the run is lost
  ASSERT_TRUE(RunEnds());
  ASSERT_FALSE(Juego::juego->player2win);
  TapName("botonOtraVez");
  Settle();
  TapName("botonAtras");
  ASSERT_TRUE(Scene("escena_menu"));
  TapName("boton_nivel1");
  ASSERT_TRUE(Scene("escena_juego1"));
  Win(1);
  TapName("boton_salir");
  ASSERT_TRUE(Scene("escena_login"));
  TapName("caritas2_5");
  EndAndDrain();

  const Rows players = server.Rows(research::PlayerRecord());
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].at("Nombre"), "Ana");
  EXPECT_EQ(players[0].at("Genero"), "1");
  EXPECT_EQ(players[0].at("EdadMeses"), "84");
  EXPECT_EQ(players[1].at("Nombre"), "Ben");
  EXPECT_EQ(players[1].at("Genero"), "0") << "Ben never tapped girl";
  EXPECT_EQ(players[1].at("EdadMeses"), "72") << "Ben's age is not Ana's";
  const std::string ana = players[0].at("Id"), ben = players[1].at("Id");

  const Rows matches = server.Rows(research::MatchRecord());
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].at("IdUsuario2"), ana);
  EXPECT_EQ(matches[1].at("IdUsuario2"), ben);
  EXPECT_EQ(matches[0].at("AnimoPre2"), "3");
  EXPECT_EQ(matches[1].at("AnimoPre2"), "3") << "Ben's own face before play";
  const std::string anaMatch = matches[0].at("Id"), benMatch = matches[1].at("Id");

  // Ana's match: the reset after her win, and no moods after (she gave none). Ben's: the back
  // after his try again, the reset after his win, then his mood after play.
  const Rows finals = server.Rows(research::MatchFinalRecord());
  ASSERT_EQ(finals.size(), 4u);
  EXPECT_EQ(finals[0].at("Id"), anaMatch);
  EXPECT_EQ(finals[0].at("AnimoPos2"), "0");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(finals[i].at("Id"), benMatch);
    EXPECT_EQ(finals[i].at("IdUsuario2"), ben);
    EXPECT_EQ(finals[i].at("AnimoPre2"), "3");
  }
  EXPECT_EQ(finals[3].at("AnimoPos2"), "5");
  const Rows levels = server.Rows(research::LevelRecord());
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].at("IdPartida"), anaMatch);
  EXPECT_EQ(levels[1].at("IdPartida"), benMatch);
  EXPECT_EQ(levels[1].at("Ganador"), "1");
  EXPECT_EQ(levels[2].at("IdPartida"), benMatch);
  EXPECT_EQ(levels[2].at("Ganador"), "2");

  // One session per child, each naming only its own child and match.
  const std::vector<Rows> sessions = Sessions(server);
  ASSERT_EQ(sessions.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    for (const Row& e : sessions[s]) {
      SCOPED_TRACE(std::to_string(s) + ": " + e.at("Orden") + " " + e.at("Tipo"));
      EXPECT_EQ(e.at("IdUsuario2"), s == 0 ? ana : ben);
      EXPECT_EQ(e.at("IdPartida"), s == 0 ? anaMatch : benMatch);
      EXPECT_EQ(e.at("Jugador"), "2");
    }
  }
  const std::vector<std::string> anaKinds{"Session.Start", "X-Mood",      "Project.Open", "File.Edit",
                                          "Project.Close", "Project.Open", "File.Edit",   "Run.Program",
                                          "X-Run.Step",    "X-Run.End",   "Project.Close", "Session.End"};
  EXPECT_EQ(Kinds(sessions[0]), anaKinds);
  const std::vector<std::string> benKinds{"Session.Start", "X-Mood",         "Project.Open",  "Run.Program",
                                          "X-Run.End",     "X-Level.TryAgain", "Project.Close", "Project.Open",
                                          "File.Edit",     "Run.Program",    "X-Run.Step",    "X-Run.End",
                                          "Project.Close", "X-Mood",         "Session.End"};
  EXPECT_EQ(Kinds(sessions[1]), benKinds);
  // Ana's first edits: two arrows in, then the second moved down the program, as one edit.
  std::vector<std::string> anaEdits;
  for (const Row& e : sessions[0])
    if (e.at("Tipo") == "File.Edit" && e.at("Intento") == "1")
      anaEdits.push_back(e.at("Detalle") + " " + e.at("Casilla") + " " + e.at("Bloque") + " " + e.at("Motivo"));
  const std::vector<std::string> expectedEdits{"Insert 0 flechas=derecha ", "Insert 1 flechas=abajo ",
                                               "Move 3 flechas=abajo from=1"};
  EXPECT_EQ(anaEdits, expectedEdits);
  // Attempts per child and level; how each attempt ended.
  auto closes = [](const Rows& events) {
    std::vector<std::string> out;
    for (const Row& e : events)
      if (e.at("Tipo") == "Project.Close" || e.at("Tipo") == "X-Level.TryAgain")
        out.push_back(e.at("Tipo") + " " + e.at("Intento") + " " + e.at("Resultado"));
    return out;
  };
  EXPECT_EQ(closes(sessions[0]), (std::vector<std::string>{"Project.Close 1 abandoned", "Project.Close 2 finished"}));
  EXPECT_EQ(closes(sessions[1]), (std::vector<std::string>{"X-Level.TryAgain 2 ", "Project.Close 2 abandoned",
                                                           "Project.Close 3 finished"}));
  // The moods: Ana's before play in her session; Ben's before and after in his.
  auto moods = [](const Rows& events) {
    std::vector<std::string> out;
    for (const Row& e : events)
      if (e.at("Tipo") == "X-Mood") out.push_back(e.at("Motivo") + " " + e.at("Bloque"));
    return out;
  };
  EXPECT_EQ(moods(sessions[0]), (std::vector<std::string>{"before player2=3"}));
  EXPECT_EQ(moods(sessions[1]), (std::vector<std::string>{"before player2=3", "after player2=5"}));
  size_t levelRecord = 0;
  CheckSession(sessions[0], levels, &levelRecord);
  CheckSession(sessions[1], levels, &levelRecord);
  EXPECT_EQ(levelRecord, 3u);
}

// Two players on one device: the first places the scenery, the second builds the program. Each
// event names the child who acted; one number typed in both fields is refused.
TEST_F(TurnosTest, ATwoPlayerMatchNamesTheChildWhoActedInEachEvent) {
  ResearchServer server(dataDir / "research.db");
  const int32_t uno = server.Register("Uno"), dos = server.Register("Dos");
  Research::SetBaseUrl(server.Url());
  Random::Seed(31);
  engine->LoadSceneNow("escena_start");
  Frames(2);
  LongPress("boton_i");  // the adult's way to two players
  TapName("boton_players");
  ASSERT_EQ(P()->GetNumeroDeJugadores(), 2);
  TapName("boton_play");
  ASSERT_TRUE(Scene("escena_login"));
  TapName("caritas_2");
  TapName("caritas2_4");
  Enter("user1", std::to_string(uno));
  Enter("user2", std::to_string(uno));  // the first child's number again: refused
  EXPECT_TRUE(Shown("marcaMal2"));
  EXPECT_EQ(P()->investigacion.idNum2, 0);
  TapName("user2");
  for (int i = 0; i < 3; ++i) Key("Backspace");
  Type(std::to_string(dos));
  Key("Return");
  ASSERT_TRUE(Until([&] { return Shown("marcaBien1") && Shown("marcaBien2"); }));
  TapName("boton_tick");
  TapName("boton_play");
  ASSERT_TRUE(Scene("escena_menu"));
  TapName("boton_nivel1");
  ASSERT_TRUE(Scene("escena_juego1"));

  // Player 1's board: the ant top left, the leaf beside it, the heap at the end of the row, the
  // red ant in the far corner.
  const std::map<std::string, int> board{{"blueAnt", 0}, {"leaf", 1}, {"leaves", 2}, {"redAnt", 8}};
  for (AnthillObject* o : engine->FindAll<AnthillObject>()) {
    const std::string kind = Nombre(o->tipoObjeto);
    ASSERT_TRUE(board.count(kind)) << kind;
    for (Casilla* c : engine->FindAll<Casilla>())
      if (c->posicionCasilla == board.at(kind)) {
        const Rect ro = engine->ScreenRect(o->gameObject()), rc = engine->ScreenRect(c->gameObject());
        DragScreen({ro.x + ro.w / 2, ro.y + ro.h / 2}, {rc.x + rc.w / 2, rc.y + rc.h / 2});
      }
    EXPECT_TRUE(o->estaEnCasilla) << kind;
  }
  Settle();
  TapName("botonFinFase1");
  Frames(2);
  Win(1);
  TapName("boton_salir");
  ASSERT_TRUE(Scene("escena_login"));
  TapName("caritas_5");
  TapName("caritas2_1");
  EndAndDrain();

  const Rows matches = server.Rows(research::MatchRecord());
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].at("IdUsuario1"), std::to_string(uno));
  EXPECT_EQ(matches[0].at("IdUsuario2"), std::to_string(dos));
  EXPECT_EQ(matches[0].at("AnimoPre1"), "2");
  EXPECT_EQ(matches[0].at("AnimoPre2"), "4");
  const std::string match = matches[0].at("Id");
  const Rows finals = server.Rows(research::MatchFinalRecord());
  ASSERT_EQ(finals.size(), 2u);
  EXPECT_EQ(finals[1].at("AnimoPos1"), "5");
  EXPECT_EQ(finals[1].at("AnimoPos2"), "1");
  const Rows levels = server.Rows(research::LevelRecord());
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].at("VectorPosiciones"), "[1,3,4,0,0,0,0,0,2]");

  const std::vector<Rows> sessions = Sessions(server);
  ASSERT_EQ(sessions.size(), 1u);
  const Rows& events = sessions[0];
  std::vector<std::string> who;
  for (const Row& e : events) {
    SCOPED_TRACE(e.at("Orden") + " " + e.at("Tipo"));
    EXPECT_EQ(e.at("IdUsuario1"), std::to_string(uno));
    EXPECT_EQ(e.at("IdUsuario2"), std::to_string(dos));
    EXPECT_EQ(e.at("IdPartida"), match);
    const std::string& type = e.at("Tipo");
    std::string expected = "0";  // the pair: the session, the level opened and closed
    if (type == "X-Scenery.Place" || type == "X-Scenery.Lift") expected = "1";
    if (type == "File.Edit" || type == "Run.Program" || type == "X-Run.Step" || type == "X-Run.End") expected = "2";
    if (type == "X-Mood") expected = e.at("Bloque").substr(6, 1);  // "player1=2": the face's child
    EXPECT_EQ(e.at("Jugador"), expected);
    if (type == "X-Scenery.Place") {
      who.push_back(e.at("Bloque") + "@" + e.at("Baldosa"));
      EXPECT_EQ(e.at("Casilla"), "-1");
    }
  }
  const std::set<std::string> placed(who.begin(), who.end());
  EXPECT_EQ(placed, (std::set<std::string>{"objeto=blueAnt@0", "objeto=leaf@1", "objeto=leaves@2", "objeto=redAnt@8"}));
  const std::vector<std::string> expected{"Session.Start", "X-Mood",      "Project.Open", "X-Scenery.Place",
                                          "File.Edit",     "Run.Program", "X-Run.Step",   "X-Run.End",
                                          "Project.Close", "X-Mood",      "Session.End"};
  EXPECT_EQ(Kinds(events), expected);
  size_t levelRecord = 0;
  CheckSession(events, levels, &levelRecord);
  EXPECT_EQ(levelRecord, 1u);
}

// A registration the server fails to take for a while (its reply lost, say): the events of its
// child wait behind it, even while their own sending could go, and carry its number once given.
TEST_F(TurnosTest, EventsNeverPassTheRegistrationOfTheirChild) {
  RecordingPeer peer;
  int registros = 0;
  peer.Respond([&](const RecordingPeer::Request& r) -> RecordingPeer::Answer {
    if (r.path == research::kCapabilitiesPath) return {200, "{\"records\":[\"eventos\"]}"};
    if (r.path == research::kPlayerPath) return ++registros <= 3 ? RecordingPeer::Answer{503, "{}"} : RecordingPeer::Answer{200, "{\"Ok\":true,\"Id\":100,\"x\":0}"};
    if (r.path == research::kMatchPath) return {200, "{\"Ok\":true,\"Id\":7,\"x\":0}"};
    return {200, "{\"Ok\":true}"};
  });
  Research::SetBaseUrl(peer.Url());
  BootSharedState(1, true);
  P()->roster.vectorNamesMasivo[0] = "Ana";
  P()->roster.numeroDeUsuariosMasivos = 1;
  P()->roster.hayUsuarios = true;
  P()->ActualizarGuardarUsuarioActual(0);  // registers Ana
  P()->EmpezarPartida();
  P()->SavePartida("@PartidaData", true);
  Eventos::NuevoJugador();
  Eventos::Compra("colour", 1, 10);
  ASSERT_TRUE(Until([&] { return P()->Buzon().Pendientes().empty() && P()->Buzon().EventosPendientes().empty(); }));
  std::vector<std::string> posts;
  std::vector<std::map<std::string, std::string>> events;
  for (const RecordingPeer::Request& r : peer.Requests()) {
    if (r.method != "POST") continue;
    posts.push_back(r.path);
    if (r.path != research::kEventsPath) continue;
    for (const auto& [name, value] : r.form) {
      FormFields e = ParseForm(value);
      events.emplace_back(e.begin(), e.end());
    }
  }
  // The registration four times, the match, then the events.
  ASSERT_GE(posts.size(), 6u) << ::testing::PrintToString(posts);
  EXPECT_EQ(std::vector<std::string>(posts.begin(), posts.begin() + 4), std::vector<std::string>(4, std::string(research::kPlayerPath)));
  EXPECT_EQ(posts[4], research::kMatchPath);
  for (size_t i = 5; i < posts.size(); ++i) EXPECT_EQ(posts[i], research::kEventsPath);
  ASSERT_EQ(events.size(), 2u);  // the session's start and the purchase
  for (auto& e : events) {
    EXPECT_EQ(e["IdUsuario2"], "100") << e["Tipo"];
    EXPECT_EQ(e["IdPartida"], "7") << e["Tipo"];
  }
}

}  // namespace
