// The event stream on the server: what it says it takes, event posts stored once per key in
// both stores, bad posts refused whole; and pseudonyms for the four tables.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Cli.h"
#include "CsvExport.h"
#include "Events.h"
#include "Handler.h"
#include "Pseudonyms.h"
#include "Schema.h"
#include "TestBackends.h"

namespace research {
namespace {

// One event's form, as the game writes it, with the order number given.
testing::Fields EventFields(int orden, const std::string& tipo = "File.Edit") {
  // The form is built by walking EventRecord().fields, so its pairs stand in record order and a
  // field added to the record turns up here by itself. Integers start as "0" and other kinds as
  // empty text, then four names get values: EventFields(2) has Orden "2", Tipo "File.Edit" and
  // Sesion "s1".
  testing::Fields f;
  for (const FieldLayout& field : EventRecord().fields) {
    std::string v = field.kind == FieldKind::Integer ? "0" : "";
    if (field.name == "Orden") v = std::to_string(orden);
    if (field.name == "Tipo") v = tipo;
    if (field.name == "Sesion") v = "s1";
    if (field.name == "Programa") v = "flechas=derecha,empty";
    f.emplace_back(std::string(field.name), v);
  }
  return f;
}

// Encodes twice: each event becomes a form of its own, and that whole text is then the value of
// one pair named kEventField. The outer encoding escapes the inner & and =, so they can't split
// the outer form. The name repeats once per event, and the pairs keep the order of the events.
std::string EventPost(const std::vector<testing::Fields>& events) {
  testing::Fields outer;
  for (const auto& e : events) outer.emplace_back(std::string(kEventField), testing::Encode(e));
  return testing::Encode(outer);
}

// Each TEST_P below runs once per backend. storage_ is declared after db_, so it is destroyed
// first, while the database it was opened from still exists.
class EventsTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    storage_ = db_->Open();
  }
  // Builds a new handler for each post, so a repeat has to be recognised from what storage holds,
  // not from a member of an earlier handler. It also lets several threads call Post at once, with
  // storage_ as the object they share. The clock is fixed, which makes the received time of a row
  // comparable as exact text.
  Response Post(const std::string& body, std::optional<std::string> key) {
    RequestHandler handler(*storage_, {"", [] { return std::string("2026-12-23T10:00:00Z"); }, {}});
    Request r{"POST", std::string(kEventsPath), "", "", body};
    r.idempotencyKey = std::move(key);
    return handler.Handle(r);
  }
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
};

TEST_P(EventsTest, TheServerSaysItTakesEventsAndStoresEachOncePerKey) {
  RequestHandler handler(*storage_, {});
  const Response caps = handler.Handle({"GET", std::string(kCapabilitiesPath), "", "", ""});
  EXPECT_EQ(caps.status, 200);
  EXPECT_NE(caps.body.find("\"eventos\""), std::string::npos) << caps.body;
  // Capabilities can only be read: the same path with POST answers 405, not 404.
  EXPECT_EQ(handler.Handle({"POST", std::string(kCapabilitiesPath), "", "", ""}).status, 405);

  const std::string body = EventPost({EventFields(1, "Session.Start"), EventFields(2), EventFields(3)});
  const Response first = Post(body, "abc.1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_NE(first.body.find("\"stored\":3"), std::string::npos) << first.body;
  // The reply was lost and the game sends the record again: nothing new.
  const Response again = Post(body, "abc.1");
  // The reply counts new and repeated events apart. A repeat under the same key is still answered,
  // with 0 stored and 3 repeated, so the sender can tell that its events are there.
  EXPECT_NE(again.body.find("\"stored\":0,\"repeated\":3"), std::string::npos) << again.body;
  // Another record with a key of its own.
  EXPECT_EQ(Post(EventPost({EventFields(4)}), "abc.2").status, 200);
  // Three rows come from key abc.1 and one from abc.2. Column 2 is Orden, column 3 is Tipo and the
  // last column holds the clock's text, so rows[3][2] being "4" also shows that rows are read in
  // the order they were stored.
  const auto rows = testing::Rows(*storage_, EventRecord());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][3], "Session.Start");
  EXPECT_EQ(rows[3][2], "4");
  EXPECT_EQ(rows[0].back(), "2026-12-23T10:00:00Z");
  // The four tables are untouched by events.
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);
}

