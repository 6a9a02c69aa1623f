// A whole session across a change of the device's clock: a new child registers at the login,
// fails level 3 twice and passes it at the third attempt, while the local time goes back in the
// middle of the second attempt (the clock set back 3 h, or the change to winter time). What
// the research server stored is read back record by record, and the teacher's page and the
// server README's attempts query count the attempts in the order they were played.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DashboardData.h"
#include "Handler.h"
#include "HttpServer.h"
#include "SqliteStorage.h"
#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Http.h"
#include "research/Records.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/ProgSnap2Table.h"
#include "support/BoardProgram.h"

namespace {

// The research server as it runs, in this process: its handler and SQLite store on loopback.
class LocalServer {
 public:
  explicit LocalServer(const std::filesystem::path& db)
      : storage_(db.string()), handler_(storage_, {}), http_(handler_, [](std::string_view) {}) {
    port_ = http_.Bind("127.0.0.1", 0);
    thread_ = std::thread([this] { http_.Run(); });
  }
  ~LocalServer() {
    http_.Stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  research::Storage& Storage() { return storage_; }
  // Every stored row of a table, in number order, by column name.
  std::vector<std::map<std::string, std::string>> Rows(const research::RecordLayout& record) {
    const std::vector<std::string> columns = research::Columns(record);
    std::vector<std::map<std::string, std::string>> rows;
    storage_.ForEachRow(record, [&](const std::vector<std::string>& cells) {
      std::map<std::string, std::string> row;
      for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
      rows.push_back(row);
    });
    return rows;
  }

 private:
  research::SqliteStorage storage_;
  research::RequestHandler handler_;
  research::HttpServer http_;
  int port_ = 0;
  std::thread thread_;
};

constexpr double kHoras3 = 3 * 3600 * 1000.0;

struct Case {
  const char* what;
  const char* tz;
  std::int64_t inicio;     // the fake clock's start, micros since the epoch (UTC)
  double saltoMs;          // the date alone moved by this, 3 s into attempt 2
  double pausaMs;          // time that passes after it, before the second run
  const char* fechaAlta;   // local times as the records carry them
  std::vector<std::string> tiempoInicio;
  const char* fechaFinal;
  int tiempo2Segundo;      // the second attempt's phase 2, in ms
  // Each attempt's length as the README's query gives it from the events' times and offsets
  // (none where the clock was set by hand: the events' times moved with it).
  std::vector<std::string> segundos;
};

class ClockChangeTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    if (const char* tz = std::getenv("TZ")) tzAntes_ = tz;
    RegisterScenes(*engine);
    Http::Get().SetTimeouts(5000, 20000);
  }
  void TearDown() override {
    Until([] { return Http::Get().InFlight() == 0; });
    Http::Get().SetTimeouts(0, 0);
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
    if (tzAntes_) setenv("TZ", tzAntes_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  Parametros* P() { return Parametros::parametros; }
  void DragInto(const std::string& block, const std::string& slot) {
    SceneObject* b = O(block);
    SceneObject* s = O(slot);
    if (b && s) DragObjectTo(b, s->WorldPosition());
  }
  // Presses the run flag and lets the ant go until its run has ended.
  bool Run() {
    Settle();
    TapName("botonFinFase2");
    bool ended = Until([] { return ControladorAnt::current && ControladorAnt::current->fin && !ControladorAnt::current->enJuego; });
    Settle();
    return ended;
  }

  std::optional<std::string> tzAntes_;
};

TEST_F(ClockChangeTest, LengthsFollowTheSteadyTimeAndAttemptsCountInTheOrderPlayed) {
  const std::vector<Case> casos{
      {"the clock set back 3 h", "UTC", 1'772'445'600'000'000LL /* 2026-03-02 10:00:00 UTC */, -kHoras3, 0,
       "2026-03-02 10:00:00", {"2026-03-02 10:00:00", "2026-03-02 10:00:09", "2026-03-02 07:00:15"},
       "2026-03-02 07:00:21", 4500, {}},
      {"the change to winter time", "CET-1CEST,M3.5.0,M10.5.0/3",
       1'792'888'800'000'000LL /* 2026-10-25 00:40:00 UTC, 02:40 summer time */, 0, 25 * 60 * 1000.0,
       "2026-10-25 02:40:00", {"2026-10-25 02:40:00", "2026-10-25 02:40:09", "2026-10-25 02:05:15"},
       "2026-10-25 02:05:21", 1'504'500, {"7.25", "1504.5", "6.0"}},
  };
  for (const Case& c : casos) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    setenv("TZ", c.tz, 1);
    tzset();
    Clock::UseFake(DateTime{c.inicio});
    LocalServer server(dataDir / "research.db");
    Research::SetBaseUrl(server.Url());

    // A new child at the login: nickname, one tap on plus, girl, the arrow on; her mood; her cloud.
    engine->LoadSceneNow("escena_start");
    Frames(2);
    TapName("boton_play");
    ASSERT_TRUE(Scene("escena_login"));
    Enter("nombre", "Fay");
    TapName("btn_plus");
    TapName("ninya");
    TapName("btn_next");
    Frames(5);
    TapName("caritas2_5");
    Frames(5);
    TapName("nube_0");
    ASSERT_TRUE(Scene("escena_tutorial"));
    TapName("boton_play");
    ASSERT_TRUE(Scene("escena_menu"));
    // Her registration is answered before she plays, so her events carry her number.
    ASSERT_TRUE(Until([&] { return P()->Buzon().Pendientes().empty() && Http::Get().InFlight() == 0; }));
    TapName("boton_nivel3");
    ASSERT_TRUE(Scene(EscenaDelNivel(3)));

    // Attempt 1: 7.25 s of thought, then an empty program, which fails at once.
    Clock::AdvanceFake(7250);
    ASSERT_TRUE(Run());
    ASSERT_FALSE(Juego::juego->player2win);
    Clock::AdvanceFake(2000);
    TapName("botonOtraVez");
    Frames(2);
    // Attempt 2: the local time goes back while the child thinks; the run fails again.
    Clock::AdvanceFake(3000);
    Clock::JumpFake(c.saltoMs);
    Clock::AdvanceFake(c.pausaMs);
    Clock::AdvanceFake(1500);
    ASSERT_TRUE(Run());
    ASSERT_FALSE(Juego::juego->player2win);
    Clock::AdvanceFake(2000);
    TapName("botonOtraVez");
    Frames(2);
    // Attempt 3: a winning program, and the ant reaches the heap.
    const NivelLayout& L = *BuscarNivel(3);
    std::optional<Programa> programa = BoardProgram(*engine, L);
    ASSERT_TRUE(programa.has_value());
    for (size_t i = 0; i < programa->flechas.size(); ++i)
      if (programa->flechas[i] != TipoDePieza::empty)
        DragInto(std::string("flecha_") + Nombre(programa->flechas[i]), "casilla_codigo_" + std::to_string(i));
    for (size_t i = 0; i < programa->numeros.size(); ++i)
      if (programa->numeros[i] > 0)
        DragInto("numero_" + std::to_string(programa->numeros[i]), "casilla_numero_" + std::to_string(i));
    Clock::AdvanceFake(6000);
    ASSERT_TRUE(Run());
    ASSERT_TRUE(Juego::juego->player2win) << P()->investigacion.vectorPropuesto;
    TapName("botonReset");
    ASSERT_TRUE(Scene("escena_menu"));
    ASSERT_TRUE(Until([&] { return P()->Buzon().Pendientes().empty() && Http::Get().InFlight() == 0; }));

    // Record by record, what the server stored.
    const auto usuarios = server.Rows(research::PlayerRecord());
    ASSERT_EQ(usuarios.size(), 1u);
    EXPECT_EQ(usuarios[0].at("Nombre"), "Fay");
    EXPECT_EQ(usuarios[0].at("Genero"), "1");
    EXPECT_EQ(usuarios[0].at("FechaAlta"), c.fechaAlta);
    const std::string nina = usuarios[0].at("Id");

    const auto partidas = server.Rows(research::MatchRecord());
    ASSERT_EQ(partidas.size(), 1u);
    EXPECT_EQ(partidas[0].at("IdUsuario2"), nina);
    EXPECT_EQ(partidas[0].at("FechaHora"), c.fechaAlta);
    const std::string partida = partidas[0].at("Id");

    const auto niveles = server.Rows(research::LevelRecord());
    ASSERT_EQ(niveles.size(), 3u);
    const std::vector<std::string> tiempo2{"7250", std::to_string(c.tiempo2Segundo), "6000"};
    const std::vector<std::string> ganador{"1", "1", "2"};
    for (size_t i = 0; i < niveles.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i + 1));
      EXPECT_EQ(niveles[i].at("IdPartida"), partida);
      EXPECT_EQ(niveles[i].at("Nivel"), "3");
      EXPECT_EQ(niveles[i].at("TiempoInicio"), c.tiempoInicio[i]);
      EXPECT_EQ(niveles[i].at("Tiempo1"), "0") << "the one-player board is placed at once";
      EXPECT_EQ(niveles[i].at("Tiempo2"), tiempo2[i]);
      EXPECT_EQ(niveles[i].at("Ganador"), ganador[i]);
    }

