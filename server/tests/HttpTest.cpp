// The server over real loopback HTTP, with httplib's client.
#include "HttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <thread>

#include "SqliteStorage.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Encode;
using testing::GameReadsId;

constexpr const char* kForm = "application/x-www-form-urlencoded";

class HttpTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    Start();
  }
  void TearDown() override { Stop(); }

  void Start(std::string token = "") {
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(*storage_,
                                                RequestHandler::Options{std::move(token), {}, {}});
    server_ = std::make_unique<HttpServer>(*handler_, [this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  void Stop() {
    client_.reset();
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    handler_.reset();
    storage_.reset();
  }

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
  std::vector<std::string> log_;
};

TEST_P(HttpTest, GameSessionOverLoopback) {
  // httplib encodes this form itself, as any HTTP client would.
  httplib::Params params;
  for (const auto& [name, value] : testing::PlayerFields()) params.emplace(name, value);
  auto player = client_->Post("/api/usuario", params);
  ASSERT_TRUE(player) << httplib::to_string(player.error());
  EXPECT_EQ(player->status, 200) << player->body;
  const std::optional<int32_t> id = GameReadsId(player->body);
  ASSERT_EQ(id, kFirstPlayerNumber);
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
  EXPECT_EQ(log[0], "POST /api/usuario 200");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("Luc"), std::string::npos) << line;
    EXPECT_EQ(line.find("androidMasivo"), std::string::npos) << line;
  }
}

TEST_P(HttpTest, OversizedAndMalformedRequestsStoreNothing) {
  const std::string big = Encode(testing::PlayerFields()) + "&Otros=" +
                          std::string(kMaxBodyBytes + 1, 'x');
  auto tooBig = client_->Post("/api/usuario", big, kForm);
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);

  auto broken = client_->Post("/api/usuario", Encode(testing::PlayerFields()) + "%E", kForm);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_NE(broken->body.find("percent"), std::string::npos) << broken->body;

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
  Stop();
  Start("device-7f3a");
  const std::string body = Encode(testing::PlayerFields());
  auto none = client_->Post("/api/usuario", body, kForm);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  auto wrong = client_->Post("/api/usuario", {{"Authorization", "Bearer device-7f3b"}}, body, kForm);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);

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
  Start();
  auto known = client_->Get("/api/usuario/" + std::to_string(kFirstPlayerNumber));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->status, 200);
  auto next = client_->Post("/api/usuario", Encode(testing::PlayerFields()), kForm);
  ASSERT_TRUE(next);
  EXPECT_EQ(GameReadsId(next->body), kFirstPlayerNumber + 1);
}

ZV_INSTANTIATE_FOR_BACKENDS(HttpTest);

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
