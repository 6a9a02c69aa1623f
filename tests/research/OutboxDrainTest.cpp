// The outbox with many requests out at once: a backlog of linked records drained through a peer
// that loses replies, into the research server's own handler and store. Every record is stored
// exactly once, every event carries the numbers of the records it is linked to, the four kinds
// reach the server in the order they were made, and connections are kept alive between requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Http.h"
#include "platform/Log.h"
#include "research/Outbox.h"
#include "research/Records.h"
#include "research/Research.h"
#include "support/LoopbackPeer.h"
#include "support/NoResearchServer.h"
#include "support/RecordingPeer.h"
#include "support/ResearchServer.h"

namespace fs = std::filesystem;

namespace {

// Reads one HTTP message (head and the body its Content-Length announces) from a socket.
bool ReadMessage(int fd, std::string& out, int waitMs) {
  out.clear();
  char buf[8192];
  size_t want = std::string::npos;
  while (want == std::string::npos || out.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got <= 0) return false;
    out.append(buf, static_cast<size_t>(got));
    const size_t end = out.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      size_t length = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        const size_t at = out.find(name);
        if (at != std::string::npos && at < end) length = std::stoul(out.substr(at + 16));
      }
      want = end + 4 + length;
    }
  }
  return true;
}

std::string HeaderOf(const std::string& message, const std::string& name) {
  const size_t at = message.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return message.substr(from, message.find("\r\n", from) - from);
}

// A peer between the game and the server that passes every request on and loses the reply of
// every `cada`-th one: the server has stored the record, but the game only sees the connection
// close. Keeps the game's connections open between requests, as a server does, and notes what
// went through.
class LosingProxy {
 public:
  LosingProxy(int serverPort, int cada) : serverPort_(serverPort), cada_(cada) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = BindToFreeLoopbackPort(listen_);
    listen(listen_, 128);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LosingProxy() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    close(listen_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connectionCount_; }
  int Lost() const { return lost_; }
  int MostAtOnce() const { return mostAtOnce_; }
  // The request path of each key the first time it came, in the order they came.
  std::vector<std::pair<std::string, std::string>> FirstSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstSeen_;
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connectionCount_;
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int client) {
    std::string request;
    while (!stop_ && ReadMessage(client, request, 200)) {
      const int atOnce = ++atOnce_;
      for (int m = mostAtOnce_; atOnce > m && !mostAtOnce_.compare_exchange_weak(m, atOnce);) {
      }
      Note(request);
      std::string reply;
      const bool passed = Pass(request, reply);
      const bool lose = passed && ++requests_ % cada_ == 0;
      --atOnce_;
      if (!passed || lose) {
        lost_ += lose;
        break;  // the reply goes nowhere: the connection just closes
      }
      if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    }
    close(client);
  }
  void Note(const std::string& request) {
    const std::string key = HeaderOf(request, "Idempotency-Key");
    if (key.empty()) return;
    const size_t space = request.find(' ');
    const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    std::lock_guard<std::mutex> lock(mutex_);
    if (seen_.insert(key).second) firstSeen_.emplace_back(key, path);
  }
  bool Pass(const std::string& request, std::string& reply) const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(serverPort_));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
              ReadMessage(fd, reply, 10000);
    close(fd);
    return ok;
  }

  int serverPort_;
  int cada_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connectionCount_{0}, lost_{0}, requests_{0}, atOnce_{0}, mostAtOnce_{0};
  std::mutex mutex_;
  std::set<std::string> seen_;
  std::vector<std::pair<std::string, std::string>> firstSeen_;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor adds to it, joined after it
};

// A record's form as the game builds it: every field of its layout, in order, with a value of
// its kind, some set by the test.
FormFields Form(const research::RecordLayout& layout, const std::map<std::string, std::string>& set = {}) {
  FormFields form;
  for (const research::FieldLayout& f : layout.fields) {
    const std::string name(f.name);
    std::string v = f.kind == research::FieldKind::Integer    ? "0"
                    : f.kind == research::FieldKind::DateTime ? "2026-12-01 09:00:00"
                                                              : "NA";
    if (auto it = set.find(name); it != set.end()) v = it->second;
    form.emplace_back(name, v);
  }
  return form;
}

