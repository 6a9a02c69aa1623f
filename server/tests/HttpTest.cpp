// The server over real loopback HTTP, with httplib's client.
#include "HttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <memory>
#include <mutex>
#include <thread>

#include "Cli.h"
#include "SqliteStorage.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Encode;
using testing::GameReadsId;

// Passed by hand wherever a test sends an already encoded string; httplib sets the type itself
// only when given Params.
constexpr const char* kForm = "application/x-www-form-urlencoded";

// Runs storage, handler and server inside the test process, with the server's Run on a thread of
// its own and an httplib client talking to it over loopback. Tests also read storage_ directly to
// see what a request left behind.
class HttpTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    Start();
  }
  // Needed after a failed assertion too: destroying a std::thread that is still joinable ends the
  // whole process.
  void TearDown() override { Stop(); }

  // Builds from the bottom up, as each part takes a reference to the one before. After a first
  // Start, call Stop before calling it again, because assigning to a joinable thread_ terminates
  // the process.
  void Start(std::string token = "") {
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(*storage_,
                                                RequestHandler::Options{std::move(token), {}, {}});
    server_ = std::make_unique<HttpServer>(*handler_, [this](std::string_view line) {
      // The server logs from its own threads while the test may be reading, so both sides take
      // this lock.
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
    // Port 0 lets the system choose a free one, so test runs side by side do not collide; Bind
    // returns the port chosen.
    port_ = server_->Bind("127.0.0.1", 0);
    // A failure here leaves Start only, not the test that called it. After SetUp gtest skips the
    // test body by itself.
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  // Copes with a second call and with a Start that broke off halfway, since each step checks for
  // or tolerates a missing part. A test that restarts the server relies on this when TearDown
  // stops it again.
  void Stop() {
    client_.reset();
    if (server_) server_->Stop();
    // Run uses *server_ on that thread, so it has to return before the server is destroyed. The
    // resets then follow in the reverse order of Start.
    if (thread_.joinable()) thread_.join();
    server_.reset();
    handler_.reset();
    storage_.reset();
  }

  // Returns a copy, so the caller can walk through the lines without holding the lock.
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<RequestHandler> handler_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::mutex logMutex_;
  // Not emptied by Start, so lines from before a restart remain. The log callback uses this and
  // the mutex, both of which are destroyed before server_; TearDown has ended the server by then.
  std::vector<std::string> log_;
};

TEST_P(HttpTest, GameSessionOverLoopback) {
  // httplib encodes this form itself, as any HTTP client would.
  httplib::Params params;
  // Params is a multimap sorted by name, so the fields arrive in another order than the list's.
  // The server has to place them by name.
  for (const auto& [name, value] : testing::PlayerFields()) params.emplace(name, value);
  auto player = client_->Post("/api/usuario", params);
  ASSERT_TRUE(player) << httplib::to_string(player.error());
  EXPECT_EQ(player->status, 200) << player->body;
  const std::optional<int32_t> id = GameReadsId(player->body);
  // Stops the test if the reply held no number, as *id is used from here on.
  ASSERT_EQ(id, kFirstPlayerNumber);
  // Index 2 is the second form field, after the record's key. The accented letters must come back
  // as UTF-8 after their trip through percent-encoding.
  EXPECT_EQ(testing::Rows(*storage_, PlayerRecord())[0][2], "Lucía Ñúñez");

  auto match = client_->Post("/api/partida", Encode(testing::MatchFields(*id)), kForm);
  ASSERT_TRUE(match);
  EXPECT_EQ(GameReadsId(match->body), 1);
  auto level = client_->Post("/api/estadistica", Encode(testing::LevelFields(1)), kForm);
  ASSERT_TRUE(level);
  EXPECT_EQ(GameReadsId(level->body), 1);
  auto final = client_->Post("/api/partida/1", Encode(testing::MatchFinalFields(1, 1)), kForm);
  ASSERT_TRUE(final);
  EXPECT_EQ(final->status, 200);

  auto known = client_->Get("/api/usuario/" + std::to_string(*id));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->status, 200);
  EXPECT_GE(testing::PieceCount(known->body), 4u);
  auto unknown = client_->Get("/api/usuario/" + std::to_string(*id + 1));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  auto nowhere = client_->Get("/api/nada");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->status, 404);

  // The log tells what was asked and how it went, never what was sent.
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  // A line is made of method, path and status, and the first request comes first.
  EXPECT_EQ(log[0], "POST /api/usuario 200");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("Luc"), std::string::npos) << line;
    EXPECT_EQ(line.find("androidMasivo"), std::string::npos) << line;
  }
}

