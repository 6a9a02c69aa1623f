// The event stream end to end: a session played through the real scenes against the research
// server's own handler and store, exported as ProgSnap2 and read back from the table alone; and
// the outbox with servers that do not take events.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgSnap2Export.h"
#include "ant/AntBoard.h"
#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "research/Eventos.h"
#include "research/Records.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/Juego_menu.h"
#include "shop/Juego_tienda.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/ProgSnap2Table.h"
#include "support/RecordingPeer.h"
#include "support/ResearchServer.h"
#include "support/BoardProgram.h"

namespace {

using progsnap2::ReadProgram;
using progsnap2::Slots;
using progsnap2::Split;

using progsnap2::ReadCsv;
using progsnap2::Row;


class EventosTest : public Headless {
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
  void DragInto(const std::string& block, const std::string& slot) {
    SceneObject* b = O(block);
    SceneObject* s = O(slot);
    if (b && s) DragObjectTo(b, s->WorldPosition());
  }
  const NivelLayout& Level3() { return *BuscarNivel(3); }
  Programa Ganador() {
    std::optional<Programa> p = BoardProgram(*engine, Level3());
    EXPECT_TRUE(p.has_value());
    return p.value_or(Programa{});
  }
};

// A child's session: level 3 opened and left after one edit, opened again, a block put in and
// taken out again, the winning program laid and run, the level closed, a colour bought. Every
// event reaches the server once, in order, and each run's program and board follow from the
// table alone.
TEST_F(EventosTest, APlayedSessionIsExportedAsProgSnap2AndEveryRunFollowsFromItsEdits) {
  ResearchServer server(dataDir / "research.db");
  Research::SetBaseUrl(server.Url());

  Random::Seed(7);
  GameSettings::Get().players = 1;
  engine->LoadSceneNow("escena_menu");
  Frames(2);
  ASSERT_NE(P(), nullptr);
  P()->SetNumeroDeJugadores(1);
  P()->investigacion.idNum1 = 1;
  P()->investigacion.idNum2 = 123;  // the child's server number, as the login sets it
  // Attempt 1: one arrow, then back to the menu.
  engine->FindAll<Juego_menu>().at(0)->BotonNivel(3);
  Frames(3);
  ASSERT_EQ(engine->ActiveSceneName(), EscenaDelNivel(3));
  Clock::AdvanceFake(4000);
  DragInto("flecha_derecha", "casilla_codigo_0");
  TapObject(O("botonAtras"));
  Frames(3);
  ASSERT_EQ(engine->ActiveSceneName(), "escena_menu");

  // Attempt 2, from the menu.
  engine->FindAll<Juego_menu>().at(0)->BotonNivel(3);
  Frames(3);
  ASSERT_EQ(engine->ActiveSceneName(), EscenaDelNivel(3));
  Programa programa = Ganador();
  Clock::AdvanceFake(30000);
  DragInto("flecha_arriba", "casilla_codigo_5");  // put in by mistake ...
  SceneObject* extra = O("flecha_arriba_en_casilla_codigo_5");
  ASSERT_NE(extra, nullptr);
  DragObjectTo(extra, extra->WorldPosition() + Vec3{0.25f, 0.25f, 0});  // ... and taken out
  Frames(2);
  for (size_t i = 0; i < programa.flechas.size(); ++i)
    if (programa.flechas[i] != TipoDePieza::empty)
      DragInto(std::string("flecha_") + Nombre(programa.flechas[i]), "casilla_codigo_" + std::to_string(i));
  for (size_t i = 0; i < programa.numeros.size(); ++i)
    if (programa.numeros[i] > 0)
      DragInto("numero_" + std::to_string(programa.numeros[i]), "casilla_numero_" + std::to_string(i));
  TapObject(O("botonFinFase2"));
  ASSERT_TRUE(Until([] { return ControladorAnt::current && ControladorAnt::current->fin && !ControladorAnt::current->enJuego; }));
  ASSERT_TRUE(Juego::juego->player2win);
  const std::string ranProgram = P()->investigacion.vectorPropuesto;
  const std::string ranBoard = Parametros::PasarArrayToString(P()->partida.vectorPosicionesInts);
  Settle();
  TapObject(O("botonReset"));
  Frames(3);

  // A purchase by a roster child with points.
  P()->roster.numeroDeUsuariosMasivos = 1;
  P()->roster.hayUsuarios = true;
  P()->roster.vectorNamesMasivo[0] = "Ana";
  P()->roster.vectorIdsMasivo[0] = 123;
  P()->roster.vectorScoresMasivo[0] = 500;
  P()->ActualizarGuardarUsuarioActual(0);
  engine->LoadScene("escena_tienda");
  Frames(3);
  Juego_tienda* tienda = engine->FindAll<Juego_tienda>().at(0);
  tienda->BotonItemColour(2);
  tienda->ConfirmaCompra("si");
  Eventos::FinDeSesion();  // the game ends

  ASSERT_TRUE(Until([&] {
    return P()->Buzon().Pendientes().empty() && P()->Buzon().EventosPendientes().empty() && Http::Get().InFlight() == 0;
  }));
  EXPECT_EQ(P()->Buzon().EventosDelServidor(), Outbox::Eventos::aceptados);

  const std::filesystem::path out = dataDir / "progsnap2";
  research::ExportProgSnap2(server.Storage(), out);
  const std::vector<Row> main = ReadCsv(out / "MainTable.csv");
  std::map<std::string, std::string> code;
  for (const Row& r : ReadCsv(out / "CodeStates" / "CodeStates.csv")) code[r.at("CodeStateID")] = r.at("Code");
  for (const Row& r : ReadCsv(out / "DatasetMetadata.csv"))
    if (r.at("Property") == "CodeStateRepresentation") {
      EXPECT_EQ(r.at("Value"), "Table");
    }

  // Every event, once, in order: one session, numbered 1, 2, 3 ... without a gap.
  ASSERT_FALSE(main.empty());
  std::vector<std::string> types;
  for (size_t i = 0; i < main.size(); ++i) {
    const Row& r = main[i];
    EXPECT_EQ(r.at("Order"), std::to_string(i + 1));
    EXPECT_EQ(r.at("SessionID"), main[0].at("SessionID"));
    EXPECT_EQ(r.at("SubjectID"), "123");
    EXPECT_EQ(r.at("X-Device").size(), 32u);
    EXPECT_FALSE(r.at("ClientTimezone").empty());
    EXPECT_TRUE(code.count(r.at("CodeStateID"))) << r.at("CodeStateID");
    if (types.empty() || types.back() != r.at("EventType")) types.push_back(r.at("EventType"));
  }
  const std::vector<std::string> expected{
      "Session.Start", "Project.Open", "File.Edit", "Project.Close", "Project.Open", "File.Edit",
      "Run.Program",   "X-Run.Step",   "X-Run.End", "Project.Close", "X-Shop.Buy", "Session.End"};
  EXPECT_EQ(types, expected);

  // Each attempt rebuilt from the table: its first state, then every edit's slot and block.
  Slots slots;
  std::string attempt;
  int runs = 0;
  for (const Row& r : main) {
    const std::string& type = r.at("EventType");
    if (type == "Project.Open") {
      slots = ReadProgram(code.at(r.at("CodeStateID")));
      attempt = r.at("Attempt");
    }
    if (r.at("ProblemID") == "3") {
      EXPECT_EQ(r.at("Attempt"), attempt);
    }
    if (type == "Project.Close") {
      EXPECT_EQ(r.at("X-Outcome"), attempt == "1" ? "abandoned" : "finished");
    }
    if (type == "File.Edit") {
      auto [family, value] = std::pair{r.at("X-Block").substr(0, r.at("X-Block").find('=')),
                                       r.at("X-Block").substr(r.at("X-Block").find('=') + 1)};
      const size_t slot = std::stoul(r.at("X-Slot"));
      ASSERT_LT(slot, slots[family].size());
      slots[family][slot] = value;
      EXPECT_EQ(r.at("EditType"), value == "empty" || value == "0" ? "Delete" : "Insert");
    }
    if (type == "Run.Program") {
      ++runs;
      EXPECT_EQ(slots, ReadProgram(code.at(r.at("CodeStateID")))) << code.at(r.at("CodeStateID"));
      EXPECT_EQ(r.at("X-Detail"), ranProgram);
      EXPECT_EQ(r.at("X-Board"), ranBoard);
      EXPECT_EQ(attempt, "2");
    }
    if (type == "X-Run.End") {
      EXPECT_EQ(r.at("X-Outcome"), "won");
      EXPECT_EQ(r.at("X-Reason"), "goal");
      EXPECT_EQ(r.at("Score"), "1");
    }
  }
  EXPECT_EQ(runs, 1);
  // The level record of the run is the one the event stream shows.
  std::vector<std::vector<std::string>> niveles;
  server.Storage().ForEachRow(research::LevelRecord(), [&](const std::vector<std::string>& c) { niveles.push_back(c); });
  ASSERT_EQ(niveles.size(), 1u);
  EXPECT_EQ(niveles[0][10], ranProgram);

  // The server README's answer to "how many attempts did this child need on level 3, and how
  // long did each take?", run over the table as a researcher imports it.
  const std::vector<std::vector<std::string>> attempts = progsnap2::Attempts(main, "123");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0][1], "1");
  EXPECT_EQ(attempts[0][3], "4.0");
  EXPECT_EQ(attempts[0][4], "abandoned");
  EXPECT_EQ(attempts[1][1], "2");
  EXPECT_EQ(attempts[1][3], "30.0");
  EXPECT_EQ(attempts[1][4], "won");
}