// One event of a session, in the text the event record holds.
std::string Evento(int orden) {
  FormFields campos = Form(research::EventRecord(), {{"Sesion", "drain"},
                                                     {"Orden", std::to_string(orden)},
                                                     {"Tipo", "File.Edit"},
                                                     {"FechaHora", "2026-12-01T09:00:00.000"},
                                                     {"ZonaHoraria", "+01:00"},
                                                     {"Tablero", "[0,1,0,0,3,0,2,0,4]"},
                                                     {"Programa", "[1,4,1]"}});
  return Http::EncodeForm(campos);
}

std::optional<int32_t> ReplyId(const Outbox::Registro&, const HttpResult& r) {
  const size_t at = r.body.find("\"Id\":");
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(r.body.c_str() + at + 5);
}

class OutboxDrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = fs::temp_directory_path() / ("zorvik-drain-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Http::Get().SetTimeouts(2000, 5000);
    Log::Clear();
  }
  void TearDown() override {
    // Nothing of this test's is left in flight for the next one.
    for (int i = 0; i < 2000 && Http::Get().InFlight() > 0; ++i) {
      Http::Get().Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Http::Get().SetTimeouts(0, 0);
    Research::SetBaseUrl(NoResearchServer());
    fs::remove_all(dir_);
  }
  // Frames of the game's loop with a game clock: the outbox pumped, then the HTTP layer polled.
  // Runs until `done` holds; false at the deadline (only a broken build meets it).
  bool Frames(Outbox& o, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ahora_ += 1.0 / 60;
      o.Pump(ahora_);
      Http::Get().Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
  }
  fs::path dir_;
  double ahora_ = 0;
};

}  // namespace

TEST_F(OutboxDrainTest, ABacklogThroughLostRepliesIsStoredOnceInOrderWithItsLinksFilled) {
  ResearchServer server(dir_ / "research.db");
  ASSERT_TRUE(server.Listening());
  LosingProxy proxy(server.Port(), 5);
  Research::SetBaseUrl(proxy.Url());
  const std::string journal = (dir_ / "ZorvikOutbox.journal").string();

  // A device that was offline through a session: a child registered, a match, many event records
  // that name both (of one to three events each), two levels and the match's end.
  std::vector<std::string> cuatro;
  int eventos = 0;
  {
    Outbox sinRed(journal, {});
    const std::string usuario = sinRed.Agregar(Outbox::Tipo::usuario, Form(research::PlayerRecord(), {{"Nombre", "Ana"}}));
    const std::string partida =
        sinRed.Agregar(Outbox::Tipo::partida, Form(research::MatchRecord()), {{"IdUsuario2", usuario}});
    cuatro = {usuario, partida};
    const std::vector<Outbox::Enlace> delNino{{"IdUsuario2", usuario}, {"IdPartida", partida}};
    for (int r = 0; r < 240; ++r) {
      FormFields form;
      for (int k = 0; k <= r % 3; ++k) form.emplace_back(std::string(research::kEventField), Evento(++eventos));
      sinRed.Agregar(Outbox::Tipo::evento, std::move(form), delNino);
      if (r == 100 || r == 200)
        cuatro.push_back(sinRed.Agregar(Outbox::Tipo::estadistica, Form(research::LevelRecord(), {{"Nivel", std::to_string(r)}}),
                                        {{"IdPartida", partida}}));
    }
    cuatro.push_back(sinRed.Agregar(Outbox::Tipo::partidaFinal, Form(research::MatchFinalRecord()),
                                    {{"Id", partida}, {"IdUsuario2", usuario}}));
    sinRed.Esperar();
  }

  Outbox outbox(journal, {ReplyId, {}});
  ASSERT_TRUE(Frames(outbox, [&] {
    return outbox.Cargado() && outbox.Pendientes().empty() && outbox.EventosPendientes().empty();
  }));

  // Stored once each, the links filled with the numbers the server gave.
  const auto usuarios = server.Rows(research::PlayerRecord());
  const auto partidas = server.Rows(research::MatchRecord());
  const auto niveles = server.Rows(research::LevelRecord());
  const auto finales = server.Rows(research::MatchFinalRecord());
  ASSERT_EQ(usuarios.size(), 1u);
  ASSERT_EQ(partidas.size(), 1u);
  ASSERT_EQ(niveles.size(), 2u);
  ASSERT_EQ(finales.size(), 1u);
  const std::string nino = usuarios[0].at("Id"), match = partidas[0].at("Id");
  EXPECT_EQ(partidas[0].at("IdUsuario2"), nino);
  for (const auto& n : niveles) EXPECT_EQ(n.at("IdPartida"), match);
  EXPECT_EQ(finales[0].at("Id"), match);
  EXPECT_EQ(finales[0].at("IdUsuario2"), nino);
  const auto filas = server.Rows(research::EventRecord());
  EXPECT_EQ(filas.size(), static_cast<size_t>(eventos));
  std::set<std::string> ordenes;
  std::vector<std::string> sinEnlace;
  for (const auto& e : filas) {
    ordenes.insert(e.at("Orden"));
    if (e.at("IdUsuario2") != nino || e.at("IdPartida") != match) sinEnlace.push_back(e.at("Orden"));
  }
  EXPECT_EQ(sinEnlace, std::vector<std::string>{}) << "events stored without their child's or match's number";
  EXPECT_EQ(ordenes.size(), static_cast<size_t>(eventos)) << "an event stored twice";

  // The four kinds reached the server in the order they were made; the events went side by side
  // on connections kept open (a lost reply costs its connection).
  std::vector<std::string> llegados;
  for (const auto& [key, path] : proxy.FirstSeen())
    if (path != research::kEventsPath) llegados.push_back(key);
  EXPECT_EQ(llegados, cuatro);
  EXPECT_GT(proxy.Lost(), 10);
  EXPECT_GE(proxy.MostAtOnce(), 4);
  EXPECT_LE(proxy.Connections(), proxy.Lost() + 8);

  // Every acknowledgement is on the disk: the next start has nothing to send.
  outbox.Esperar();
  Outbox despues(journal, {});
  despues.Esperar();
  EXPECT_TRUE(despues.Pendientes().empty());
  EXPECT_TRUE(despues.EventosPendientes().empty());
}