TEST_P(HttpTest, OversizedAndMalformedRequestsStoreNothing) {
  // The padding alone is one byte over the limit, whatever the length of the player form before
  // it.
  const std::string big = Encode(testing::PlayerFields()) + "&Otros=" +
                          std::string(kMaxBodyBytes + 1, 'x');
  auto tooBig = client_->Post("/api/usuario", big, kForm);
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);

  // The escape breaks off after one hex digit at the very end of the body. The reply has to name
  // the percent-encoding as the cause.
  auto broken = client_->Post("/api/usuario", Encode(testing::PlayerFields()) + "%E", kForm);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_NE(broken->body.find("percent"), std::string::npos) << broken->body;

  // %ED is í in Latin-1; as UTF-8 it opens a longer sequence that the following "a" does not
  // continue.
  auto latin1 = client_->Post(
      "/api/usuario", Encode(testing::Without(testing::PlayerFields(), "Nombre")) + "&Nombre=Luc%EDa",
      kForm);
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->status, 400);

  auto notNumber = client_->Post("/api/partida/uno", Encode(testing::MatchFinalFields(1, 1)), kForm);
  ASSERT_TRUE(notNumber);
  EXPECT_EQ(notNumber->status, 400);

  EXPECT_EQ(testing::TotalRows(*storage_), 0u);
}

TEST_P(HttpTest, TokenGoesInTheAuthorizationHeader) {
  // SetUp started a server without a token, so it has to go before one with a token can take its
  // place.
  Stop();
  Start("device-7f3a");
  const std::string body = Encode(testing::PlayerFields());
  auto none = client_->Post("/api/usuario", body, kForm);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  // Differs from the right token in its last character only.
  auto wrong = client_->Post("/api/usuario", {{"Authorization", "Bearer device-7f3b"}}, body, kForm);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);

  // From here on the client adds the header to each request by itself.
  client_->set_bearer_token_auth("device-7f3a");
  auto right = client_->Post("/api/usuario", body, kForm);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  EXPECT_EQ(testing::TotalRows(*storage_), 1u);
}

TEST_P(HttpTest, RestartedServerKeepsTheData) {
  auto player = client_->Post("/api/usuario", Encode(testing::PlayerFields()), kForm);
  ASSERT_TRUE(player);
  Stop();
  // The database is the same, but the port is chosen anew and client_ is a new object pointing at
  // it.
  Start();
  auto known = client_->Get("/api/usuario/" + std::to_string(kFirstPlayerNumber));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->status, 200);
  auto next = client_->Post("/api/usuario", Encode(testing::PlayerFields()), kForm);
  ASSERT_TRUE(next);
  EXPECT_EQ(GameReadsId(next->body), kFirstPlayerNumber + 1);
}

ZV_INSTANTIATE_FOR_BACKENDS(HttpTest);

// A stop request must not be lost, whether it comes before Run or while Run is starting. If it
// were, the call to Run or the join below would never return and the test would hang.
TEST(HttpServerStop, StopBeforeOrRightAfterRunEnds) {
  testing::ScratchDir dir;
  SqliteStorage storage((dir.path() / "r.db").string());
  RequestHandler handler(storage, {});
  {
    HttpServer server(handler, {});
    ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
    server.Stop();
    EXPECT_TRUE(server.Run()) << "a stopped server does not start serving";
  }
  {
    HttpServer server(handler, {});
    ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
    std::thread t([&] { server.Run(); });
    server.Stop();  // may race the start of Run
    t.join();
  }
}

}  // namespace
}  // namespace research

