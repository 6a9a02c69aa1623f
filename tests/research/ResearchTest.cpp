// The research records and the player lookup against a real HTTP peer on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/RecordingPeer.h"

#include "platform/Http.h"
#include "research/BaseDatos.h"
#include "research/Records.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {

using Lines = std::vector<std::string>;


// Returns the value of the first pair with this name, so a repeated field shows its first value
// only. An absent name gives a readable marker, which makes a comparison fail with a clear text
// instead of ending the test.
std::string Field(const FormFields& form, const std::string& name) {
  for (auto& [n, v] : form)
    if (n == name) return v;
  return "<missing>";
}


using Request = RecordingPeer::Request;
using Reply = RecordingPeer::Answer;

// Fixture that plays the game against a peer on loopback. Each test starts with its own peer and a
// freshly loaded "boot" scene; the HTTP client and the BaseDatos callback are shared by the whole
// process, so TearDown has to put them back.
class ResearchTest : public Headless {
 protected:
  // The order matters: the peer must exist before its address can be handed to Research, and that
  // address must be set before the scene creates the objects that send records.
  void SetUp() override {
    Headless::SetUp();
    // Writing to a socket whose other end has closed raises SIGPIPE, which ends the process by
    // default. Ignored, the write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    peer_ = std::make_unique<RecordingPeer>();
    base_ = peer_->Url();
    Research::SetBaseUrl(base_ + "/");  // a trailing slash is dropped
    Http::Get().SetTimeouts(5000, 20000);

    // Registered by name because some tests load "boot" again, or restart the game, to check what
    // survives.
    engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
    engine->LoadSceneNow("boot");
    Frames();
    ASSERT_NE(Parametros::parametros, nullptr);
    ASSERT_NE(BaseDatos::bbdd, nullptr);
    // Tests compare the whole log with an exact list, so lines written while the scene started
    // must not be in it.
    Log::Clear();
  }

  // Gates are opened first: a reply still held back would keep its request in flight, and the wait
  // below would run to its limit. Only then does the peer go away.
  void TearDown() override {
    for (Gate& g : gates_) g.Open();
    Until([] { return Http::Get().InFlight() == 0; });
    peer_.reset();
    Http::Get().SetTimeouts(0, 0);
    // The client outlives the test, so a token left here would add its Authorization header to the
    // requests of the next one.
    Http::Get().SetAuthToken("");
    // The callback is static and the tests' lambdas hold references to their local lists, which
    // end with the test.
    BaseDatos::alComprobar = nullptr;
    Headless::TearDown();
  }

  // Every record acknowledged or set aside, every request answered and every task ended.
  void Settle() {
    // An empty outbox is not enough: player lookups never enter it, and a task may still be
    // handling a reply that has already arrived. As ASSERT in a helper returns from the helper
    // alone, a timeout is reported here and the calling test goes on.
    ASSERT_TRUE(Until([this] {
      return Esperando() == 0 && Http::Get().InFlight() == 0 && !Parametros::parametros->HasRunningTasks() &&
             !BaseDatos::bbdd->HasRunningTasks();
    }));
  }
  // Records in the outbox that have not reached the server yet.
  size_t Esperando() {
    // No outbox yet counts as nothing waiting. One that has not finished loading counts as 1,
    // though its real size is unknown, so that Settle does not return before the records of an
    // earlier run have been read.
    Outbox* o = P()->OutboxSiHay();
    return !o ? 0 : !o->Cargado() ? 1 : o->Pendientes().size();
  }
  void WaitForRequests(size_t n) {
    // At least n, not exactly n: more requests may arrive between two looks. Tests that need an
    // exact number check it afterwards.
    ASSERT_TRUE(Until([&] { return Received().size() >= n; }));
  }

  void SetReply(const std::string& path, Reply r) { peer_->SetAnswer(path, r); }
  void SetResponder(std::function<Reply(const Request&)> f) { peer_->Respond(std::move(f)); }
  std::vector<Request> Received() { return peer_->Requests(); }
  void ClearReceived() { peer_->Clear(); }
  // The gate stays owned by the fixture; replies carry just the pointer. Tests open it themselves
  // to let the reply go, and TearDown opens those left shut.
  Gate* NewGate() { return &gates_.emplace_back(); }

  // Reads the static at every call rather than keeping a pointer, because Restart and scene loads
  // may change which instance it names.
  Parametros* P() { return Parametros::parametros; }
  BaseDatos* B() { return BaseDatos::bbdd; }

  // A registered roster of three children; slot 2 not yet registered.
  void Roster() {
    // Names and ids run in parallel by slot, and an id of 0 means no number yet: Ana has 11 and
    // Mar 88, while Leo (slot 1) and Lucía (slot 2) have none. Choosing slot 1 or 2 therefore
    // makes a registration, and choosing 0 or 3 does not.
    P()->roster.numeroDeUsuariosMasivos = 4;
    P()->roster.hayUsuarios = true;
    P()->roster.vectorNamesMasivo = {"Ana", "Leo", "Lucía", "Mar", "Me", "Me"};
    P()->roster.vectorIdsMasivo = {11, 0, 0, 88, 0, 0};
  }

  std::unique_ptr<RecordingPeer> peer_;
  std::string base_;
  // A deque, because adding at its end leaves the existing elements where they are. Replies hold
  // pointers to these gates, which a growing vector would break.
  std::deque<Gate> gates_;
};

// ---- the forms ----