TEST_P(EventsTest, OnePostSentByManyAtOnceIsStoredOnce) {
  // A device that sent again while its first post was still being stored, through several
  // server processes: each event once.
  std::vector<testing::Fields> events;
  for (int i = 1; i <= 40; ++i) events.push_back(EventFields(i));
  const std::string body = EventPost(events);
  std::vector<std::thread> senders;
  // Sized before the first thread starts and not resized later: each thread writes its own
  // element, so no lock is needed. The statuses are checked afterwards on the main thread.
  std::vector<int> status(6);
  for (std::size_t t = 0; t < status.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The body and the status vector
    // are captured by reference, and both outlive the threads, which are joined below.
    senders.emplace_back([&, t] { status[t] = Post(body, "same.7").status; });
  }
  // The joins must come before status and the rows are read; until then a sender may still be
  // writing.
  for (std::thread& t : senders) t.join();
  // The senders that find the events already stored must get 200 too, since to a device any other
  // status would look like a lost post.
  for (int s : status) EXPECT_EQ(s, 200);
  const auto rows = testing::Rows(*storage_, EventRecord());
  ASSERT_EQ(rows.size(), 40u);
  // Forty rows alone would not show that they are the right ones: row 0 must have Orden 1 and row
  // 39 Orden 40, with no gap, repeat or mixed order.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][2], std::to_string(i + 1));
}

TEST_P(EventsTest, APostWithOneBadEventStoresNothing) {
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases{
      {"a field missing", EventPost({EventFields(1), testing::Without(EventFields(2), "Nivel")})},
      {"a number that is not one", EventPost({EventFields(1), testing::With(EventFields(2), "Orden", "x")})},
      {"a field of another name",
       testing::Encode({{"evento", testing::Encode(EventFields(1))}, {"<script>alert(1)</script>", "Ana"}})},
      {"no event at all", ""},
      {"too many events", EventPost(std::vector<testing::Fields>(kMaxEventsInPost + 1, EventFields(1)))},
  };
  for (const Case& c : cases) {
    const Response r = Post(c.body, std::nullopt);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_EQ(r.body.find("script"), std::string::npos) << "the client's words are not sent back: " << r.body;
  }
  EXPECT_TRUE(testing::Rows(*storage_, EventRecord()).empty());
}

TEST_P(EventsTest, ADatabaseOfTheLastReleaseGetsTheEventTableAndKeepsItsRows) {
  // A database as the release before the event stream left it: no event table.
  storage_.reset();
  db_ = testing::MakeTestDb(GetParam());
  db_->MakeAtVersion(testing::StepThatAdds(EventRecord().table) - 1);
  // The export says why it cannot read it.
  EXPECT_THROW(testing::Rows(*db_->Open(StorageMode::ExistingOnly), EventRecord()), StorageError);
  storage_ = db_->Open();
  EXPECT_EQ(Post(EventPost({EventFields(1)}), "k").status, 200);
  EXPECT_EQ(testing::Rows(*storage_, EventRecord()).size(), 1u);
}

ZV_INSTANTIATE_FOR_BACKENDS(EventsTest);

TEST(Pseudonyms, AClassLetterStaysOnlyWhenItIsOneLetter) {
  // Anything may be typed for the letter (the server keeps up to 200 bytes): a name, a class
  // called after its teacher. One letter and the stage are what a study needs.
  const std::string key = "0123456789abcdef-secret";
  const std::string typed200 = std::string(198, 'x') + "_P";
  struct Case {
    std::string stored, exported;
  };
  for (const Case& c : std::vector<Case>{
           {"B_I", "B_I"},
           {"b_P", "b_P"},
           {"NA_-", "NA_-"},
           {"Z", "Z"},
           {"", ""},
           {"Delfines_I", Pseudonym(key, "ClaseLetra", "Delfines") + "_I"},
           {"Lucía García_P", Pseudonym(key, "ClaseLetra", "Lucía García") + "_P"},
           {"Ñ_I", Pseudonym(key, "ClaseLetra", "Ñ") + "_I"},
           {"AB", Pseudonym(key, "ClaseLetra", "AB")},
           {"A_X", Pseudonym(key, "ClaseLetra", "A_X")},
           {"=HYPERLINK(1)_I", Pseudonym(key, "ClaseLetra", "=HYPERLINK(1)") + "_I"},
           {typed200, Pseudonym(key, "ClaseLetra", std::string(198, 'x')) + "_P"},
       }) {
    EXPECT_EQ(PseudonymisedClassLetter(key, c.stored), c.exported) << c.stored;
  }
  // The same class typed twice gives one pseudonym, so its children still group together.
  EXPECT_EQ(PseudonymisedClassLetter(key, "Delfines_I").substr(0, 17),
            PseudonymisedClassLetter(key, "Delfines_P").substr(0, 17));
}

