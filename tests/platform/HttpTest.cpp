// The HTTP layer against a real peer on loopback: a cpp-httplib server on a thread of the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Httplib.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include "platform/Http.h"
#include "platform/Task.h"

namespace {

using Kind = HttpResult::Kind;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Polls the layer the way the main loop does until `done` holds. The deadline only keeps a broken
// build from hanging the run; the layer's own limits end every request well before it.
bool PollUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Http::Get().Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A frame: HTTP completions first, then the task step at the frame's game time.
bool RunFrames(const std::function<bool()>& done, const std::vector<Task*>& tasks) {
  return PollUntil([&] {
    GameClock::Set(GameClock::Now() + 1.0 / 60);
    for (Task* t : tasks) t->Poll(GameClock::Now());
    return done();
  });
}

HttpResult Finish(const std::shared_ptr<HttpCall>& call) {
  EXPECT_TRUE(PollUntil([&] { return call->Done(); })) << call->Url();
  return call->Result();
}


struct Received {
  std::string method, body, contentType, authorization, byParser, userAgent;
  bool hasAuthorization = false, hasInjected = false, hasUserAgent = false;
};

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reply written to a socket the client already dropped must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // One request per connection, so idle kept-alive connections never hold the server's threads.
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(/echo/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.matches[1].str(), "text/plain");
    });
    server_.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("a\0b\xff\r\n", 6), "application/octet-stream");
    });
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1].str());
      res.set_content("reply " + req.matches[1].str(), "text/plain");
    });
    server_.Get(R"(/gated/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      gate_.Wait();
      res.set_content(req.matches[1].str(), "text/plain");
    });
    server_.Get("/halfway", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("only part", 9);
        return false;  // the server drops the connection with 991 bytes still owed
      });
    });
    server_.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1].str()), 'x'), "text/plain");
    });
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.method = req.method;
      received_.body = req.body;
      received_.contentType = req.get_header_value("Content-Type");
      received_.hasAuthorization = req.has_header("Authorization");
      received_.authorization = req.get_header_value("Authorization");
      received_.hasInjected = req.has_header("X-Injected");
      received_.hasUserAgent = req.has_header("User-Agent");
      received_.userAgent = req.get_header_value("User-Agent");
      received_.byParser = req.get_param_value("Nombre");
      res.set_content("ok", "text/plain");
    };
    server_.Post("/record", record);
    server_.Get("/record", record);

    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    ASSERT_TRUE(PollUntil([this] { return server_.is_running(); }));

    Http::Get().SetTimeouts(5000, 20000);
    Http::Get().SetAuthToken("");
    Http::Get().SetUserAgent("");
  }

  void TearDown() override {
    gate_.Open();
    EXPECT_TRUE(PollUntil([] { return Http::Get().InFlight() == 0; }));
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
    Http::Get().SetTimeouts(0, 0);
    Http::Get().SetAuthToken("");
    Http::Get().SetUserAgent("");
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  Received Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Gate gate_;
  std::mutex mutex_;
  Received received_;
};

// What a task saw, kept apart from the task so the test can read it afterwards.
struct Outcome {
  std::vector<std::string> order;
  std::map<std::string, HttpResult> results;
};

Task AwaitCall(std::string label, std::shared_ptr<HttpCall> call, std::shared_ptr<Outcome> out) {
  HttpResult result = co_await Http::Send(std::move(call));
  out->order.push_back(label);
  out->results[label] = std::move(result);
}