TEST_F(ResearchTest, EachRecordPostsItsFieldsInOrderToItsPath) {
  Parametros& p = *P();
  // The ampersand and the equals sign would split the field in two if they were sent unescaped.
  p.investigacion.nombre = "Ana & Leo=1";
  p.investigacion.centro = "Lucía";
  p.investigacion.claseNumero = 3;
  p.investigacion.claseLetra = "B";
  p.investigacion.etapa = 2;
  p.investigacion.edadyears = 5;
  p.investigacion.edadmeses = 7;  // 5 years 7 months: 67 months
  p.investigacion.genero = 1;
  p.investigacion.necesp = 1;
  p.investigacion.usoprog = 0;
  p.investigacion.usodisp = 1;
  p.investigacion.usoplat = 1;
  // The plus is here because form decoding turns a bare one into a space; the comma and the line
  // break must come through unchanged as well.
  p.investigacion.otros = "uno, dos\n+tres";
  p.investigacion.dispositivo = "androidMasivo_Handheld";
  p.investigacion.idNum1 = 1;
  p.investigacion.idNum2 = 57;
  p.partida.intScore1 = 14;
  p.partida.intScore2 = -2;
  p.investigacion.animoPre1 = 1;
  p.investigacion.animoPre2 = 2;
  p.investigacion.animoPos1 = 3;
  p.investigacion.animoPos2 = 4;
  p.partida.partidasWinPlayer1 = 5;
  p.partida.partidasWinPlayer2 = 6;
  p.investigacion.idPartida = 12;
  p.partida.nivel = 4;
  p.partida.pasosPropuestos = 7;
  p.partida.pasosDados = 5;
  p.partida.pasosOptimo = 0;
  p.partida.vectorPosicionesInts = {0, 1, 0, 4};
  p.investigacion.vectorPropuesto = "[1,3,3]";
  p.partida.vectorEjecutadoInts = {1, 2, 6};
  p.partida.ganador = 2;
  // Read once and used for every expectation: FechaHora is compared with its text and
  // tiempoInicioPartida with the value itself, so the test relies on the game clock still reading
  // t0 when the records are saved.
  const DateTime t0 = Clock::Now();
  // Nine seconds before t0, so TiempoInicio cannot be mistaken for FechaHora. The phase times do
  // not come from this date but from the steady marks below.
  p.partida.tiempoInicioSubpartida = DateTime{t0.micros - 9'000'000};
  p.partida.marcaInicioSubpartida = SteadyTime{1'000'000};
  p.partida.marcaFinFase1 = SteadyTime{2'500'500};  // 1500.5 ms: to the even 1500
  p.partida.marcaFinFase2 = SteadyTime{5'001'500};  // 2501.0 ms
  ASSERT_TRUE(Http::Get().SetAuthToken("dev-token"));
  // Replies that leave every value as it was, so every record sees the same values.
  for (const char* path : {"/api/usuario", "/api/partida/12", "/api/estadistica"}) SetReply(path, {200, "stored"});
  // The match gets number 12, the one idPartida already holds. Starting a match clears that number
  // until the reply comes, so without this answer the two cases after it would not go out with 12.
  SetReply("/api/partida", {200, "{\"Ok\":true,\"Id\":12,\"x\":0}"});

  const std::string now = t0.Format();
  const std::vector<std::pair<std::string, std::string>> match = {
      {"Dispositivo", "androidMasivo_Handheld"}, {"FechaHora", now}, {"IdUsuario1", "1"}, {"IdUsuario2", "57"},
      {"Puntuacion1", "14"}, {"Puntuacion2", "-2"}, {"AnimoPre1", "1"}, {"AnimoPre2", "2"}, {"AnimoPos1", "3"},
      {"AnimoPos2", "4"}, {"Ganadas1", "5"}, {"Ganadas2", "6"}};
  // The closing record has the same fields as the opening one with the match number in front;
  // building it from the same list keeps the two expectations in step.
  FormFields final = {{"Id", "12"}};
  final.insert(final.end(), match.begin(), match.end());
  struct Case {
    const char* record;
    std::function<void()> save;
    std::string path;
    FormFields form;
  } cases[] = {
      {"new player", [&] { p.SaveUsuario(Parametros::kSinRoster); }, "/api/usuario",
       {{"Publicacion", "androidMasivo"}, {"Nombre", "Ana & Leo=1"}, {"Exp", "51"}, {"FechaAlta", now},
        {"Centro", "Lucía"}, {"ClaseNumero", "3"}, {"ClaseLetra", "B_P"}, {"EdadMeses", "67"}, {"Genero", "1"},
        {"NecEsp", "1"}, {"UsoProg", "0"}, {"UsoDisp", "1"}, {"UsoPlat", "1"}, {"Otros", "uno, dos\n+tres"}}},
      {"match begins", [&] { p.SavePartida("@PartidaData", true); }, "/api/partida", match},
      {"match ends", [&] { p.SavePartida("@PartidaFinalData", false); }, "/api/partida/12", final},
      {"level", [&] { p.SaveSubpartida(); }, "/api/estadistica",
       {{"IdPartida", "12"}, {"Nivel", "4"}, {"TiempoInicio", p.partida.tiempoInicioSubpartida.Format()}, {"Tiempo1", "1500"},
        {"Tiempo2", "2501"}, {"PasosProp", "7"}, {"PasosDados", "5"}, {"PasosOptimo", "0"},
        {"VectorPosiciones", "[0,1,0,4]"}, {"VectorProp", "[1,3,3]"}, {"VectorEjecutado", "[1,2,6]"},
        {"VectorOptimo", "NA"}, {"Ganador", "2"}}},
  };
  // The order of the cases counts: each works on the state the one before left, and "match begins"
  // has to be settled before "match ends" and "level" use its number.
  for (Case& c : cases) {
    SCOPED_TRACE(c.record);
    ClearReceived();
    c.save();
    Settle();
    std::vector<Request> got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, c.path);
    // The form is a list of pairs, so this checks the order of the fields and any extra or
    // repeated one as well as the values.
    EXPECT_EQ(got[0].form, c.form);
    EXPECT_EQ(got[0].authorization, "Bearer dev-token");
    if (c.path == "/api/usuario") {
      EXPECT_EQ(got[0].nombre, "Ana & Leo=1");  // the server's own parser agrees
      // The raw body is checked too, since a decoded form cannot show how it was escaped: a space
      // is %20 and not a plus. The final ampersand proves that the value ends there.
      EXPECT_NE(got[0].body.find("Nombre=Ana%20%26%20Leo%3D1&"), std::string::npos) << got[0].body;
      // The í is the two bytes C3 AD in UTF-8, and each is escaped on its own.
      EXPECT_NE(got[0].body.find("Centro=Luc%C3%ADa&"), std::string::npos) << got[0].body;
    }
  }
  EXPECT_EQ(p.investigacion.tiempoInicioPartida, t0);
}

TEST_F(ResearchTest, ANameWithControlCharactersIsSentCleanAndKeptAsItWas) {
  Roster();
  P()->roster.vectorNamesMasivo[2] = "Lucía\r";  // as a .NET file may hold it
  // Slot 2 has id 0, so choosing it sends a registration with the name taken from the roster. Only
  // the copy that is sent loses the carriage return.
  P()->ActualizarGuardarUsuarioActual(2);
  Settle();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].nombre, "Lucía");
  EXPECT_EQ(P()->roster.vectorNamesMasivo[2], "Lucía\r");
}

TEST_F(ResearchTest, ALongNameIsSentCutAtACharacterBoundaryAsTheServerWouldCutIt) {
  std::string largo;
  for (int i = 0; i < 150; ++i) largo += "ñ";  // 300 bytes, two to a letter
  // The name is now 301 bytes. The bound of 200 falls after exactly 100 two-byte letters, so the
  // final x is never reached and the expected text can be built from the name without it.
  P()->investigacion.nombre = largo + "x";
  Log::Clear();
  P()->SaveUsuario(Parametros::kSinRoster);
  Settle();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].nombre, research::FitText(largo, research::kTextMaxBytes));
  EXPECT_EQ(Received()[0].nombre.size(), research::kTextMaxBytes);
  EXPECT_TRUE(Logged("Nombre is longer than 200 bytes: sent cut to its bound"));
}

TEST_F(ResearchTest, AFinalRecordBeforeAnyMatchReplyGoesToNumberZero) {
  // No match has been answered yet, so the number is 0 and it appears both in the path and in the
  // Id field.
  SetReply("/api/partida/0", {200, "ok"});
  Log::Clear();
  P()->SavePartida("@PartidaFinalData", false);
  Settle();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].path, "/api/partida/0");
  EXPECT_EQ(Field(Received()[0].form, "Id"), "0");
  // One line only: unlike the other records, this one neither logs its reply nor looks for a
  // number in it.
  EXPECT_EQ(Log::Lines(), Lines{"Form upload complete (partida final)!"});
}