// A server that knows only the four records: it is asked once, never sent an event, and the
// records made after the events go out at once; the events wait in the journal, the newest kept.
TEST_F(EventosTest, EventsWaitBoundedForAServerThatTakesThemAndHoldNothingBack) {
  RecordingPeer peer;
  peer.SetAnswer(std::string(research::kCapabilitiesPath), {404, "{\"status\":\"error\"}"});
  Research::SetBaseUrl(peer.Url());
  engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
  engine->LoadSceneNow("boot");
  Frames();
  Outbox& buzon = P()->Buzon();
  // Events enough to pass the bound, in records of 1000, then a level record behind them.
  auto eventos = [](int n) {
    FormFields f;
    for (int i = 0; i < n; ++i) f.emplace_back(std::string(research::kEventField), "Orden=" + std::to_string(i));
    return f;
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 21; ++i) ids.push_back(buzon.Agregar(Outbox::Tipo::evento, eventos(1000)));
  buzon.Agregar(Outbox::Tipo::estadistica, {{"Nivel", "3"}});
  ASSERT_TRUE(Until([&] { return buzon.Pendientes().empty(); }));
  ASSERT_TRUE(Until([&] { return buzon.EventosDelServidor() != Outbox::Eventos::desconocido; }));
  EXPECT_EQ(buzon.EventosDelServidor(), Outbox::Eventos::rechazados);
  Frames(30);
  int preguntas = 0, posts = 0;
  for (const auto& r : peer.Requests()) {
    preguntas += r.path == research::kCapabilitiesPath;
    posts += r.path == research::kEventsPath;
  }
  EXPECT_EQ(preguntas, 1);
  EXPECT_EQ(posts, 0);
  // The oldest record went past the bound, with a line in the log; the journal holds the rest.
  std::vector<std::string> quedan;
  for (const Outbox::Registro* r : buzon.EventosPendientes()) quedan.push_back(r->id);
  EXPECT_EQ(quedan, std::vector<std::string>(ids.begin() + 1, ids.end()));
  bool dicho = false;
  for (const std::string& l : Log::Lines()) dicho |= l.find("the oldest 1000 were dropped") != std::string::npos;
  EXPECT_TRUE(dicho) << "no log line";
  buzon.Esperar();
  Outbox otra(Files::DataDir() + Outbox::kArchivo, {});
  otra.Esperar();
  EXPECT_EQ(otra.EventosPendientes().size(), 20u);
  EXPECT_TRUE(otra.Pendientes().empty());
}

