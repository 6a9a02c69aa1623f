// The research uploads under faults of the peer: stopped, silent for longer than any limit,
// answering garbage, closing half-way through a reply, and many uploads at once. Frames keep
// coming while requests are in flight, nothing crashes, and each failure is logged with the
// HTTP layer's description followed by the record's message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "research/Outbox.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/LoopbackPeer.h"

namespace {

constexpr const char* kSinConexion = "Data could not be uploaded, is the device connected to the Internet?";
const std::string kOkBody = R"({"status":"ok","Id":12,"record":"estadistica"})";

enum class Peer { Ok, Huge, Garbage, HalfWay, Silent };

// A raw TCP peer on loopback that answers each connection as its behaviour says.
class RawPeer {
 public:
  explicit RawPeer(std::vector<Peer> cycle) : cycle_(std::move(cycle)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = BindToFreeLoopbackPort(listen_);
    listen(listen_, 128);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawPeer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) close(fd);
    close(listen_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Run() {
    size_t n = 0;
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      ReadRequest(fd);
      const Peer how = cycle_[n++ % cycle_.size()];
      std::string reply;
      if (how == Peer::Ok)
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kOkBody.size()) +
                "\r\nConnection: close\r\n\r\n" + kOkBody;
      else if (how == Peer::Huge)
        reply = "HTTP/1.1 200 OK\r\nContent-Length: 7000023\r\nConnection: close\r\n\r\n{\"status\":\"ok\",\"Id\":12," +
                std::string(7000000, 'x');
      else if (how == Peer::Garbage)
        reply = std::string("\x00\xff\x13 not a reply at all\r\n\r\n", 26);
      else if (how == Peer::HalfWay)
        reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n{\"status\":\"ok\",";
      if (how == Peer::Silent) {
        held_.push_back(fd);  // never answered, kept open until the end
        continue;
      }
      (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }
  // Reads the headers and as much body as they announce, so that closing sends no reset.
  static void ReadRequest(int fd) {
    std::string in;
    char buf[4096];
    size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return;
      in.append(buf, static_cast<size_t>(got));
      size_t end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        size_t length = 0;
        size_t at = in.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
        want = end + 4 + length;
      }
    }
  }

  std::vector<Peer> cycle_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace

class ResearchFaultsTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    // Short limits, so that a silent peer ends its requests soon.
    Http::Get().SetTimeouts(300, 800);
    engine->RegisterScene("boot", [](Engine& e) { build::Singletons(e); });
    engine->LoadSceneNow("boot");
    Frames();
    ASSERT_NE(Parametros::parametros, nullptr);
    Parametros::parametros->SetGuardoABaseDeDatos(true);
    Log::Clear();
  }
  void TearDown() override {
    RunUntil([] { return true; });
    Http::Get().SetTimeouts(0, 0);
    Headless::TearDown();
  }
  // Runs frames until `done` holds and no request is in flight; gives how many frames ran while
  // requests were in flight. The deadline only keeps a broken build from hanging the run.
  int RunUntil(const std::function<bool()>& done) {
    int framesInFlight = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() || Http::Get().InFlight() > 0 || Parametros::parametros->HasRunningTasks()) {
      if (std::chrono::steady_clock::now() > deadline) break;
      if (Http::Get().InFlight() > 0) ++framesInFlight;
      Frames();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return framesInFlight;
  }
  static size_t Waiting() {
    Outbox* o = Parametros::parametros->OutboxSiHay();
    return o ? o->Pendientes().size() : 0;
  }
  // Every record has reached the server.
  int Settle() { return RunUntil([] { return Waiting() == 0; }); }
  // How often `message` was logged right after a non-empty failure description.
  static int FailuresLogged(const std::string& message) {
    const auto& lines = Log::Lines();
    int n = 0;
    for (size_t i = 1; i < lines.size(); ++i) n += lines[i] == message && !lines[i - 1].empty() && lines[i - 1] != message;
    return n;
  }
  static int Count(const std::string& line) {
    int n = 0;
    for (auto& l : Log::Lines()) n += l == line;
    return n;
  }
};

TEST_F(ResearchFaultsTest, EachFaultOfThePeerIsANetworkFailureAndTheRecordsWait) {
  struct Case {
    const char* what;
    Peer peer;
  } cases[] = {
      {"answers garbage", Peer::Garbage},
      {"closes half-way through the reply", Peer::HalfWay},
      {"stays silent past the time limit", Peer::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      RawPeer peer({c.peer});
      Research::SetBaseUrl(peer.Url());
      Log::Clear();
      Parametros::parametros->investigacion.idSubpartida = 5;
      Parametros::parametros->roster.vectorIdsMasivo[0] = 0;
      Parametros::parametros->SaveUsuario(0);
      Parametros::parametros->SavePartida("@PartidaData", true);
      Parametros::parametros->SavePartida("@PartidaFinalData", false);
      Parametros::parametros->SaveSubpartida();
      EXPECT_GT(RunUntil([] { return FailuresLogged(kSinConexion) >= 2; }), 0)
          << "no frame ran while the requests were in flight";
      EXPECT_EQ(Waiting(), 4u);  // the first one is tried again, and the others wait behind it
      EXPECT_EQ(Parametros::parametros->roster.vectorIdsMasivo[0], 0);  // nothing stored
      EXPECT_EQ(Parametros::parametros->investigacion.idSubpartida, 5);
    }
    // A server that answers: all four go, in order.
    RawPeer good({Peer::Ok});
    Research::SetBaseUrl(good.Url());
    Settle();
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(Count("Form upload complete! (subpartida)"), 1);
    EXPECT_EQ(Parametros::parametros->investigacion.idSubpartida, 12);
  }
}

TEST_F(ResearchFaultsTest, AStoppedServerIsANetworkFailure) {
  std::string url;
  {
    RawPeer peer({Peer::Ok});
    url = peer.Url();
  }  // stopped: nothing listens on its port any more
  Research::SetBaseUrl(url);
  Parametros::parametros->SaveSubpartida();
  RunUntil([] { return FailuresLogged(kSinConexion) >= 1; });
  EXPECT_EQ(FailuresLogged(kSinConexion), 1);
  EXPECT_EQ(Waiting(), 1u);
}

TEST_F(ResearchFaultsTest, ManyRecordsThroughAFlakyPeerEachArriveOnce) {
  RawPeer peer({Peer::Ok, Peer::Garbage, Peer::HalfWay, Peer::Ok});
  Research::SetBaseUrl(peer.Url());
  constexpr int kUploads = 20;
  for (int i = 0; i < kUploads; ++i) Parametros::parametros->SaveSubpartida();
  EXPECT_GT(Settle(), 0);
  EXPECT_EQ(Count("Form upload complete! (subpartida)"), kUploads);
  EXPECT_GT(FailuresLogged(kSinConexion), 0);
  EXPECT_EQ(Parametros::parametros->investigacion.idSubpartida, 12);
}

TEST_F(ResearchFaultsTest, AHugeReplyIsReadWithoutKeepingItWholeInTheLog) {
  RawPeer peer({Peer::Huge});
  Research::SetBaseUrl(peer.Url());
  Parametros::parametros->SaveSubpartida();
  Settle();
  EXPECT_EQ(Count("Form upload complete! (subpartida)"), 1);
  EXPECT_EQ(Parametros::parametros->investigacion.idSubpartida, 12);
  size_t kept = 0;
  for (auto& l : Log::Lines()) kept += l.size();
  EXPECT_LT(kept, 1u << 20);
}