// Requests that were out together and failed together pause the sending once, as one failure
// would: once the server stores again, the backlog goes within the first pauses, not after the
// longest one.
TEST_F(OutboxDrainTest, RequestsThatFailTogetherPauseOnce) {
  RecordingPeer peer;
  std::atomic<bool> caido{true};
  peer.Respond([&](const RecordingPeer::Request& r) -> RecordingPeer::Answer {
    if (r.path == research::kCapabilitiesPath) return {200, "{\"records\":[\"eventos\"]}"};
    if (caido) return {503, "{\"status\":\"busy\"}"};
    return {200, "{\"status\":\"ok\"}"};
  });
  Research::SetBaseUrl(peer.Url());
  Outbox outbox((dir_ / "ZorvikOutbox.journal").string(), {});
  for (int i = 0; i < 3 * static_cast<int>(Outbox::kEnVueloMaximo); ++i)
    outbox.Agregar(Outbox::Tipo::evento, {{std::string(research::kEventField), Evento(i + 1)}});
  auto fallidos = [&] {
    size_t n = 0;
    for (const Outbox::Registro* r : outbox.EventosPendientes()) n += r->intentos >= 1;
    return n;
  };
  ASSERT_TRUE(Frames(outbox, [&] { return fallidos() >= 1; }));
  const double primerFallo = ahora_;
  // Every request that was out has failed before the server is back.
  ASSERT_TRUE(Frames(outbox, [&] { return fallidos() >= Outbox::kEnVueloMaximo; }));
  caido = false;
  ASSERT_TRUE(Frames(outbox, [&] { return outbox.EventosPendientes().empty() || ahora_ > primerFallo + 30; }));
  EXPECT_TRUE(outbox.EventosPendientes().empty());
  EXPECT_LT(ahora_ - primerFallo, 5.0) << "the pause grew with every failed request";
}