namespace research {
namespace {

// A plain TCP client, for what an HTTP library would never send.
class RawClient {
 public:
  // receiveBuffer: the socket's receive buffer in bytes, so that a slow reader holds the
  // server back soon; 0 leaves the system's.
  explicit RawClient(int port, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because TCP agrees on the window scale while connecting; a smaller
    // buffer set later would not hold the sender back as intended.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each recv to 5 seconds, so that one call cannot wait forever on a silent server.
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A failed connection shows as fd_ = -1, which ok() reports and the destructor leaves alone.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise SIGPIPE
    // would kill the test process. True means that the system took all bytes in one call.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `want` has arrived or the server closed (closed() tells) or 5 s passed.
  std::string ReadUntil(std::string_view want) {
    while (received_.find(want) == std::string::npos && !closed_) ReadSome();
    // Holds everything since the last Clear, including bytes beyond `want`, so several replies may
    // be in it.
    return received_;
  }
  // Also ends when a read times out. closed() is then still false, which is how a caller tells a
  // real close from a server that merely went quiet.
  std::string ReadToClose() {
    while (!closed_) {
      if (!ReadSome()) break;
    }
    return received_;
  }
  bool closed() const { return closed_; }
  // Drops older replies so that the next ReadUntil cannot match text in them.
  void Clear() { received_.clear(); }
  // Reads what has come, at most `most` bytes; false once the server closed or 5 s passed.
  bool ReadSome(std::size_t most = 4096) {
    char buf[65536];
    const ssize_t n = recv(fd_, buf, std::min(most, sizeof buf), 0);
    if (n > 0) {
      received_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    // A reset counts as a close as well: TCP sends one when a socket is closed with input still
    // unread, which happens when a server refuses a request early.
    if (n == 0 || errno == ECONNRESET) closed_ = true;
    return n == 0;  // a timeout ends the wait
  }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

// Like HttpTest but on SQLite only and with limits of the test's choosing, for raw bytes,
// deadlines and connection counts. Tests open their own clients on port_.
class HttpWireTest : public ::testing::Test {
 protected:
  void Start(HttpServer::Limits limits) {
    // The same file each time, so data outlives a Restart.
    storage_ = std::make_unique<SqliteStorage>((dir_.path() / "r.db").string());
    handler_ = std::make_unique<RequestHandler>(*storage_, RequestHandler::Options{});
    server_ = std::make_unique<HttpServer>(*handler_, [this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    }, limits);
    // The folder is handed over before Bind and Run, so web_ must be set before Start is called.
    if (!web_.empty()) {
      ASSERT_TRUE(server_->ServeFolder(web_));
    }
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
  }
  void SetUp() override { Start({}); }
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  // SetUp has already started a server with default limits, so a test that wants others comes
  // through here. The port changes: build clients and request texts that use port_ afterwards.
  // Stored rows and log lines stay.
  void Restart(HttpServer::Limits limits) {
    TearDown();
    server_.reset();
    handler_.reset();
    storage_.reset();
    Start(limits);
  }

  // Whether a logged line holds `text`, waiting up to 5 s for it.
  bool Logged(std::string_view text) {
    // 100 rounds of 50 ms make the 5 seconds. The lock is held only for the search, never during
    // the sleep, so the server can add lines in between.
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(logMutex_);
        for (const std::string& line : log_) {
          if (line.find(text) != std::string::npos) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Declared first and so destroyed last, after the storage whose file lies in it. The log and its
  // mutex likewise outlive the server that writes to them.
  testing::ScratchDir dir_;
  std::string web_;  // a folder to serve, when set before Start
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<SqliteStorage> storage_;
  std::unique_ptr<RequestHandler> handler_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpWireTest, BadFramingIsAnsweredAndTheConnectionClosed) {
  // Ends without the blank line, so each case can add headers and close the head itself.
  const std::string head = "POST /api/usuario HTTP/1.1\r\nHost: localhost\r\n";
  // "Body too large" sends only the head: the refusal must follow from the announced length, with
  // no wait for the 10000000 bytes. In "two lengths" 3 and 4 would end the body at different
  // places, so neither may be picked.
  const struct {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"negative length", head + "Content-Length: -5\r\n\r\n", "HTTP/1.1 400 "},
      {"length with letters", head + "Content-Length: 12abc\r\n\r\n", "HTTP/1.1 400 "},
      {"two lengths", head + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 400 "},
      {"chunked body", head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 411 "},
      {"body too large", head + "Content-Length: 10000000\r\n\r\n", "HTTP/1.1 413 "},
      {"unknown expectation", head + "Expect: 200-ok\r\nContent-Length: 1\r\n\r\nx",
       "HTTP/1.1 417 "},
      {"head too large", head + "X-Pad: " + std::string(20000, 'p') + "\r\n\r\n", "HTTP/1.1 431 "},
      {"HTTP/2 by name", "GET /api/usuario/1 HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
      {"no version", "GET /api/usuario/1\r\n\r\n", "HTTP/1.1 400 "},
      {"space before colon", head + "Content-Length : 1\r\n\r\nx", "HTTP/1.1 400 "},
      {"HTTP/1.1 without Host", "GET /api/usuario/1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"two Hosts", head + "Host: localhost\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 400 "},
      {"two different Idempotency-Keys",
       head + "Idempotency-Key: a\r\nIdempotency-Key: b\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    // Each case needs a connection of its own, since the server closes it after the refusal.
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    // The result is ignored because the server may answer and close before it has taken
    // everything, as with the 20000-byte header.
    client.Send(c.request);
    const std::string reply = client.ReadToClose();
    EXPECT_TRUE(reply.starts_with(c.status)) << c.what << ": " << reply.substr(0, 80);
    // Without this a reply followed by silence would pass too, since ReadToClose also returns on a
    // timeout.
    EXPECT_TRUE(client.closed()) << c.what;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << c.what;
  }
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);
}

TEST_F(HttpWireTest, MultipartGets415AndTheConnectionStaysUsable) {
  httplib::Client client("127.0.0.1", port_);
  httplib::MultipartFormDataItems items;
  // Empty file name and content type make these plain form fields, so the same data is refused as
  // multipart and accepted below as a URL-encoded form.
  for (const auto& [name, value] : testing::PlayerFields()) items.push_back({name, value, "", ""});
  auto multipart = client.Post("/api/usuario", items);
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 415);
  auto form = client.Post("/api/usuario", testing::Encode(testing::PlayerFields()), kForm);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(testing::TotalRows(*storage_), 1u);
}

TEST_F(HttpWireTest, KeepAliveAnswersPipelinedRequestsAndExpectContinue) {
  RawClient client(port_);
  ASSERT_TRUE(client.ok());
  const std::string body = testing::Encode(testing::PlayerFields());
  // The blank line is left off so that an Expect header can still be added to the same head.
  const std::string post = "POST /api/usuario HTTP/1.1\r\nHost: localhost\r\nContent-Type: " +
                           std::string(kForm) + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n";
  // Two requests in one write: two replies, in order.
  client.Send(post + "\r\n" + body + post + "\r\n" + body);
  // Waiting for the second number means both replies are in hand; 100 must then stand before 101.
  const std::string two = client.ReadUntil("\"Id\":101");
  EXPECT_NE(two.find("\"Id\":100"), std::string::npos) << two;
  EXPECT_LT(two.find("\"Id\":100"), two.find("\"Id\":101")) << two;
  EXPECT_FALSE(client.closed());

  // A client that waits for 100 Continue before the body (curl does for large bodies).
  client.Clear();
  // Only the head is sent. A server that waited for the body first would leave both sides waiting.
  client.Send(post + "Expect: 100-continue\r\n\r\n");
  EXPECT_TRUE(client.ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 100 Continue\r\n\r\n"));
  client.Send(body);
  const std::string third = client.ReadUntil("\"Id\":102");
  // Searched for rather than compared at the start, because the interim reply is still at the
  // front of the received bytes.
  EXPECT_NE(third.find("HTTP/1.1 200 OK"), std::string::npos) << third;

  // An HTTP/1.0 client knows no interim reply: it gets the final one only.
  RawClient old(port_);
  const std::string oldPost = "POST /api/usuario HTTP/1.0\r\nContent-Type: " + std::string(kForm) +
                              "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nExpect: 100-continue\r\n\r\n";
  old.Send(oldPost);
  // Gives the server time to send an interim reply, if it wrongly would, before the body arrives
  // and makes it needless.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  old.Send(body);
  // An HTTP/1.0 request that does not ask for keep-alive ends with the connection, so the close
  // marks the end of the reply.
  const std::string fourth = old.ReadToClose();
  EXPECT_TRUE(fourth.starts_with("HTTP/1.1 200 OK")) << fourth.substr(0, 60);
  // Two pipelined posts, one after 100 Continue and one over HTTP/1.0.
  EXPECT_EQ(testing::TotalRows(*storage_), 4u);
}

// The value is split at commas, and an IPv6 address keeps its brackets. An empty entry, a path, a
// space or a wildcard makes the whole command line an error.
TEST(ParseCommandLine, HostNamesAreAListOfPlainNames) {
  const Command ok = ParseCommandLine({"serve", "--db", "r.db", "--host", "zorvik.school.lan,aula3,[fd00::5]"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(ok));
  EXPECT_EQ(std::get<ServeCommand>(ok).hosts, (std::vector<std::string>{"zorvik.school.lan", "aula3", "[fd00::5]"}));
  for (const char* bad : {"", "a,,b", "evil.example/x", "a b", "*"}) {
    EXPECT_TRUE(std::holds_alternative<CliError>(ParseCommandLine({"serve", "--db", "r.db", "--host", bad}, nullptr)))
        << bad;
  }
}

TEST_F(HttpWireTest, WritesFromOtherSitesAndForeignHostNamesAreRefused) {
  HttpServer::Limits limits;
  limits.hosts = {"zorvik.school"};
  Restart(limits);
  // Read after Restart, as the port from SetUp no longer applies.
  const std::string port = std::to_string(port_);
  const std::string here = "localhost:" + port;
  const std::string body = testing::Encode(testing::PlayerFields());
  // `headers` must hold whole lines, each with its own line break, since the next header follows
  // directly.
  const auto post = [&](const std::string& headers) {
    return "POST /api/usuario HTTP/1.1\r\n" + headers + "Content-Type: " + kForm +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // Host is judged for reads as well as writes: an unknown name gives 421, names compare without
  // regard to case, and they must match whole, so localhost.evil.example fails. For writes,
  // Sec-Fetch-Site: same-origin lets even Origin: null pass, while a null or different Origin
  // without it gives 403, another port included. The 404 in the last case shows that the bound
  // address got past the Host check and only the player is unknown.
  const struct {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"the game, which sends neither Origin nor Sec-Fetch-Site", post("Host: " + here + "\r\n"), "200"},
      {"the browser build, same origin",
       post("Host: " + here + "\r\nOrigin: http://" + here + "\r\nSec-Fetch-Site: same-origin\r\n"), "200"},
      {"the login page's own form, which sends no referrer",
       post("Host: " + here + "\r\nOrigin: null\r\nSec-Fetch-Site: same-origin\r\n"), "200"},
      {"a name given with --host", post("Host: ZORVIK.school:" + port + "\r\nOrigin: http://zorvik.school:" + port + "\r\n"), "200"},
      {"a no-cors fetch from another site",
       post("Host: " + here + "\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n"), "403"},
      {"another site's form, Origin only", post("Host: " + here + "\r\nOrigin: http://evil.example\r\n"), "403"},
      {"Sec-Fetch-Site only", post("Host: " + here + "\r\nSec-Fetch-Site: cross-site\r\n"), "403"},
      {"a site beside this one", post("Host: " + here + "\r\nSec-Fetch-Site: same-site\r\n"), "403"},
      {"another port of this host", post("Host: " + here + "\r\nOrigin: http://localhost:1\r\n"), "403"},
      {"a sandboxed page", post("Host: " + here + "\r\nOrigin: null\r\n"), "403"},
      {"another site's page, Origin and Sec-Fetch-Site",
       post("Host: " + here + "\r\nOrigin: null\r\nSec-Fetch-Site: cross-site\r\n"), "403"},
      {"a rebound name", post("Host: evil.example:" + port + "\r\n"), "421"},
      {"a read under a rebound name", "GET /api/usuario/100 HTTP/1.1\r\nHost: evil.example\r\n\r\n", "421"},
      {"the page under a rebound name", "GET /dashboard HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n", "421"},
      {"the bound address", "GET /api/usuario/999 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "404"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    client.Send(c.request);
    // Reads just the head, because an accepted request leaves the connection open and there is no
    // close to wait for.
    const std::string reply = client.ReadUntil("\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + std::string(c.status) + " ")) << c.what << ": " << reply.substr(0, 60);
  }
  EXPECT_EQ(testing::TotalRows(*storage_), 4u) << "only the four accepted posts are stored";
}

TEST_F(HttpWireTest, ASlowDownloadGoesOnAndOneNobodyReadsIsCutAndLogged) {
  const std::filesystem::path site = dir_.path() / "site";
  std::filesystem::create_directory(site);
  // 8 MiB in a repeating alphabet, so that a lost or shifted piece shows up in the comparison.
  std::string game(8 << 20, '\0');
  for (std::size_t i = 0; i < game.size(); ++i) game[i] = static_cast<char>('a' + i % 26);
  // The temporary stream is flushed and closed at the end of this statement, before the server
  // reads the file.
  std::ofstream(site / "game.wasm", std::ios::binary) << game;
  web_ = site.string();
  HttpServer::Limits limits;
  limits.requestTimeout = std::chrono::milliseconds(300);
  Restart(limits);
  const std::string get = "GET /game.wasm HTTP/1.1\r\nHost: localhost\r\n\r\n";

  // A slow link: the reply takes many deadlines to arrive, and arrives whole.
  RawClient slow(port_, 16 * 1024);
  ASSERT_TRUE(slow.ok());
  slow.Send(get);
  const auto started = std::chrono::steady_clock::now();
  std::size_t bodyAt = std::string::npos;
  while (true) {
    // The body starts 4 bytes after the start of the blank-line mark. Its place is looked up until
    // found and then kept.
    if (bodyAt == std::string::npos && slow.received().find("\r\n\r\n") != std::string::npos) {
      bodyAt = slow.received().find("\r\n\r\n") + 4;
    }
    // The connection stays open after the reply, so the end is known by size.
    if (bodyAt != std::string::npos && slow.received().size() >= bodyAt + game.size()) break;
    if (!slow.ReadSome(32 * 1024) || slow.closed()) break;
    // At most 32 KiB per round, 8 MiB takes at least 256 rounds; with 4 ms each that is about a
    // second, well over the 600 ms checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  EXPECT_GT(std::chrono::steady_clock::now() - started, 2 * limits.requestTimeout) << "not slow enough to show anything";
  // substr with npos as its start would throw, so the test stops here if no head arrived.
  ASSERT_NE(bodyAt, std::string::npos);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of 8 MiB of text twice.
  EXPECT_TRUE(slow.received().substr(bodyAt) == game) << "got " << slow.received().size() - bodyAt << " of " << game.size();
  {
    std::lock_guard lock(logMutex_);
    for (const std::string& line : log_) EXPECT_EQ(line.find("reply cut"), std::string::npos) << line;
  }

  // A client that stops reading: closed after the deadline, and the log says the reply was cut.
  RawClient stuck(port_, 16 * 1024);
  stuck.Send(get);
  // One read of at most 4096 bytes, then no more. The socket stays open, so it is the server that
  // has to end it.
  stuck.ReadSome();
  EXPECT_TRUE(Logged("reply cut: GET /game.wasm 200 after "));
}

TEST_F(HttpWireTest, SlowClientsAreClosedAtTheDeadlineAndNeverHoldTheWorkers) {
  HttpServer::Limits limits;
  limits.workers = 2;
  limits.requestTimeout = std::chrono::milliseconds(1500);
  limits.maxPerAddress = 0;
  Restart(limits);
  // More clients than workers, each sending its request a byte at a time.
  constexpr int kSlow = 12;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(slow.back()->ok());
  }
  // 68 bytes at one per 100 ms would take 6.8 s, so the head is still incomplete at the 1.5 s
  // deadline. Since bytes keep coming, a timer restarted by each one would not fire; the deadline
  // has to cover the whole request.
  const std::string request = "POST /api/usuario HTTP/1.1\r\nHost: localhost\r\nContent-Length: 500\r\n\r\n";
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    for (std::size_t i = 0; dripping && i < request.size(); ++i) {
      // Goes on after the server has closed some of the connections; Send then just returns false.
      // It uses nothing but the descriptor, so the main thread can read from the same client
      // meanwhile.
      for (auto& c : slow) c->Send(std::string_view(&request[i], 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Meanwhile every other client is served.
  httplib::Client probe("127.0.0.1", port_);
  probe.set_read_timeout(5, 0);
  for (int i = 0; i < 10; ++i) {
    auto r = probe.Get("/api/usuario/100");
    ASSERT_TRUE(r) << "probe " << i << " not answered while slow clients hang on";
    // No player exists, so 404 is the ordinary answer and proves that a worker was free to give
    // it.
    EXPECT_EQ(r->status, 404);
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto& c : slow) {
    const std::string reply = c->ReadToClose();
    EXPECT_TRUE(c->closed());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 408 ")) << reply.substr(0, 60);
  }
  dripping = false;
  // The thread uses `slow` and `request`, so it must end before they go out of scope.
  drip.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "closed at the deadline, not when the client gives up";
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);
}

TEST_F(HttpWireTest, OneClientHoldingItsAddressesConnectionsDoesNotKeepItsNeighboursOut) {
  HttpServer::Limits limits;
  limits.maxPerAddress = 3;
  Restart(limits);
  // A slowloris takes every connection its address may open, each with half a request.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(slow.back()->ok());
    // Breaks off inside the Host header, so the server keeps waiting for the rest.
    slow.back()->Send("GET /api/usuario/1 HTTP/1.1\r\nHo");
    // Spaces the connections out, so that which one has waited longest is clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Tablets behind the same address are still answered, each in place of the connection that
  // has waited longest.
  std::vector<std::unique_ptr<RawClient>> tablets;
  // Three slow clients and five tablets make eight connections under a limit of three. The first
  // three tablets take the places of the slow ones, the last two those of tablets already answered
  // and idle.
  for (int i = 0; i < 5; ++i) {
    tablets.push_back(std::make_unique<RawClient>(port_));
    tablets.back()->Send("GET /api/usuario/1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::string reply = tablets.back()->ReadUntil("\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 ")) << "tablet " << i << ": " << reply.substr(0, 60);
  }
  for (auto& c : slow) {
    // A connection that gives up its place is told so with a 408 before it is closed, not just
    // dropped.
    EXPECT_TRUE(c->ReadToClose().starts_with("HTTP/1.1 408 "));
    EXPECT_TRUE(c->closed());
  }
}

}  // namespace
}  // namespace research