// The phases are measured on the steady clock: the dates of the level, here set back 3 h in
// the middle of it as a device's clock may be, play no part.
TEST_F(ResearchTest, PhaseTimesAreUnsignedRoundedHalfToEvenAndClamped) {
  // With records off the level's figures are still worked out but nothing is sent, so the log can
  // hold only the lines about values out of range.
  P()->SetGuardoABaseDeDatos(false);
  const int64_t t = 5'000'000'000LL;
  const DateTime d = Clock::Now();
  P()->partida.tiempoInicioSubpartida = d;
  // Three hours before the start of the level, with the second phase ending 10 s later. Taken from
  // these dates, the phases would be 10800000 and 10000 ms, which no case below expects.
  P()->partida.tiempoFinFase1 = DateTime{d.micros - 10'800'000'000LL};
  P()->partida.tiempoFinFase2 = DateTime{d.micros - 10'790'000'000LL};
  const int64_t kDay = 86'400'000'000LL;
  // Each time is the distance between two marks in either direction, rounded to milliseconds. In
  // "plain", 1234.4 gives 1234 and 2000.6 - 1234.4 = 766.2 gives 766. In the halves case 2.5 goes
  // down to 2 and 3.5 up to 4. Thirty days are 2592000000 ms, more than an int32_t holds, so the
  // largest value is stored and a line logged.
  struct Case {
    const char* what;
    int64_t inicio, fin1, fin2;  // micros from t
    int32_t tiempo1, tiempo2;
    Lines log;
  } cases[] = {
      {"plain", 0, 1'234'400, 2'000'600, 1234, 766, {}},
      {"halves go to even", 0, 2'500, 6'000, 2, 4, {}},
      {"reverse order", 5'000'000, 3'000'000, 0, 2000, 3000, {}},
      {"equal", 10, 10, 10, 0, 0, {}},
      {"longer than the 32-bit range", 0, 30 * kDay, 30 * kDay + 1'000, 2147483647, 1,
       {"tiempo1 is beyond the 32-bit range, stored as 2147483647 ms"}},
      // 2147483647 ms fits; 2147483647.5 ms goes to the even 2147483648, one too many.
      {"at the edge", 0, 2'147'483'647'000LL, 2'147'483'647'000LL + 2'147'483'647'500LL, 2147483647, 2147483647,
       {"tiempo2 is beyond the 32-bit range, stored as 2147483647 ms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log::Clear();
    P()->partida.marcaInicioSubpartida = SteadyTime{t + c.inicio};
    P()->partida.marcaFinFase1 = SteadyTime{t + c.fin1};
    P()->partida.marcaFinFase2 = SteadyTime{t + c.fin2};
    // The figures are ready when the call returns, so they are checked without letting a frame
    // pass.
    P()->SaveSubpartida();
    EXPECT_EQ(P()->investigacion.tiempo1, c.tiempo1);
    EXPECT_EQ(P()->investigacion.tiempo2, c.tiempo2);
    EXPECT_EQ(Log::Lines(), c.log);
  }
}

TEST_F(ResearchTest, NothingIsSentWhenRecordsAreOff) {
  P()->SetGuardoABaseDeDatos(false);
  // A recognisable date: with records off, saving a match must leave it alone.
  const DateTime before{12345};
  P()->investigacion.tiempoInicioPartida = before;
  P()->partida.vectorPosicionesInts = {0, 2};
  P()->partida.vectorEjecutadoInts = {4};
  // 8000 microseconds after the start mark, hence the 8 ms expected below.
  P()->partida.marcaFinFase1 = SteadyTime{P()->partida.marcaInicioSubpartida.micros + 8'000};
  P()->SaveUsuario(Parametros::kSinRoster);
  P()->SavePartida("@PartidaData", true);
  P()->SavePartida("@PartidaFinalData", false);
  P()->SaveSubpartida();
  // Checked at once to show that no request was started; the frames that follow give anything put
  // off until later its chance to appear.
  EXPECT_EQ(Http::Get().InFlight(), 0u);
  Frames(3);
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(Log::Lines().empty());
  EXPECT_EQ(P()->investigacion.tiempoInicioPartida, before);
  EXPECT_EQ(P()->investigacion.tiempo1, 8);  // the level figures are still worked out
  EXPECT_EQ(P()->investigacion.vectorPosiciones, "[0,2]");
  EXPECT_EQ(P()->investigacion.vectorEjecutado, "[4]");
}

// ---- the replies ----

// How each record logs and stores a successful reply.
struct Record {
  const char* name;
  std::string path;
  std::function<void(Parametros&)> save;
  // Reads the number that this record's reply should fill, so one loop can check three different
  // fields.
  std::function<int32_t(const Parametros&)> stored;
  Lines head;           // lines before the reply is read
  bool logsPiece;       // writes the second piece before reading it
  bool keepsItems;      // the pieces replace `items`
};

// The closing record of a match is not in the table, because no number is read from its reply.
std::vector<Record> Records() {
  return {
      {"new player", "/api/usuario", [](Parametros& p) { p.SaveUsuario(Parametros::kSinRoster); },
       [](const Parametros& p) { return p.investigacion.idNum2; }, {"Form upload complete!"}, false, false},
      {"match begins", "/api/partida", [](Parametros& p) { p.SavePartida("@PartidaData", true); },
       [](const Parametros& p) { return p.investigacion.idPartida; },
       {"Form upload complete!, se ha guardado una partida nueva en BBDD"}, true, true},
      {"level", "/api/estadistica", [](Parametros& p) { p.SaveSubpartida(); },
       [](const Parametros& p) { return p.investigacion.idSubpartida; }, {"Form upload complete! (subpartida)"}, true, true},
  };
}

TEST_F(ResearchTest, RepliesAreReadFromTheIdOfTheSecondPiece) {
  // Neither 0 nor a number used in the replies, so a value that was kept can be told from one that
  // was overwritten with 0.
  constexpr int32_t kBefore = 99;
  // The body is split at its commas and the number is looked for in the second piece. There are
  // two kinds of failure: with no usable second piece the old number stays, but a value that is
  // found and is not a 32-bit integer stores 0. That is why "57}" and 2147483648, one above the
  // largest int32_t, both end as 0.
  struct Case {
    const char* what;
    std::string body;
    std::optional<int32_t> stored;  // nothing: the number keeps its value
    Lines pieces;
    Lines valueLog;  // the value as found, then without quotes
  } cases[] = {
      {"unquoted", "{\"Ok\":true,\"Id\":57,\"Nombre\":\"Ana\"}", 57, {"{\"Ok\":true", "\"Id\":57", "\"Nombre\":\"Ana\"}"},
       {"57", "57"}},
      {"quoted", "{\"Ok\":true,\"Id\":\"57\",\"x\":1}", 57, {"{\"Ok\":true", "\"Id\":\"57\"", "\"x\":1}"},
       {"\"57\"", "57"}},
      {"closing brace", "{\"Ok\":true,\"Id\":57}", 0, {"{\"Ok\":true", "\"Id\":57}"}, {"57}", "57}"}},
      {"no comma", "{\"Id\":57}", std::nullopt, {"{\"Id\":57}"}, {}},
      {"empty body", "", std::nullopt, {""}, {}},
      {"second piece too short", "{\"Ok\":true,Id", std::nullopt, {"{\"Ok\":true", "Id"}, {}},
      {"second piece empty", "a,,57", std::nullopt, {"a", "", "57"}, {}},
      {"second piece ends at the name", "a,\"Id\"", std::nullopt, {"a", "\"Id\""}, {}},
      {"nothing after the colon", "a,\"Id\":", 0, {"a", "\"Id\":"}, {"", ""}},
      {"name absent", "a,xyz-31", -31, {"a", "xyz-31"}, {"-31", "-31"}},
      {"not a number", "a,\"Id\":\"abc\"", 0, {"a", "\"Id\":\"abc\""}, {"\"abc\"", "abc"}},
      {"too large", "a,\"Id\":2147483648", 0, {"a", "\"Id\":2147483648"}, {"2147483648", "2147483648"}},
  };
  for (const Record& rec : Records()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rec.name) + ": " + c.what);
      // All three are set on every round, so a reply stored in the wrong field would show up
      // against the next expectation.
      P()->investigacion.idNum2 = P()->investigacion.idPartida = P()->investigacion.idSubpartida = kBefore;
      SetReply(rec.path, {200, c.body});
      Log::Clear();
      rec.save(*P());
      Settle();
      // A new match forgets the number of the one before, whatever its reply.
      const int32_t unchanged = rec.path == "/api/partida" ? 0 : kBefore;
      EXPECT_EQ(rec.stored(*P()), c.stored.value_or(unchanged));
      Lines expected = rec.head;
      expected.push_back(c.body);
      if (rec.keepsItems) expected.push_back(c.body);  // the reply text, then the decoded body
      // A one-piece reply has no second piece to log, and nothing more is written for it.
      if (rec.logsPiece && c.pieces.size() >= 2) expected.push_back(c.pieces[1]);
      // A value that was found is logged twice, as it stood and without its quotes; the list is
      // empty when there was none.
      expected.insert(expected.end(), c.valueLog.begin(), c.valueLog.end());
      EXPECT_EQ(Log::Lines(), expected);
      if (rec.keepsItems) {
        EXPECT_EQ(P()->investigacion.GetItems(), c.pieces);
      }
      EXPECT_EQ(P()->investigacion.newIdNum, 0);
    }
  }
}

TEST_F(ResearchTest, AReplyThatIsNotUtf8IsLoggedWithReplacements) {
  // The byte FF can never occur in UTF-8, and C3 begins a two-byte character that is cut off by
  // the end. The 13 is the length in bytes. Both bad bytes lie outside the second piece, so the
  // number 7 is still read.
  SetReply("/api/partida", {200, std::string("a\xff,\"Id\":\"7\",\xc3", 13)});
  P()->SavePartida("@PartidaData", true);
  Settle();
  EXPECT_EQ(P()->investigacion.idPartida, 7);
  EXPECT_EQ(Log::Lines()[1], "a\xEF\xBF\xBD,\"Id\":\"7\",\xEF\xBF\xBD");
  // E2 82 is the start of a three-byte character and becomes one replacement. ED A0 80 would
  // encode a surrogate: A0 may not follow ED, so none of the three bytes belongs to a character
  // and each is replaced by itself. Valid characters of two, three and four bytes pass unchanged.
  EXPECT_EQ(BaseDatos::TextoUtf8("ok ñ€😀 \xe2\x82 \xed\xa0\x80"), "ok ñ€😀 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(ResearchTest, FailuresLogTheDescriptionAndTheRecordsMessage) {
  ClosedPort closed;
  struct Case {
    const char* record;
    std::string path;
    std::function<void(Parametros&)> save;
    int status;  // 0: nobody listens
    std::string description, message;
    bool keptToRetry;  // a server error is tried again; a refusal is set aside
  } cases[] = {
      {"new player", "/api/usuario", [](Parametros& p) { p.SaveUsuario(Parametros::kSinRoster); }, 409,
       "HTTP/1.1 409 Conflict", "Data could not be uploaded, try another user name", false},
      {"match begins", "/api/partida", [](Parametros& p) { p.SavePartida("@PartidaData", true); }, 500,
       "HTTP/1.1 500 Internal Server Error", "Data (partida) could not be uploaded", true},
      {"match ends", "/api/partida/5", [](Parametros& p) { p.SavePartida("@PartidaFinalData", false); }, 404,
       "HTTP/1.1 404 Not Found", "Data could not be uploaded", false},
      {"level", "/api/estadistica", [](Parametros& p) { p.SaveSubpartida(); }, 503,
       "HTTP/1.1 503 Service Unavailable", "Data (subpartida) could not be uploaded", true},
  };
  const std::string offline = "Data could not be uploaded, is the device connected to the Internet?";
  for (const Case& c : cases) {
    // Each record fails twice: once with an HTTP status from the peer, then with a port nobody
    // listens on, where the status in the table plays no part.
    for (bool network : {false, true}) {
      SCOPED_TRACE(std::string(c.record) + (network ? ", network" : ", http"));
      Research::SetBaseUrl(network ? closed.Url() : base_);
      // A body that would read as a number, had it been a success.
      SetReply(c.path, {c.status, "{\"Ok\":false,\"Id\":31,\"e\":1}"});
      // The numbers are put back on every round. The closing record is expected at /api/partida/5,
      // which needs idPartida to be 5 again and not the number an earlier round's reply gave it.
      P()->investigacion.idNum2 = 7;
      P()->investigacion.idPartida = 5;
      P()->investigacion.idSubpartida = 6;
      P()->investigacion.partidaActual.clear();
      P()->investigacion.ultimoIdRegistrado = 0;
      Log::Clear();
      ClearReceived();
      c.save(*P());
      // Settle cannot be used here: a record kept for another try stays in the outbox for as long
      // as the server fails. Two lines, the description and the message, mark the first failure as
      // handled.
      ASSERT_TRUE(Until([] { return Log::Lines().size() >= 2; }));
      Lines log = Log::Lines();
      // The rest of this text depends on curl and on the address, so only a fixed part is looked
      // for.
      if (network) EXPECT_NE(log[0].find("Couldn't connect"), std::string::npos) << log[0];
      else EXPECT_EQ(log[0], c.description);
      EXPECT_EQ(log[1], network ? offline : c.message);
      EXPECT_EQ(P()->investigacion.idNum2, 7);
      EXPECT_EQ(P()->investigacion.idPartida, c.path == "/api/partida" ? 0 : 5);  // a new match forgets the old number
      EXPECT_EQ(P()->investigacion.idSubpartida, 6);
      EXPECT_EQ(P()->investigacion.ultimoIdRegistrado, 0);
      // A lost connection always leads to another try. With an answer it depends on the status:
      // 500 and 503 are tried again, while 404 and 409 put the record aside.
      bool retried = network || c.keptToRetry;
      ASSERT_TRUE(Until([&] { return Http::Get().InFlight() == 0; }));
      EXPECT_EQ(Esperando(), retried ? 1u : 0u);
      EXPECT_EQ(P()->Buzon().Apartados().size(), retried ? 0u : 1u);
      if (retried) {
        // The server is back: the same record goes out again, with the same key, and is stored.
        Research::SetBaseUrl(base_);
        SetReply(c.path, {200, "{\"Ok\":true,\"Id\":31,\"e\":1}"});
        Settle();
        std::vector<Request> got = Received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().path, c.path);
      }
      // Clearing the set-aside list matters for the next round, which expects to find exactly one
      // record there or none.
      P()->Buzon().Reintentar();  // the refused ones go back in the queue ...
      SetReply(c.path, {200, "{\"Ok\":true,\"Id\":31,\"e\":1}"});
      Settle();  // ... and leave it
    }
  }
}

// ---- records made before earlier replies came ----

TEST_F(ResearchTest, RecordsWaitForTheNumbersTheyNeedAndGoOutInOrder) {
  Roster();
  P()->SetNumeroDeJugadores(1);
  P()->investigacion.idNum2 = 7;     // the previous child's number
  P()->investigacion.idPartida = 3;  // the previous match's number
  // Holds back the registration's reply, so the three records after it are made while the child's
  // number is still unknown.
  Gate* usuario = NewGate();
  SetReply("/api/usuario", {200, "{\"Ok\":true,\"Id\":57,\"x\":0}", usuario});
  SetReply("/api/partida", {200, "{\"Ok\":true,\"Id\":12,\"x\":0}"});
  SetReply("/api/estadistica", {200, "{\"Ok\":true,\"Id\":40,\"x\":0}"});
  SetReply("/api/partida/12", {200, "ok"});

  // A new child plays at once: registration, match and level made before any reply.
  P()->ActualizarGuardarUsuarioActual(2);
  // The previous child's 7 is dropped at once; left in place, it would credit the new child's
  // match to another player.
  EXPECT_EQ(P()->investigacion.idNum2, 0);
  P()->SavePartida("@PartidaData", true);
  P()->SaveSubpartida();
  P()->SavePartida("@PartidaFinalData", false);
  WaitForRequests(1);
  // Several frames give the outbox the chance to send too early; without them a count of one would
  // prove little.
  Frames(5);
  EXPECT_EQ(Received().size(), 1u);  // the others wait for the registration's number
  // A scene load in between: the outbox belongs to the shared state and goes on in the next scene.
  engine->LoadScene("boot");
  Frames(2);
  usuario->Open();
  Settle();

  std::vector<Request> got = Received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].path, "/api/usuario");
  EXPECT_EQ(Field(got[0].form, "Nombre"), "Lucía");
  EXPECT_EQ(got[1].path, "/api/partida");
  // This field had no number when the record was made. It is filled in from the registration's
  // reply, and the match's own reply then supplies the 12 of the level and of the closing path.
  EXPECT_EQ(Field(got[1].form, "IdUsuario2"), "57");
  EXPECT_EQ(got[2].path, "/api/estadistica");
  EXPECT_EQ(Field(got[2].form, "IdPartida"), "12");
  EXPECT_EQ(got[3].path, "/api/partida/12");
  EXPECT_EQ(Field(got[3].form, "Id"), "12");
  EXPECT_EQ(Field(got[3].form, "IdUsuario2"), "57");
  EXPECT_EQ(P()->investigacion.idNum2, 57);
  EXPECT_EQ(P()->roster.vectorIdsMasivo[2], 57);
  EXPECT_EQ(P()->investigacion.idPartida, 12);
  EXPECT_EQ(P()->investigacion.idSubpartida, 40);
}