// A server that takes events but fails to store them for now: the event records are tried
// again on their own pause, and the records of the four kinds made behind them go out meanwhile.
TEST_F(EventosTest, FailingEventPostsDoNotHoldTheOtherRecordsBack) {
  RecordingPeer peer;
  peer.Reply(std::string(research::kCapabilitiesPath), "{\"status\":\"ok\",\"records\":[\"eventos\"]}");
  peer.SetAnswer(std::string(research::kEventsPath), {500, "{\"status\":\"error\"}"});
  Research::SetBaseUrl(peer.Url());
  engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
  engine->LoadSceneNow("boot");
  Frames();
  Outbox& buzon = P()->Buzon();
  const std::string evento = buzon.Agregar(Outbox::Tipo::evento, {{std::string(research::kEventField), "Orden=1"}});
  ASSERT_TRUE(Until([&] { return buzon.EventosDelServidor() == Outbox::Eventos::aceptados; }));
  ASSERT_TRUE(Until([&] { return buzon.EventosPendientes().at(0)->intentos >= 1; }));
  buzon.Agregar(Outbox::Tipo::partida, {{"Dispositivo", "x"}});
  buzon.Agregar(Outbox::Tipo::estadistica, {{"Nivel", "3"}});
  ASSERT_TRUE(Until([&] { return buzon.Pendientes().empty(); }));
  ASSERT_EQ(buzon.EventosPendientes().size(), 1u);
  EXPECT_EQ(buzon.EventosPendientes()[0]->id, evento);
  std::vector<std::string> paths;
  for (const auto& r : peer.Requests())
    if (r.method == "POST") paths.push_back(r.path);
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths.front(), research::kEventsPath);
  EXPECT_NE(std::find(paths.begin(), paths.end(), std::string(research::kLevelPath)), paths.end());
  // Once the server stores events again, the record goes, with the key it had.
  peer.SetAnswer(std::string(research::kEventsPath), {200, "{\"status\":\"ok\"}"});
  ASSERT_TRUE(Until([&] { return buzon.EventosPendientes().empty(); }));
  EXPECT_EQ(peer.Requests().back().key, evento);
}

