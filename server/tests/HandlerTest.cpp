/*
 * Feeds requests straight into RequestHandler, with no network between, and checks both the
 * replies and the rows they leave in storage. The fixture opens a database for the backend given
 * as the test parameter and puts a handler with a fixed clock on it. Tests post forms built from
 * field lists, take the number out of the reply as the game would, and use it in the next form: a
 * match names its player, a level and a final record name their match. Rows and TotalRows then
 * read the tables behind the handler's back. Two plain tests at the end do without a database: one
 * uses a storage that throws, the other compares secrets.
 */
#include "Handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "TestBackends.h"

namespace research {
namespace {

using testing::Encode;
using testing::Fields;
using testing::GameReadsId;
using testing::Rows;
using testing::TotalRows;

// The handler's clock returns this constant, so the time column can be compared exactly along with
// the rest of the row.
constexpr const char* kStamp = "2024-03-05T08:00:00Z";

class HandlerTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    Open();
  }

  // Doubles as a restart: db_ stays, so a second call finds the data of the first. With an empty
  // token, posts without an Authorization value are accepted.
  void Open(std::string token = "") {
    // The handler was built on *storage_, so it goes first. Resetting storage_ by hand closes the
    // old one before the new one opens; plain assignment would open the new one while the old
    // still existed.
    handler_.reset();
    storage_.reset();
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(
        *storage_, RequestHandler::Options{std::move(token), [] { return std::string(kStamp); }, {}});
  }

  // The request's parts go in the order method, path, content type, authorization, body. `auth` is
  // the whole header value, scheme included, as in "Bearer abc".
  Response Post(const std::string& path, const std::string& body, const std::string& auth = "") {
    return handler_->Handle({"POST", path, "application/x-www-form-urlencoded", auth, body});
  }
  Response Get(const std::string& path) { return handler_->Handle({"GET", path, "", "", ""}); }

  // Posts a record that must be accepted and returns the number the game reads from the reply.
  int32_t Created(const std::string& path, const Fields& fields) {
    const Response r = Post(path, Encode(fields));
    EXPECT_EQ(r.status, 200) << r.body;
    const std::optional<int32_t> id = GameReadsId(r.body);
    EXPECT_TRUE(id.has_value()) << r.body;
    // ASSERT macros need a void function, so a failed post is recorded by the EXPECTs and yields
    // -1, which then fails the caller's comparison.
    return id.value_or(-1);
  }

  // Members are destroyed in reverse order: handler, then storage, then the database beneath them.
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<RequestHandler> handler_;
};

// The record's own key comes first and the time stamp last, with the field values between them in
// list order, so a field list has to follow the column order of its table.
std::vector<std::string> ExpectedRow(int32_t key, const Fields& fields) {
  std::vector<std::string> row{std::to_string(key)};
  for (const auto& f : fields) row.push_back(f.second);
  row.push_back(kStamp);
  return row;
}