TEST_F(ResearchTest, EveryLevelAndFinalRecordBelongsToTheMatchItWasPlayedIn) {
  Gate* partidaA = NewGate();
  int partidas = 0;
  SetResponder([&](const Request& r) {
    // The parts of a braced list are evaluated from left to right, so the counter has already been
    // raised when the gate is chosen: the first match gets 12 and the gate, the second 13 and no
    // gate.
    if (r.path == "/api/partida") return Reply{200, "{\"Ok\":true,\"Id\":" + std::to_string(12 + partidas++) + ",\"x\":0}",
                                               partidas == 1 ? partidaA : nullptr};
    return Reply{200, "{\"Ok\":true,\"Id\":40,\"x\":0}"};
  });
  P()->SavePartida("@PartidaData", true);  // match A; its reply is slow
  P()->partida.nivel = 1;
  P()->SaveSubpartida();
  P()->SavePartida("@PartidaFinalData", false);
  // Match B begins while A has no number yet. The records already made for A must stay tied to A
  // and not to whichever match is current when its reply arrives.
  P()->SavePartida("@PartidaData", true);  // match B
  P()->partida.nivel = 2;
  P()->SaveSubpartida();
  P()->SavePartida("@PartidaFinalData", false);
  WaitForRequests(1);
  Frames(5);
  partidaA->Open();
  Settle();
  std::vector<Request> got = Received();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(Field(got[1].form, "IdPartida"), "12");
  EXPECT_EQ(got[2].path, "/api/partida/12");
  EXPECT_EQ(Field(got[4].form, "IdPartida"), "13");
  EXPECT_EQ(got[5].path, "/api/partida/13");
  // Match B is the current one, so its number is the one that remains.
  EXPECT_EQ(P()->investigacion.idPartida, 13);
}