TEST(Pseudonyms, HmacSha256MatchesTheStandardsTestVectors) {
  auto hex = [](const std::vector<uint8_t>& v) {
    std::string s;
    // Two hex digits and the closing NUL: the byte 10 is written as "0a". The comma operator keeps
    // the append inside the loop without braces.
    char b[3];
    for (uint8_t x : v) std::snprintf(b, sizeof b, "%02x", x), s += b;
    return s;
  };
  EXPECT_EQ(hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 1000 bytes are fifteen full 64-byte blocks and 40 bytes more, so this goes through the block
  // loop and the padding. Only the first 8 bytes of the digest are compared.
  EXPECT_EQ(hex(Sha256(std::string(1000, 'a'))).substr(0, 16), "41edece42d63e8d9");
  // RFC 4231, test cases 2 and 6 (a key longer than a block).
  EXPECT_EQ(hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Pseudonyms, TheExportReplacesNamesStablyAndKeepsEverythingElse) {
  testing::ScratchDir dir;
  SqliteStorage storage((dir.path() / "r.db").string());
  storage.Insert(PlayerRecord(), *[] {
    static Values v;
    FormResult f = ReadForm(PlayerRecord(), testing::Encode(testing::With(testing::PlayerFields(), "Nombre", "Lucía")));
    v = f.values;
    return &v;
  }(), "t");
  const std::string key = "0123456789abcdef-secret";
  auto exported = [&](const std::string& k) {
    const std::unique_ptr<Storage> view = PseudonymisedView(storage, k);
    return testing::Rows(*view, PlayerRecord());
  };
  const auto plain = testing::Rows(storage, PlayerRecord());
  const auto once = exported(key);
  const auto twice = exported(key);
  const auto other = exported("another key, also long");
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once, twice);
  EXPECT_EQ(once[0][2], Pseudonym(key, "Nombre", "Lucía"));
  EXPECT_EQ(once[0][2].size(), 17u);
  EXPECT_NE(once[0][2], other[0][2]);
  EXPECT_NE(Pseudonym(key, "Nombre", "Lucía"), Pseudonym(key, "Centro", "Lucía"));
  for (std::size_t i = 0; i < plain[0].size(); ++i) {
    const std::string column = Columns(PlayerRecord())[i];
    if (IsNameColumn("usuario", column)) {
      EXPECT_EQ(once[0][i], plain[0][i] == "NA" ? "NA" : Pseudonym(key, column, plain[0][i])) << column;
    } else if (column == kClassLetterColumn) {
      EXPECT_EQ(once[0][i], PseudonymisedClassLetter(key, plain[0][i]));
    } else {
      EXPECT_EQ(once[0][i], plain[0][i]) << column;
    }
  }
  // The key is never built in: no key, or one too short to guess, is an error.
  const auto keyFile = dir.path() / "key";
  std::ofstream(keyFile) << "short\n";
  EXPECT_THROW(ReadPseudonymKey(keyFile), std::runtime_error);
  EXPECT_THROW(ReadPseudonymKey(dir.path() / "none"), std::runtime_error);
  std::ofstream(keyFile) << key << "\n";
  EXPECT_EQ(ReadPseudonymKey(keyFile), key);

  const Command parsed = ParseCommandLine({"export", "--db", "x", "--out", "o", "--pseudonymise", "--pseudonym-key", "k"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ExportCommand>(parsed));
  EXPECT_TRUE(std::get<ExportCommand>(parsed).pseudonymise);
  EXPECT_EQ(std::get<ExportCommand>(parsed).keyFile, "k");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"export", "--db", "x", "--out", "o", "--pseudonym-key", "k"},
        std::vector<std::string>{"export", "--db", "x", "--out", "o", "--progsnap2", "--pseudonymise"},
        std::vector<std::string>{"export", "--db", "x", "--out", "o", "--progsnap2=yes"}}) {
    EXPECT_TRUE(std::holds_alternative<CliError>(ParseCommandLine(bad, nullptr))) << bad.back();
  }
}

}  // namespace
}  // namespace research