TEST(HttpEncodeForm, PercentEncodesAllButUnreserved) {
  struct Case {
    FormFields fields;
    std::string expected;
  } cases[] = {
      {{{"a", "1"}, {"b", "x y"}}, "a=1&b=x%20y"},
      {{{"Nombre", "Ana & Leo=1"}}, "Nombre=Ana%20%26%20Leo%3D1"},
      {{{"Centro", "Lucía"}}, "Centro=Luc%C3%ADa"},
      {{{"Lucía", "x"}}, "Luc%C3%ADa=x"},
      {{{"keep", "AZaz09-._~"}}, "keep=AZaz09-._~"},
      {{{"sym", "+/?#%\"'\n"}}, "sym=%2B%2F%3F%23%25%22%27%0A"},
      {{{"empty", ""}, {"", "v"}}, "empty=&=v"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Http::EncodeForm(c.fields), c.expected);
}

TEST_F(HttpTest, FormArrivesAsTypedAndInOrder) {
  const FormFields fields = {
      {"Nombre", "Ana & Leo=1"}, {"Centro", "Lucía"},   {"Ana & Leo=1", "name with symbols"},
      {"Vacio", ""},             {"plus", "1+1=2"},      {"Lucía", "ñ€😀"},
      {"Nombre", "second"},      {"line", "uno\r\ndos"},
  };
  HttpResult r = Finish(Http::Get().PostForm(Url("/record"), fields));
  ASSERT_EQ(r.kind, Kind::Success) << r.error;
  Received got = Last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(got.body, Http::EncodeForm(fields));
  EXPECT_EQ(ParseForm(got.body), fields);
  EXPECT_EQ(got.byParser, "Ana & Leo=1");  // the server's own form parser agrees
}

TEST_F(HttpTest, EmptyFormPostsAnEmptyBody) {
  HttpResult r = Finish(Http::Get().PostForm(Url("/record"), {}));
  ASSERT_EQ(r.kind, Kind::Success) << r.error;
  EXPECT_EQ(Last().method, "POST");
  EXPECT_EQ(Last().body, "");
}

TEST_F(HttpTest, GetReturnsTheBodyBytesAndReleasesTheRequest) {
  auto call = Http::Get().Get(Url("/binary"));
  EXPECT_FALSE(call->Done());
  EXPECT_EQ(Http::Get().InFlight(), 1u);
  HttpResult r = Finish(call);
  EXPECT_EQ(r.kind, Kind::Success);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, std::string("a\0b\xff\r\n", 6));
  EXPECT_EQ(Http::Get().InFlight(), 0u);
  EXPECT_EQ(call.use_count(), 1);  // the layer kept no reference
}

TEST_F(HttpTest, ACallCompletesOnlyInPollEvenWhenItsReplyCameLongBefore) {
  auto call = Http::Get().Get(Url("/binary"));
  Http::Get().Poll();  // hands it over
  // The transfer ends on its own meanwhile; the call is the main loop's and stays as it was.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(call->Done());
  EXPECT_EQ(Http::Get().InFlight(), 1u);
  EXPECT_EQ(Finish(call).kind, Kind::Success);
  EXPECT_EQ(Http::Get().InFlight(), 0u);
}