TEST_F(ResearchTest, EveryRecordCarriesAKeyOfItsOwnAndKeepsItWhenSentAgain) {
  int intentos = 0;
  SetResponder([&](const Request&) {
    ++intentos;
    // The match is refused once and then accepted, and the level follows: three requests for two
    // records, with the first two sharing a key.
    return intentos == 1 ? Reply{503, "busy"} : Reply{200, "{\"Ok\":true,\"Id\":12,\"x\":0}"};
  });
  P()->SavePartida("@PartidaData", true);
  P()->SaveSubpartida();
  Settle();
  std::vector<std::string> keys;
  for (const Request& r : Received()) keys.push_back(r.key);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_FALSE(keys[0].empty());
  EXPECT_EQ(keys[0], keys[1]);  // the same record, tried again
  EXPECT_NE(keys[1], keys[2]);
}

TEST_F(ResearchTest, RecordsWaitingWhenTheGameStopsGoOutAtTheNextStart) {
  ClosedPort closed;
  Research::SetBaseUrl(closed.Url());
  Roster();
  P()->SetNumeroDeJugadores(1);
  // The restarted game reads the roster from its file, so it is saved here while Lucía still has
  // no number.
  P()->roster.SaveGamePrefs();
  P()->ActualizarGuardarUsuarioActual(2);
  P()->SavePartida("@PartidaData", true);
  P()->SaveSubpartida();
  ASSERT_TRUE(Until([] { return Log::Lines().size() >= 2; }));  // the first try failed
  // The new run knows only what is on disk, so the journal has to be written before the restart.
  P()->Buzon().Esperar();
  EXPECT_TRUE(Received().empty());

  // A new run of the game on the same data folder, with the server up.
  Research::SetBaseUrl(base_);
  SetResponder([](const Request& r) {
    return Reply{200, r.path == "/api/usuario" ? "{\"Ok\":true,\"Id\":57,\"x\":0}" : "{\"Ok\":true,\"Id\":12,\"x\":0}"};
  });
  Restart([](Engine& e) { build::Singletons(e); });
  Frames();
  Settle();
  std::vector<Request> got = Received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/api/usuario");
  EXPECT_EQ(Field(got[1].form, "IdUsuario2"), "57");
  EXPECT_EQ(Field(got[2].form, "IdPartida"), "12");
  // The child's number reached the roster file as soon as it came.
  EXPECT_EQ(P()->roster.vectorIdsMasivo[2], 57);
  // The file is read back next, so writes still under way must finish first.
  WritesDone();
  EXPECT_TRUE(P()->roster.LoadGamePrefs());
  // The same check as before, but on the values just loaded: the first one showed the number in
  // memory, this one shows it in the file.
  EXPECT_EQ(P()->roster.vectorIdsMasivo[2], 57);
}