// Times are local with their offset from UTC, which changes with summer time.
TEST(EventosHora, LocalTimeCarriesItsOffsetAndMilliseconds) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Madrid")) GTEST_SKIP() << "no time zone data (tzdata)";
  const char* antes = std::getenv("TZ");
  const std::string guardada = antes ? antes : "";
  setenv("TZ", "Europe/Madrid", 1);
  tzset();
  struct Case {
    int64_t micros;
    const char* hora;
    const char* zona;
  };
  for (const Case& c : {Case{1'767'000'000'123'456LL, "2025-12-29T10:20:00.123", "+01:00"},
                        Case{1'751'000'000'000'999LL, "2025-06-27T06:53:20.000", "+02:00"},
                        Case{-1LL, "1970-01-01T00:59:59.999", "+01:00"}}) {
    EXPECT_EQ(Eventos::Hora(c.micros), c.hora);
    EXPECT_EQ(Eventos::Zona(c.micros), c.zona);
  }
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(Eventos::Zona(1'767'000'000'000'000LL), "-03:30");
  if (antes) setenv("TZ", guardada.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// Try again in the level: a new attempt of the same level, counted on from the last one.
TEST_F(EventosTest, TryAgainStartsTheNextAttemptOfTheLevel) {
  RecordingPeer peer;
  peer.Reply(std::string(research::kCapabilitiesPath), "{\"records\":[\"eventos\"]}");
  Research::SetBaseUrl(peer.Url());
  Random::Seed(3);
  GameSettings::Get().players = 1;
  GameSettings::Get().directScene = true;
  engine->LoadSceneNow(EscenaDelNivel(2));
  Frames(2);
  Eventos::OtraVez();
  Eventos::OtraVez();
  Eventos::NivelAbandonado();
  ASSERT_TRUE(Until([&] { return P()->Buzon().EventosPendientes().empty() && Http::Get().InFlight() == 0; }));
  // Event records may reach the server in any order: the session's order number puts them back.
  std::map<int, std::pair<std::string, std::string>> porOrden;  // type, attempt
  for (const auto& r : peer.Requests()) {
    if (r.path != research::kEventsPath) continue;
    for (const auto& [name, value] : r.form) {
      FormFields e = ParseForm(value);
      std::map<std::string, std::string> m(e.begin(), e.end());
      if (m["Nivel"] == "2") porOrden[std::stoi(m["Orden"])] = {m["Tipo"], m["Intento"]};
    }
  }
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& [orden, e] : porOrden) seen.push_back(e);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Project.Open", "1"}, {"X-Level.TryAgain", "2"}, {"X-Level.TryAgain", "3"}, {"Project.Close", "3"}};
  EXPECT_EQ(seen, expected);
}

// How a run ended, as the stream says it: the goal, a red ant, a program that ran out, or one
// whose last step met a fence.
class EventosCarreraTest : public antboard::AntFixture {};

TEST_F(EventosCarreraTest, EveryRunEndsWithItsOutcomeAndReason) {
  ClosedPort closed;  // no server: the events wait in the outbox, where the test reads them
  Research::SetBaseUrl(closed.Url());
  p->SetGuardoABaseDeDatos(true);
  struct Case {
    const char* what;
    std::map<int, TipoDeObjeto> objetos;
    std::vector<TipoDePieza> codigo;
    const char* resultado;
    const char* motivo;
  };
  const std::vector<Case> cases{
      {"goal", {{1, TipoDeObjeto::leaf}, {2, TipoDeObjeto::leaves}}, {TipoDePieza::derecha, TipoDePieza::derecha}, "won", "goal"},
      {"red ant", {{1, TipoDeObjeto::redAnt}}, {TipoDePieza::derecha}, "lost", "red ant"},
      {"ran out", {}, {TipoDePieza::abajo}, "lost", "ran out"},
      {"fence", {}, {TipoDePieza::abajo, TipoDePieza::izquierda}, "lost", "fence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    antboard::Board t;
    t.objects = c.objetos;
    t.codeSlots = c.codigo;
    RunBoard(t);
    std::map<std::string, std::string> fin;
    int pasos = 0;
    for (const Outbox::Registro* r : p->Buzon().EventosPendientes())
      for (const auto& [name, value] : r->form) {
        FormFields e = ParseForm(value);
        std::map<std::string, std::string> m(e.begin(), e.end());
        if (m["Tipo"] == "Run.Program") pasos = 0;
        if (m["Tipo"] == "X-Run.Step") ++pasos;
        if (m["Tipo"] == "X-Run.End") fin = m;
      }
    EXPECT_EQ(fin["Resultado"], c.resultado);
    EXPECT_EQ(fin["Motivo"], c.motivo);
    EXPECT_EQ(fin["Paso"], std::to_string(pasos));
    EXPECT_EQ(fin["Detalle"], Parametros::PasarListToString(WalkedPath()));
  }
}

}  // namespace

// A server away for a while, then back: the question about events, put off further at each
// failure, is asked again as soon as a record gets through, so the events follow the records
// instead of waiting out the longest pause.
TEST_F(EventosTest, EventsFollowTheRecordsAsSoonAsTheServerIsBack) {
  RecordingPeer peer;
  std::atomic<bool> away{true};
  peer.Respond([&](const RecordingPeer::Request& r) -> RecordingPeer::Answer {
    if (away) return {503, "{\"status\":\"away\"}"};
    if (r.path == research::kCapabilitiesPath) return {200, "{\"records\":[\"eventos\"]}"};
    return {200, "{\"Ok\":true,\"Id\":7}"};
  });
  Research::SetBaseUrl(peer.Url());
  engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
  engine->LoadSceneNow("boot");
  Frames();
  // Game time passes only while no request is in flight, so every answer counts at its moment.
  auto seconds = [&](int s) {
    for (int i = 0; i < s * 60; ++i) {
      Until([] { return Http::Get().InFlight() == 0; });
      Frames();
    }
  };
  Outbox& buzon = P()->Buzon();
  // Events wait from the start: four minutes away grow the question's pause past a minute. The
  // level record comes late, so its own pause is still short when the server is back.
  buzon.Agregar(Outbox::Tipo::evento, {{std::string(research::kEventField), "Orden=1"}});
  seconds(230);
  buzon.Agregar(Outbox::Tipo::estadistica, {{"Nivel", "3"}});
  seconds(10);
  ASSERT_EQ(buzon.Pendientes().size(), 1u);
  away = false;
  for (int s = 0; s < 30 && !buzon.Pendientes().empty(); ++s) seconds(1);
  ASSERT_TRUE(buzon.Pendientes().empty());
  seconds(3);
  EXPECT_EQ(buzon.EventosDelServidor(), Outbox::Eventos::aceptados);
  EXPECT_TRUE(buzon.EventosPendientes().empty()) << "the events still wait for the question's pause";
}