TEST_F(HttpTest, StatusSortsIntoHttpFailureOrSuccess) {
  struct Case {
    int status;
    Kind kind;
    std::string error;
  } cases[] = {
      {201, Kind::Success, ""},
      {302, Kind::Success, ""},  // redirects are not followed
      {399, Kind::Success, ""},
      {400, Kind::HttpFailure, "HTTP/1.1 400 Bad Request"},
      {404, Kind::HttpFailure, "HTTP/1.1 404 Not Found"},
      {500, Kind::HttpFailure, "HTTP/1.1 500 Internal Server Error"},
      {503, Kind::HttpFailure, "HTTP/1.1 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpResult r = Finish(Http::Get().Get(Url("/status/" + std::to_string(c.status))));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.body, "reply " + std::to_string(c.status));  // a failure keeps the peer's explanation
  }
}

TEST_F(HttpTest, NoWholeReplyIsANetworkFailureWithCurlsDescription) {
  ClosedPort closed;
  ASSERT_GT(closed.Port(), 0);
  struct Case {
    std::string what, url;
    long totalMs;
    std::string error;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed.Port()) + "/", 5000, "Couldn't connect"},
      {"closed half-way", Url("/halfway"), 5000, "transfer closed"},
      {"too slow", Url("/gated/slow"), 300, "timed out"},
      {"unknown host", "http://no-such-host.invalid/", 5000, "resolve"},
      {"not http", "file:///etc/hostname", 5000, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Http::Get().SetTimeouts(5000, c.totalMs);
    HttpResult r = Finish(Http::Get().Get(c.url));
    EXPECT_EQ(r.kind, Kind::NetworkFailure);
    EXPECT_TRUE(Contains(r.error, c.error)) << r.error;
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(HttpTest, OversizedReplyIsRefused) {
  HttpResult fits = Finish(Http::Get().Get(Url("/big/" + std::to_string(Http::kMaxBodyBytes))));
  EXPECT_EQ(fits.kind, Kind::Success) << fits.error;
  EXPECT_EQ(fits.body.size(), Http::kMaxBodyBytes);
  HttpResult over = Finish(Http::Get().Get(Url("/big/" + std::to_string(Http::kMaxBodyBytes + 1))));
  EXPECT_EQ(over.kind, Kind::NetworkFailure);
  EXPECT_TRUE(Contains(over.error, "larger than")) << over.error;
  EXPECT_EQ(over.body, "");
}

TEST_F(HttpTest, BearerTokenGoesWithEveryRequestOnceSet) {
  ASSERT_TRUE(Http::Get().SetAuthToken("dev-7f3a.XY_9~"));
  Finish(Http::Get().Get(Url("/record")));
  EXPECT_EQ(Last().authorization, "Bearer dev-7f3a.XY_9~");
  Finish(Http::Get().PostForm(Url("/record"), {{"a", "1"}}));
  EXPECT_EQ(Last().authorization, "Bearer dev-7f3a.XY_9~");

  ASSERT_TRUE(Http::Get().SetAuthToken(""));
  Finish(Http::Get().Get(Url("/record")));
  EXPECT_FALSE(Last().hasAuthorization);

  // A token that would smuggle in another header line is refused, and nothing is sent in its place.
  EXPECT_FALSE(Http::Get().SetAuthToken("abc\r\nX-Injected: 1"));
  Finish(Http::Get().Get(Url("/record")));
  EXPECT_FALSE(Last().hasAuthorization);
  EXPECT_FALSE(Last().hasInjected);
}

TEST_F(HttpTest, RequestsNameTheProgramOnlyOnceItSaysItsName) {
  Finish(Http::Get().Get(Url("/record")));
  EXPECT_FALSE(Last().hasUserAgent) << Last().userAgent;
  ASSERT_TRUE(Http::Get().SetUserAgent("Quiz/2"));
  Finish(Http::Get().PostForm(Url("/record"), {{"a", "1"}}));
  EXPECT_EQ(Last().userAgent, "Quiz/2");
  EXPECT_FALSE(Http::Get().SetUserAgent("Quiz\r\nX-Injected: 1"));
  Finish(Http::Get().Get(Url("/record")));
  EXPECT_FALSE(Last().hasUserAgent);
  EXPECT_FALSE(Last().hasInjected);
}

TEST_F(HttpTest, ManyRequestsInFlightEachGetsItsOwnReply) {
  // The test peer's listen queue is short: on a busy machine some of 60 connections wait for
  // the kernel to retry them, so this test allows the layer's own default limits.
  Http::Get().SetTimeouts(0, 0);
  std::vector<std::shared_ptr<HttpCall>> calls;
  for (int i = 0; i < 60; ++i) calls.push_back(Http::Get().Get(Url("/echo/n" + std::to_string(i))));
  EXPECT_EQ(Http::Get().InFlight(), 60u);
  ASSERT_TRUE(PollUntil([] { return Http::Get().InFlight() == 0; }));
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(calls[i]->Done());
    EXPECT_EQ(calls[i]->Result().kind, Kind::Success) << calls[i]->Result().error;
    EXPECT_EQ(calls[i]->Result().body, "n" + std::to_string(i));
  }
}

TEST_F(HttpTest, TaskResumesAtItsOwnStepNotInsidePoll) {
  auto out = std::make_shared<Outcome>();
  Task task = AwaitCall("a", Http::Get().Get(Url("/echo/hello")), out);
  EXPECT_FALSE(task.Done());
  ASSERT_TRUE(PollUntil([] { return Http::Get().InFlight() == 0; }));
  EXPECT_TRUE(out->order.empty());  // completion only recorded the result
  task.Poll(GameClock::Now());
  EXPECT_TRUE(task.Done());
  ASSERT_EQ(out->order, std::vector<std::string>{"a"});
  EXPECT_EQ(out->results["a"].kind, Kind::Success);
  EXPECT_EQ(out->results["a"].body, "hello");
}

TEST_F(HttpTest, RepliesMayCompleteInTheOppositeOrder) {
  auto out = std::make_shared<Outcome>();
  Task first = AwaitCall("first", Http::Get().Get(Url("/gated/held")), out);
  Task second = AwaitCall("second", Http::Get().Get(Url("/echo/quick")), out);
  ASSERT_TRUE(RunFrames([&] { return second.Done(); }, {&first, &second}));
  EXPECT_FALSE(first.Done());
  gate_.Open();
  ASSERT_TRUE(RunFrames([&] { return first.Done(); }, {&first, &second}));
  EXPECT_EQ(out->order, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(out->results["first"].body, "held");
  EXPECT_EQ(out->results["second"].body, "quick");
}

TEST_F(HttpTest, DestroyingTheTaskBeforeTheReplyIsSafe) {
  auto out = std::make_shared<Outcome>();
  auto call = Http::Get().Get(Url("/gated/late"));
  std::weak_ptr<HttpCall> watch = call;
  auto task = std::make_unique<Task>(AwaitCall("gone", std::move(call), out));
  RunFrames([] { return true; }, {task.get()});
  task.reset();  // its owner is gone
  gate_.Open();
  ASSERT_TRUE(PollUntil([] { return Http::Get().InFlight() == 0; }));
  EXPECT_TRUE(watch.expired());  // finished and released
  EXPECT_TRUE(out->order.empty());
}

// A self-signed certificate for 127.0.0.1, made for this test only.
const char kTestKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg8PiLXIrxDDuoUCya
/wOeti1BIL2KK0w8oLDhZwpOR4GhRANCAASs8+YRVKF0Z3dDCfmGaOtpJUODB3ko
JIVjmHcBFrT8h8ICtLHckos237wGGpXFEqWyMsst+tvfyljcWjX2n2b6
-----END PRIVATE KEY-----
)";
const char kTestCert[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUaPQt+qmtKedmMwJ0g43X2mWLyH8wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIyMzA5MTEwOFoYDzIxMjYxMTI5
MDkxMTA4WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASs8+YRVKF0Z3dDCfmGaOtpJUODB3koJIVjmHcBFrT8h8ICtLHckos2
37wGGpXFEqWyMsst+tvfyljcWjX2n2b6o2QwYjAdBgNVHQ4EFgQU+G8tuJt2s6/V
r55iOUTDgzw7+wUwHwYDVR0jBBgwFoAU+G8tuJt2s6/Vr55iOUTDgzw7+wUwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQCmPpLQZt6qoBWIuyvNGR5iAS9TcHkQA2Nc7po625+uQQIhAMuyN2D5ty4UKSUQ
VYQ70h9gM+UWf5YF5JV0WIqaxL2A
-----END CERTIFICATE-----
)";

TEST(HttpsTest, PeerWithAnUntrustedCertificateIsRefused) {
  std::signal(SIGPIPE, SIG_IGN);
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zorvik_https_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "key.pem") << kTestKey;
  std::ofstream(dir / "cert.pem") << kTestCert;
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  ASSERT_TRUE(PollUntil([&] { return server.is_running(); }));

  Http::Get().SetTimeouts(5000, 20000);
  HttpResult r = Finish(Http::Get().Get("https://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(r.kind, Kind::NetworkFailure);
  EXPECT_TRUE(Contains(r.error, "SSL certificate problem")) << r.error;
  EXPECT_EQ(r.body, "");

  Http::Get().SetTimeouts(0, 0);
  server.stop();
  thread.join();
  fs::remove_all(dir);
}

}  // namespace