// A browser page that is hidden or closed sends what it can: the waiting records that have
// every number they need, each as it would be sent, with its own key; the others wait. When the
// page is shown again the outbox tries at once, whatever pause its failures had reached.
TEST_F(ResearchTest, AHidingPageSendsTheRecordsWhoseNumbersAreKnownAndAShownOneTriesAtOnce) {
  P()->SetNumeroDeJugadores(1);
  SetReply("/api/partida", {200, "{\"Ok\":true,\"Id\":12,\"x\":0}"});
  P()->SavePartida("@PartidaData", true);
  // Match 12 has to be answered before the server turns busy, so that the level below is a record
  // whose number is already known.
  Settle();
  // The server is busy from here: every try fails and the pause between tries doubles.
  bool busy = true;
  SetResponder([&](const Request& r) {
    if (busy) return Reply{503, "busy"};
    return Reply{200, r.path == "/api/usuario" ? "{\"Ok\":true,\"Id\":57,\"x\":0}" : "{\"Ok\":true,\"Id\":13,\"x\":0}"};
  });
  // The counts further down, 4 and then 7, start from here and leave out the match already sent.
  ClearReceived();
  P()->partida.nivel = 1;
  P()->SaveSubpartida();  // a level of match 12
  Roster();
  P()->ActualizarGuardarUsuarioActual(2);  // a new child's registration
  P()->SavePartida("@PartidaData", true);  // and its match, which needs the child's number

  const Http::PartingSource& page = Http::Get().Parting();
  ASSERT_TRUE(page.requests && page.waiting && page.wake);
  // The order is the order of making: level, registration, match. The pointers are used again
  // below, where no frame has passed and so no record has left the queue.
  std::vector<const Outbox::Registro*> waiting = P()->Buzon().Pendientes();
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(page.waiting(), 3u);
  std::vector<Http::PartingRequest> parting;
  for (Http::PartingRequest& r : page.requests())
    if (r.url.find("/api/eventos") == std::string::npos) parting.push_back(std::move(r));
  // The level knows its match and the registration needs no number. The new child's match lacks
  // the child's number and is held back.
  ASSERT_EQ(parting.size(), 2u);
  EXPECT_EQ(parting[0].url, base_ + "/api/estadistica");
  EXPECT_EQ(Field(parting[0].fields, "IdPartida"), "12");
  EXPECT_EQ(parting[0].headers, std::vector<std::string>{"Idempotency-Key: " + waiting[0]->id});
  EXPECT_EQ(parting[1].url, base_ + "/api/usuario");
  EXPECT_EQ(Field(parting[1].fields, "Nombre"), "Lucía");
  EXPECT_EQ(parting[1].headers, std::vector<std::string>{"Idempotency-Key: " + waiting[1]->id});

  // Four tries (after pauses of 1, 2 and 4 s): the next would be 8 s away.
  WaitForRequests(4);
  busy = false;
  // Even with the server ready again nothing goes out: sixty frames are about a second of game
  // time, far short of the 8 s pause.
  Frames(60);
  EXPECT_EQ(Received().size(), 4u) << "the outbox waits out its pause";
  // The page is shown again: the next try is now.
  page.wake();
  // Game time passes only between answers: a slow machine takes longer, never more frames.
  for (int i = 0; i < 30 && Received().size() < 7; ++i) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the answer by polling, without running a frame, so a slow reply uses up real time
    // but none of the 30 frames. The limit of ten seconds keeps a lost answer from hanging the
    // test.
    while (Http::Get().InFlight() > 0 && std::chrono::steady_clock::now() < end) {
      Http::Get().Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One frame lets the outbox take in the answer and send the next record; the total of 7 is the
    // four failed tries and the three records.
    Frames();
  }
  EXPECT_EQ(Received().size(), 7u) << "the three records sent within half a second of game time";
  Settle();
}

TEST_F(ResearchTest, AJournalTornOrDamagedKeepsEveryReadableRecord) {
  const std::string ruta = (dataDir / "ZorvikOutbox.journal").string();
  Outbox::Respuestas nada;
  {
    // Lives in a block of its own so that the outbox is gone before its file is read.
    Outbox o(ruta, nada);
    o.Agregar(Outbox::Tipo::partida, {{"IdUsuario1", "1"}});
    // The line break, ampersand, equals sign and percent sign could each break a journal that
    // keeps one record to a line; the value must come back exactly as it went in.
    o.Agregar(Outbox::Tipo::estadistica, {{"IdPartida", "0"}, {"VectorProp", "[1, 2]\n&x=%"}}, {{"IdPartida", "?"}});
    o.Esperar();
  }
  std::string texto = Files::ReadAll(ruta, 1 << 20).value_or("");
  ASSERT_FALSE(texto.empty());
  // A last line without its end is what an interrupted write leaves: that record is lost, but the
  // journal does not count as damaged. A complete line that cannot be read does set roto. In both
  // cases the other record survives, so one is left of two.
  struct Case {
    const char* what;
    std::string texto;
    size_t registros;
    bool roto;
  } cases[] = {
      {"whole", texto, 2, false},
      {"torn last line", texto.substr(0, texto.size() - 5), 1, false},
      {"damaged first line", "x" + texto.substr(1), 1, true},
      {"garbage", "\x01\x02 nothing here\n", 0, true},
      {"empty", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outbox::Lectura l = Outbox::Leer(c.texto);
    EXPECT_EQ(l.registros.size(), c.registros);
    EXPECT_EQ(l.roto, c.roto);
  }
  Outbox::Lectura l = Outbox::Leer(texto);
  ASSERT_EQ(l.registros.size(), 2u);
  EXPECT_EQ(l.registros[1].form[1].second, "[1, 2]\n&x=%");
  ASSERT_EQ(l.registros[1].enlaces.size(), 1u);
  EXPECT_EQ(l.registros[1].enlaces[0].registro, "?");

  // A damaged journal is kept aside and the game goes on with what it could read.
  ASSERT_EQ(Files::WriteAtomic(ruta, "x" + texto.substr(1)), "");
  Restart([](Engine& e) { build::Singletons(e); });
  SetReply("/api/estadistica", {200, "ok"});
  Frames();
  Settle();
  // The level goes out although the record its link names was not among those read; waiting for it
  // would hold the level back for good.
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].path, "/api/estadistica");
  EXPECT_EQ(Field(Received()[0].form, "IdPartida"), "0");  // its match was lost with the damage
  bool aparte = false;
  // Only the beginning of the name is compared, because what follows the dash is not fixed.
  for (auto& f : std::filesystem::directory_iterator(dataDir))
    aparte |= f.path().filename().string().rfind("ZorvikOutbox.journal.unreadable-", 0) == 0;
  EXPECT_TRUE(aparte);
}