    const auto finales = server.Rows(research::MatchFinalRecord());
    ASSERT_EQ(finales.size(), 1u);
    EXPECT_EQ(finales[0].at("Id"), partida);
    EXPECT_EQ(finales[0].at("IdUsuario2"), nina);
    EXPECT_EQ(finales[0].at("FechaHora"), c.fechaFinal);

    // The teacher's page: the child passed level 3 at her third attempt.
    const research::DashboardData d = research::ComputeDashboard(server.Storage(), {});
    ASSERT_EQ(d.children.size(), 1u);
    EXPECT_EQ(std::to_string(d.children[0].id), nina);
    const research::ChildLevel& nivel3 = d.children[0].levels.at(3);
    EXPECT_EQ(nivel3.attemptsToFirstPass, 3);
    EXPECT_EQ(nivel3.runs.attempts, 3);
    EXPECT_EQ(nivel3.runs.phase2Ms, 7250 + c.tiempo2Segundo + 6000);

    // The server README's question, "how many attempts did she need on level 3, and how long
    // did each take?", asked of the ProgSnap2 export: three rows in the order played.
    const std::filesystem::path out = dataDir / "progsnap2";
    research::ExportProgSnap2(server.Storage(), out);
    const auto intentos = progsnap2::Attempts(progsnap2::ReadCsv(out / "MainTable.csv"), nina);
    ASSERT_EQ(intentos.size(), 3u);
    const std::vector<std::string> resultados{"lost", "lost", "won"};
    for (size_t i = 0; i < intentos.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i + 1));
      EXPECT_EQ(intentos[i][1], std::to_string(i + 1));
      EXPECT_EQ(intentos[i][4], resultados[i]);
      if (!c.segundos.empty()) {
        EXPECT_EQ(intentos[i][3], c.segundos[i]);
      }
    }
  }
}

}  // namespace