TEST_P(HandlerTest, StoresEveryRecordFieldForFieldLinkedByTheGivenNumbers) {
  const int32_t player = Created("/api/usuario", testing::PlayerFields());
  const int32_t match = Created("/api/partida", testing::MatchFields(player));
  const int32_t level = Created("/api/estadistica", testing::LevelFields(match));
  // The match number goes both in the path and in the form's Id; the two must agree, or the reply
  // is 400.
  const int32_t final = Created("/api/partida/" + std::to_string(match),
                                testing::MatchFinalFields(match, player));
  EXPECT_EQ(player, kFirstPlayerNumber) << "never 1, the game's own number";
  EXPECT_EQ(match, 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(final, match) << "the final reply names the match it closed";

  // The final record's expected key is the literal 1, its own running number, and not `final`,
  // which holds the match number from the reply. They are equal here only because both are first
  // of their kind.
  const struct {
    const RecordLayout& record;
    std::vector<std::string> row;
  } tables[] = {
      {PlayerRecord(), ExpectedRow(player, testing::PlayerFields())},
      {MatchRecord(), ExpectedRow(match, testing::MatchFields(player))},
      {LevelRecord(), ExpectedRow(level, testing::LevelFields(match))},
      {MatchFinalRecord(), ExpectedRow(1, testing::MatchFinalFields(match, player))},
  };
  for (const auto& t : tables) {
    const auto rows = Rows(*storage_, t.record);
    // Must be an ASSERT: rows[0] below would read past the end of an empty result.
    ASSERT_EQ(rows.size(), 1u) << t.record.table;
    EXPECT_EQ(rows[0], t.row) << t.record.table;
  }
}

TEST_P(HandlerTest, NumbersCountUpPerRecordKindAndFinalRecordsPile) {
  EXPECT_EQ(Created("/api/usuario", testing::PlayerFields()), kFirstPlayerNumber);
  EXPECT_EQ(Created("/api/usuario", testing::PlayerFields()), kFirstPlayerNumber + 1);
  // The players above got kFirstPlayerNumber and the one after it, yet matches naming players 2
  // and 1 are accepted: the player number is not checked against the player table.
  EXPECT_EQ(Created("/api/partida", testing::MatchFields(2)), 1);
  EXPECT_EQ(Created("/api/partida", testing::MatchFields(1)), 2);
  // A level sent before the match reply arrived carries 0; it is kept as sent.
  EXPECT_EQ(Created("/api/estadistica", testing::LevelFields(0)), 1);
  // Each reset of the same match sends another final record; all are kept.
  Created("/api/partida/2", testing::MatchFinalFields(2, 1));
  Created("/api/partida/2", testing::MatchFinalFields(2, 1));
  const auto finals = Rows(*storage_, MatchFinalRecord());
  ASSERT_EQ(finals.size(), 2u);
  // Column 0 is the final record's own number, 2 for the second one sent.
  EXPECT_EQ(finals[1][0], "2");
  EXPECT_EQ(finals[1][1], "2") << "column Id is the match";

  // The README's query for each match's last final record: the one with the moods after play
  // for match 2 (sent last, with a device clock that went back), the only one for match 1.
  Created("/api/partida/2", testing::With(testing::With(testing::MatchFinalFields(2, 1), "AnimoPos2", "5"),
                                          "FechaHora", "2024-03-05 08:00:00"));
  // This is the fourth final record, so match 1 holds a higher record number than match 2. The
  // rows expected below, 4 and then 3, therefore show that the query sorts by match and not by
  // record number.
  Created("/api/partida/1", testing::MatchFinalFields(1, 2));
  // The query is run as it stands in the README, so a change of schema that breaks the documented
  // text fails here.
  std::ifstream readme(std::filesystem::path(ZORVIK_SERVER_FIXTURES) / ".." / ".." / "README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string doc = text.str();
  const std::size_t mark = doc.find("<!-- last-final-query -->");
  // Without this stop a missing marker would go on as npos, and the + 7 below would wrap round to
  // position 6 and cut out some unrelated text.
  ASSERT_NE(mark, std::string::npos);
  // 7 is the length of the opening fence with its line break, so the query starts on the line
  // after it.
  const std::size_t from = doc.find("```sql\n", mark) + 7;
  const std::string query = doc.substr(from, doc.find("```", from) - from);
  std::vector<std::vector<std::string>> last;
  storage_->Select(query, {}, [&](const std::vector<std::string>& r) { last.push_back(r); });
  ASSERT_EQ(last.size(), 2u) << query;
  EXPECT_EQ(last[0][0], "4");  // IdFinal
  EXPECT_EQ(last[0][1], "1");  // Id, the match
  EXPECT_EQ(last[1][0], "3");
  EXPECT_EQ(last[1][1], "2");
  // Record 3 carries an earlier device time than a reader might expect of the last one, so a query
  // that picked by FechaHora could miss it; the mood 5 marks the right record.
  EXPECT_EQ(last[1][11], "5") << "AnimoPos2 of the record sent last";
}

TEST_P(HandlerTest, GameReaderFindsTheNumberInEveryCreatingReply) {
  // Past the first few numbers too: the reader must not depend on the digit count.
  for (int i = 0; i < 12; ++i) Created("/api/usuario", testing::PlayerFields());
  // Twelve players came before, so this is the thirteenth and its number is the first plus 12.
  const Response player = Post("/api/usuario", Encode(testing::PlayerFields()));
  EXPECT_EQ(GameReadsId(player.body), kFirstPlayerNumber + 12) << player.body;
  const Response match = Post("/api/partida", Encode(testing::MatchFields(112)));
  EXPECT_EQ(GameReadsId(match.body), 1) << match.body;
  const Response level = Post("/api/estadistica", Encode(testing::LevelFields(1)));
  EXPECT_EQ(GameReadsId(level.body), 1) << level.body;
}

TEST_P(HandlerTest, LookupTellsOnlyNumberAndExistence) {
  const int32_t player = Created("/api/usuario", testing::PlayerFields());
  const Response known = Get("/api/usuario/" + std::to_string(player));
  EXPECT_EQ(known.status, 200);
  EXPECT_GE(testing::PieceCount(known.body), 4u) << known.body;
  EXPECT_EQ(GameReadsId(known.body), player);
  for (const auto& [name, value] : testing::PlayerFields()) {
    EXPECT_EQ(known.body.find(name), std::string::npos) << name;
    // Values of one or two characters are skipped, since they can turn up by chance: a "1" is also
    // found inside the player's number.
    if (value.size() > 2) {
      EXPECT_EQ(known.body.find(value), std::string::npos) << value;
    }
  }

  // A well-formed number without a player gives 404, and so do 0 and -1. Text that is no 32-bit
  // number gives 400. 4294967297 is 2^32 + 1, which cut to 32 bits would be 1.
  EXPECT_EQ(Get("/api/usuario/" + std::to_string(player + 1)).status, 404);
  EXPECT_EQ(Get("/api/usuario/1").status, 404);
  EXPECT_EQ(Get("/api/usuario/0").status, 404);
  EXPECT_EQ(Get("/api/usuario/-1").status, 404);
  EXPECT_EQ(Get("/api/usuario/abc").status, 400);
  EXPECT_EQ(Get("/api/usuario/").status, 400);
  EXPECT_EQ(Get("/api/usuario/1x").status, 400);
  EXPECT_EQ(Get("/api/usuario/4294967297").status, 400) << "must not wrap to 1";
}

TEST_P(HandlerTest, BadRequestsStoreNothing) {
  // Player and match exist so that each bad request below can fail only for the reason its case
  // names; final1 would be accepted for match 1.
  Created("/api/usuario", testing::PlayerFields());
  Created("/api/partida", testing::MatchFields(1));
  const size_t before = TotalRows(*storage_);

  const std::string player = Encode(testing::PlayerFields());
  const std::string final1 = Encode(testing::MatchFinalFields(1, 1));
  // An empty content type is let through, so those cases reach the check they are meant for and
  // not 415. The oversized body also repeats Otros, which alone would give 400, so its 413 shows
  // that size is judged first. 2147483648 is one more than a 32-bit signed integer holds, and %ED
  // is an í in Latin-1 but a broken sequence in UTF-8.
  const struct {
    const char* what;
    std::string method, path, contentType, body;
    int status;
  } cases[] = {
      {"unknown path", "POST", "/api/usuarios", "", player, 404},
      {"unknown path", "POST", "/api", "", player, 404},
      {"unknown path", "GET", "/", "", "", 404},
      {"case matters", "POST", "/API/usuario", "", player, 404},
      {"GET on a form path", "GET", "/api/usuario", "", "", 405},
      {"POST on the lookup", "POST", "/api/usuario/1", "", player, 405},
      {"PUT", "PUT", "/api/partida/1", "", final1, 405},
      {"non-numeric match", "POST", "/api/partida/abc", "", final1, 400},
      {"empty match number", "POST", "/api/partida/", "", final1, 400},
      {"match number beyond 32 bits", "POST", "/api/partida/4294967297", "", final1, 400},
      {"unknown match", "POST", "/api/partida/2", "",
       Encode(testing::MatchFinalFields(2, 1)), 404},
      {"final Id differs from path", "POST", "/api/partida/1", "",
       Encode(testing::MatchFinalFields(2, 1)), 400},
      {"oversized body", "POST", "/api/usuario", "",
       player + "&Otros=" + std::string(kMaxBodyBytes, 'x'), 413},
      {"broken percent-encoding", "POST", "/api/usuario", "", player + "%4", 400},
      {"bad hex in escape", "POST", "/api/usuario", "",
       Encode(testing::Without(testing::PlayerFields(), "Otros")) + "&Otros=%ZZ", 400},
      {"invalid UTF-8", "POST", "/api/usuario", "",
       Encode(testing::Without(testing::PlayerFields(), "Nombre")) + "&Nombre=Luc%EDa", 400},
      {"control character", "POST", "/api/usuario", "",
       Encode(testing::With(testing::PlayerFields(), "Otros", "a\nb")), 400},
      {"missing field", "POST", "/api/usuario", "",
       Encode(testing::Without(testing::PlayerFields(), "Genero")), 400},
      {"unknown field", "POST", "/api/usuario", "", player + "&Apellido=X", 400},
      {"field twice", "POST", "/api/usuario", "", player + "&Exp=51", 400},
      {"integer not a number", "POST", "/api/usuario", "",
       Encode(testing::With(testing::PlayerFields(), "EdadMeses", "sesenta")), 400},
      {"integer beyond 32 bits", "POST", "/api/partida", "",
       Encode(testing::With(testing::MatchFields(1), "Puntuacion2", "2147483648")), 400},
      {"empty integer", "POST", "/api/estadistica", "",
       Encode(testing::With(testing::LevelFields(1), "Nivel", "")), 400},
      {"bad date", "POST", "/api/partida", "",
       Encode(testing::With(testing::MatchFields(1), "FechaHora", "2024-02-30 10:00:00")), 400},
      {"empty body", "POST", "/api/estadistica", "", "", 400},
      {"JSON instead of a form", "POST", "/api/usuario", "application/json", "{}", 415},
      {"multipart", "POST", "/api/usuario", "multipart/form-data; boundary=x", player, 415},
  };
  for (const auto& c : cases) {
    const Response r = handler_->Handle({c.method, c.path, c.contentType, "", c.body});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  EXPECT_EQ(TotalRows(*storage_), before);
}

// The media type is compared without regard to case, and parameters after the semicolon do not
// count.
TEST_P(HandlerTest, FormContentTypeMayCarryACharset) {
  const Response r = handler_->Handle({"POST", "/api/usuario",
                                       "Application/X-WWW-Form-Urlencoded; charset=utf-8", "",
                                       Encode(testing::PlayerFields())});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_P(HandlerTest, WritesNeedTheDeviceTokenWhenOneIsSet) {
  Open("s3cr3t-Token");
  const std::string body = Encode(testing::PlayerFields());
  // The token must match whole and in case: one character less, one more or other capitals are
  // refused. The scheme name may be written in either case, so "bearer" passes.
  const struct {
    const char* auth;
    int status;
  } cases[] = {
      {"", 401},
      {"Bearer", 401},
      {"Bearer ", 401},
      {"Bearer s3cr3t-Toke", 401},
      {"Bearer s3cr3t-Token2", 401},
      {"Bearer S3CR3T-TOKEN", 401},
      {"Basic s3cr3t-Token", 401},
      {"s3cr3t-Token", 401},
      {"Bearer s3cr3t-Token", 200},
      {"bearer s3cr3t-Token", 200},
  };
  size_t stored = 0;
  for (const auto& c : cases) {
    const Response r = Post("/api/usuario", body, c.auth);
    EXPECT_EQ(r.status, c.status) << "'" << c.auth << "'";
    if (r.status == 200) ++stored;
    // Counted after each case, so a refused request that still stored a row fails at its own line.
    EXPECT_EQ(TotalRows(*storage_), stored) << "'" << c.auth << "'";
  }
  // Final match records are writes too.
  Post("/api/partida", Encode(testing::MatchFields(1)), "Bearer s3cr3t-Token");
  // The match was created just above, so only the lacking token can explain the refusal.
  EXPECT_EQ(Post("/api/partida/1", Encode(testing::MatchFinalFields(1, 1))).status, 401);
  EXPECT_TRUE(Rows(*storage_, MatchFinalRecord()).empty());
  // The lookup reveals nothing personal and the game may ask it without the token.
  EXPECT_EQ(Get("/api/usuario/" + std::to_string(kFirstPlayerNumber)).status, 200);
}

TEST_P(HandlerTest, DataSurvivesARestart) {
  Created("/api/usuario", testing::PlayerFields());
  Created("/api/partida", testing::MatchFields(1));
  Open();  // closes and reopens the database
  EXPECT_EQ(Get("/api/usuario/" + std::to_string(kFirstPlayerNumber)).status, 200);
  // The handler is new, so the next number can only come from what the database holds.
  EXPECT_EQ(Created("/api/usuario", testing::PlayerFields()), kFirstPlayerNumber + 1)
      << "numbers go on";
  EXPECT_EQ(Created("/api/partida/1", testing::MatchFinalFields(1, 1)), 1);
  EXPECT_EQ(Rows(*storage_, PlayerRecord())[0],
            ExpectedRow(kFirstPlayerNumber, testing::PlayerFields()));
}

TEST_P(HandlerTest, ForeignDatabaseIsRefused) {
  const std::unique_ptr<testing::TestDb> other = testing::MakeTestDb(GetParam());
  // The table has a name the server uses but other columns. Opening must fail in either mode
  // rather than adopt or alter it.
  other->Exec("CREATE TABLE usuario (\"Id\" INTEGER PRIMARY KEY, \"Nombre\" TEXT)");
  EXPECT_THROW(other->Open(), StorageError);
  EXPECT_THROW(other->Open(StorageMode::ExistingOnly), StorageError);

  const std::unique_ptr<testing::TestDb> empty = testing::MakeTestDb(GetParam());
  EXPECT_THROW(empty->Open(StorageMode::ExistingOnly), StorageError);
  // Had the first attempt left tables behind, this second one would find them and succeed.
  EXPECT_THROW(empty->Open(StorageMode::ExistingOnly), StorageError) << "and created nothing";
}

// Supplies the parameter values; gtest runs no TEST_P test without an instantiation.
ZV_INSTANTIATE_FOR_BACKENDS(HandlerTest);

// Stands in for a database that breaks while in use: storing and looking up both throw the error
// type that real storage throws, while ForEachRow visits nothing.
class FailingStorage final : public Storage {
 public:
  StoredRecord Store(const RecordLayout&, const Values&, std::string_view, std::string_view) override {
    throw StorageError("disk I/O error");
  }
  bool Exists(const RecordLayout&, int32_t) override { throw StorageError("disk I/O error"); }
  void ForEachRow(const RecordLayout&,
                  const std::function<void(const std::vector<std::string>&)>&) override {}
};

TEST(HandlerStorageFailure, AnswersServerErrorAndLogsNoData) {
  FailingStorage storage;
  std::vector<std::string> log;
  // No token and no clock are given; the third option collects the log lines for the checks below.
  RequestHandler handler(storage, {"", {}, [&](std::string_view l) { log.emplace_back(l); }});
  const Response r =
      handler.Handle({"POST", "/api/usuario", "", "", testing::Encode(testing::PlayerFields())});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(handler.Handle({"GET", "/api/usuario/1", "", "", ""}).status, 500);
  ASSERT_EQ(log.size(), 2u);
  // "Luc" begins the player's name and stops before the í, so it is found whether the name was
  // logged plain or percent-encoded.
  EXPECT_EQ(log[0].find("Luc"), std::string::npos);
}

TEST(SecretsEqual, ComparesWholeSecrets) {
  EXPECT_TRUE(SecretsEqual("abc", "abc"));
  EXPECT_TRUE(SecretsEqual("", ""));
  EXPECT_FALSE(SecretsEqual("abc", "abd"));
  EXPECT_FALSE(SecretsEqual("abc", "ab"));
  EXPECT_FALSE(SecretsEqual("ab", "abc"));
  EXPECT_FALSE(SecretsEqual("abc", ""));
  // The first string is two characters long, the second of them a zero byte. A comparison that
  // stops at the zero, as C string functions do, would call the two equal.
  EXPECT_FALSE(SecretsEqual(std::string("a\0", 2), "a"));
}

}  // namespace
}  // namespace research