// ---- registrations and the roster ----

TEST_F(ResearchTest, ARegistrationFillsTheSlotThatRegisteredAndNoOther) {
  // The expected ids are the same in slots 0, 2 and 3 throughout: whatever is chosen while the
  // reply is held back, 57 belongs in slot 2. idNum2, on the other hand, follows the child who is
  // playing when everything has settled.
  struct Case {
    const char* what;
    std::function<void()> whileWaiting;
    std::vector<int32_t> ids;
    int32_t idNum2, jugadorActual;
  } cases[] = {
      // The slot is still the one playing: its number and the player's.
      {"same child", [] {}, {11, 0, 57, 88, 0, 0}, 57, 2},
      // Another child with a number was chosen meanwhile: that child keeps its number.
      {"registered child chosen", [this] { P()->ActualizarGuardarUsuarioActual(3); }, {11, 0, 57, 88, 0, 0}, 88, 3},
      // Another unregistered child was chosen: each reply lands in its own slot.
      {"unregistered child chosen", [this] { P()->ActualizarGuardarUsuarioActual(1); }, {11, 58, 57, 88, 0, 0}, 58, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Roster();
    Gate* lucia = NewGate();
    // The answer is chosen by name, because in the last case two children are being registered:
    // Lucía gets 57 once the gate opens, and Leo 58.
    SetResponder([lucia](const Request& r) {
      if (r.nombre == "Lucía") return Reply{200, "{\"Ok\":true,\"Id\":57,\"x\":0}", lucia};
      return Reply{200, "{\"Ok\":true,\"Id\":58,\"x\":0}"};
    });
    P()->investigacion.idNum2 = 7;
    P()->ActualizarGuardarUsuarioActual(2);
    EXPECT_TRUE(P()->RegistroEnCurso(2));
    c.whileWaiting();
    EXPECT_EQ(P()->roster.vectorIdsMasivo[2], 0);
    lucia->Open();
    Settle();
    EXPECT_EQ(P()->roster.vectorIdsMasivo, c.ids);
    EXPECT_EQ(P()->investigacion.idNum2, c.idNum2);
    EXPECT_EQ(P()->roster.jugadorActual, c.jugadorActual);
    EXPECT_EQ(P()->investigacion.newIdNum, 0);
    // Stays 0 for a child from the roster; a registration made from the form does set it.
    EXPECT_EQ(P()->investigacion.ultimoIdRegistrado, 0);
    EXPECT_FALSE(P()->RegistroEnCurso(2));
  }
}

TEST_F(ResearchTest, ARegistrationFromTheFormFillsNoRosterSlot) {
  Roster();
  // Mar, with number 88, is the chosen slot when the form is sent. The new number must go to the
  // current player and leave Mar's slot alone.
  P()->ActualizarGuardarUsuarioActual(3);
  P()->investigacion.nombre = "Nuevo";
  SetReply("/api/usuario", {200, "{\"Ok\":true,\"Id\":57,\"x\":0}"});
  Log::Clear();
  P()->SaveUsuario(Parametros::kSinRoster);
  for (int slot = 0; slot < 6; ++slot) EXPECT_FALSE(P()->RegistroEnCurso(slot)) << slot;
  Settle();
  EXPECT_EQ(P()->roster.vectorIdsMasivo, (std::vector<int32_t>{11, 0, 0, 88, 0, 0}));
  EXPECT_EQ(P()->investigacion.idNum2, 57);
  EXPECT_EQ(P()->investigacion.ultimoIdRegistrado, 57);
  EXPECT_EQ(P()->investigacion.newIdNum, 0);
  EXPECT_EQ(Log::Lines(), (Lines{"Form upload complete!", "{\"Ok\":true,\"Id\":57,\"x\":0}", "57", "57"}));
}

TEST_F(ResearchTest, AChildIsRegisteredOnceEvenWhileTheServerIsBusy) {
  Roster();
  int intentos = 0;
  SetResponder([&](const Request&) {
    return ++intentos == 1 ? Reply{500, "busy"} : Reply{200, "{\"Ok\":true,\"Id\":57,\"x\":0}"};
  });
  P()->ActualizarGuardarUsuarioActual(2);
  WaitForRequests(1);
  // Slot 0 already has number 11, so this only changes who is playing and sends nothing.
  P()->ActualizarGuardarUsuarioActual(0);
  P()->ActualizarGuardarUsuarioActual(2);  // still waiting: no second registration is made
  Settle();
  EXPECT_EQ(Received().size(), 2u);  // the one registration, tried twice
  EXPECT_EQ(P()->roster.vectorIdsMasivo[2], 57);
  EXPECT_EQ(P()->investigacion.idNum2, 57);
}

// ---- the player lookup ----

TEST_F(ResearchTest, ALookupAnswersForItsOwnPlayerOnly) {
  ClosedPort closed;
  std::vector<std::pair<int, bool>> respuestas;
  BaseDatos::alComprobar = [&](int n, bool encontrado) { respuestas.emplace_back(n, encontrado); };
  // A player counts as found when a successful reply has at least four pieces, even empty ones:
  // ",,," splits into four, "a,b,c" into three. The number stored is the one asked for and is not
  // read from the body, which is why "a,b,c,d,e" still stores 12. The fourth piece is logged only
  // when it exists.
  struct Case {
    const char* what;
    int status;  // 0: nobody listens
    std::string body;
    int32_t posicion, id;
    bool found;
    Lines items;  // after the lookup
    Lines tail;   // after the address line
  } cases[] = {
      {"four pieces", 200, "{\"Id\":57,\"Nombre\":\"Ana\",\"Exp\":51,\"Centro\":\"Lucía\"}", 2, 57, true,
       {"{\"Id\":57", "\"Nombre\":\"Ana\"", "\"Exp\":51", "\"Centro\":\"Lucía\"}"},
       {"{\"Id\":57,\"Nombre\":\"Ana\",\"Exp\":51,\"Centro\":\"Lucía\"}",
        "{\"Id\":57,\"Nombre\":\"Ana\",\"Exp\":51,\"Centro\":\"Lucía\"}", "\"Centro\":\"Lucía\"}"}},
      {"first player's field", 200, "a,b,c,d,e", 1, 12, true, {"a", "b", "c", "d", "e"}, {"a,b,c,d,e", "a,b,c,d,e", "d"}},
      {"empty pieces count", 200, ",,,", 2, 13, true, {"", "", "", ""}, {",,,", ",,,", ""}},
      {"three pieces", 200, "a,b,c", 2, 14, false, {"a", "b", "c"}, {"a,b,c", "a,b,c"}},
      {"error status", 404, "no such player", 1, 15, false, {"x"}, {"HTTP/1.1 404 Not Found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    respuestas.clear();
    ClearReceived();
    SetReply("/api/usuario/" + std::to_string(c.id), {c.status, c.body});
    P()->investigacion.idNum1 = 6;
    P()->investigacion.idNum2 = 7;
    // A leftover that shows whether the reply was split: it is replaced after a 200, found or not,
    // and stays after an error status.
    B()->items = {"x"};
    Log::Clear();
    B()->ComprobarUsuario(c.posicion, c.id);
    // Both fields are set by the call itself, before any reply.
    EXPECT_EQ(B()->numeroUsuario, c.posicion);
    EXPECT_EQ(B()->idUsuario, c.id);
    Settle();
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].method, "GET");
    EXPECT_EQ(Received()[0].path, "/api/usuario/" + std::to_string(c.id));
    Lines expected = {base_ + "/api/usuario/" + std::to_string(c.id)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Log::Lines(), expected);
    // Only the looked-up player's number changes, and only when the server knows it.
    EXPECT_EQ(P()->investigacion.idNum1, c.found && c.posicion == 1 ? c.id : 6);
    EXPECT_EQ(P()->investigacion.idNum2, c.found && c.posicion == 2 ? c.id : 7);
    EXPECT_EQ(B()->items, c.items);
    // Exactly one answer per lookup, and a player who was not found is reported too.
    EXPECT_EQ(respuestas, (std::vector<std::pair<int, bool>>{{c.posicion, c.found}}));
  }

  // Nobody listening: only curl's description follows the address, and the answer is "not found".
  Research::SetBaseUrl(closed.Url());
  Log::Clear();
  respuestas.clear();
  B()->ComprobarUsuario(2, 16);
  Settle();
  // The same lookup with no reply at all: the address and one line of description, with no body
  // and no pieces.
  ASSERT_EQ(Log::Lines().size(), 2u);
  EXPECT_EQ(Log::Lines()[0], closed.Url() + "/api/usuario/16");
  EXPECT_NE(Log::Lines()[1].find("Couldn't connect"), std::string::npos) << Log::Lines()[1];
  EXPECT_EQ(P()->investigacion.idNum2, 7);
  EXPECT_EQ(respuestas, (std::vector<std::pair<int, bool>>{{2, false}}));
}

TEST_F(ResearchTest, OnlyTheLatestLookupOfAPlayerCounts) {
  Gate* first = NewGate();
  SetReply("/api/usuario/21", {200, "a,b,c,d"});
  SetReply("/api/usuario/23", {200, "a,b,c,d", first});
  SetReply("/api/usuario/24", {404, ""});
  std::vector<std::pair<int, bool>> respuestas;
  BaseDatos::alComprobar = [&](int n, bool encontrado) { respuestas.emplace_back(n, encontrado); };
  P()->investigacion.idNum1 = P()->investigacion.idNum2 = 0;
  B()->ComprobarUsuario(1, 21);
  B()->ComprobarUsuario(2, 23);  // a slow answer that would find the player ...
  B()->ComprobarUsuario(2, 24);  // ... but the child typed another number meanwhile
  // Waits for the other two answers before the gate opens, so the reply for 23 is certain to come
  // after the one that replaced it.
  ASSERT_TRUE(Until([&] { return respuestas.size() == 2; }));
  first->Open();
  Settle();
  // All three lookups reached the server; the overtaken one is not cancelled, its reply just
  // changes nothing and is not reported.
  EXPECT_EQ(Received().size(), 3u);
  EXPECT_EQ(P()->investigacion.idNum1, 21);
  EXPECT_EQ(P()->investigacion.idNum2, 0);
  // The two players' replies may arrive in either order, so the list is sorted before it is
  // compared.
  std::sort(respuestas.begin(), respuestas.end());
  EXPECT_EQ(respuestas, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}}));
}

TEST_F(ResearchTest, TheLookupHasOneInstanceForTheWholeGame) {
  BaseDatos* first = B();
  // A mark on the object, to show that its state survives the scene load and not merely that an
  // instance exists.
  first->idUsuario = 33;
  engine->LoadScene("boot");
  Frames(2);
  EXPECT_EQ(B(), first);
  EXPECT_EQ(B()->idUsuario, 33);
  // Loading "boot" builds the singletons a second time, so the newcomer has to be gone again.
  EXPECT_EQ(engine->FindAll<BaseDatos>().size(), 1u);
}

// Both functions are static and need neither engine nor peer, so this test does without the
// fixture.
TEST(ResearchReplyTest, GetDataValueAndConvertirAInt) {
  Log::SetEcho(false);
  // The expected values fit a cut at the position of the name plus its length plus 2, for the
  // closing quote and the colon. In "Id":57 the name is at 1, so the value starts at 5. An absent
  // name counts as position -1 and the cut falls at 3: "abc" leaves an empty value, while "xy" is
  // too short and gives none.
  struct Case {
    std::string piece;
    std::optional<std::string> value;
  } cases[] = {
      {"\"Id\":57", "57"},       {"\"Id\":\"57\"", "57"}, {"\"Id\":\"\"57\"\"", "57"}, {"\"Id\":57}", "57}"},
      {"\"Id\"", std::nullopt}, {"\"Id\":", ""}, {"\"Id", std::nullopt}, {"xy", std::nullopt},        {"abc", ""},
      {" \"Id\": 5 ", " 5 "},    {"\"Id\":\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    Log::Clear();
    EXPECT_EQ(BaseDatos::GetDataValue(c.piece, "Id"), c.value);
    // Two lines for a value, before and after its quotes are removed, even when it is empty; none
    // when there is no value.
    EXPECT_EQ(Log::Lines().size(), c.value ? 2u : 0u);
  }
  // Spaces around the number are accepted, any other extra character makes the result 0, and the
  // smallest int32_t is still in range.
  const std::pair<const char*, int32_t> numbers[] = {{" 5 ", 5}, {"57}", 0}, {"-2147483648", INT32_MIN}, {"x", 0}};
  for (auto& [text, n] : numbers) EXPECT_EQ(BaseDatos::ConvertirAInt(text), n) << text;
}

}  // namespace
