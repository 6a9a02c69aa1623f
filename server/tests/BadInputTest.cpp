// Bad input in every number and text field of the game's records: what the server answers,
// and that nothing of it is stored.
#include <gtest/gtest.h>

#include <memory>

#include "Handler.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Encode;
using testing::With;

// Hands requests straight to a RequestHandler, without a network, and checks the status of each
// reply and then the number of rows in the store. The tests count on starting with no rows, so the
// final total shows whether a refused request left something behind. They run once for each
// backend instantiated at the end.
class BadInputTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(
        *storage_, RequestHandler::Options{"", [] { return std::string("2024-03-05T08:00:00Z"); }, {}});
  }
  // Declared in the order of use: destruction runs backwards, so the handler goes before the
  // storage it refers to.
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<RequestHandler> handler_;
};

TEST_P(BadInputTest, EveryNumberFieldRefusesValuesPastThirtyTwoBits) {
  const struct {
    const char* path;
    testing::Fields fields;
  } records[] = {
      {"/api/usuario", testing::PlayerFields()},
      {"/api/partida", testing::MatchFields(1)},
      {"/api/estadistica", testing::LevelFields(1)},
  };
  for (const auto& rec : records) {
    for (const auto& [name, value] : rec.fields) {
      // Only fields whose sample value is made of digits and minus signs are tried; one holding
      // "Ana" is passed over.
      if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) continue;
      // The first two lie one past the ends of int32. 4294967297 is 2^32 + 1 and would pass for 1
      // if cut to 32 bits; the twenty nines overflow 64 bits too. "+1" and " 1" are in range but
      // not plainly written.
      for (const char* bad : {"2147483648", "-2147483649", "4294967297", "99999999999999999999", "+1", " 1"}) {
        const Response r =
            handler_->Handle({"POST", rec.path, "", "", Encode(With(rec.fields, name, bad))});
        EXPECT_EQ(r.status, 400) << rec.path << " " << name << "=" << bad << ": " << r.body;
      }
    }
  }
  for (const char* path : {"/api/usuario/2147483648", "/api/usuario/-2147483649", "/api/usuario/4294967297",
                           "/api/partida/4294967297"}) {
    const Response r = handler_->Handle({std::string(path).starts_with("/api/usuario") ? "GET" : "POST", path, "", "",
                                         Encode(testing::MatchFinalFields(1, 1))});
    EXPECT_EQ(r.status, 400) << path << ": " << r.body;
  }
  EXPECT_EQ(testing::TotalRows(*storage_), 0u);
}

TEST_P(BadInputTest, NamesWithControlCharactersOrBrokenUtf8AreRefused) {
  const std::string rest = Encode(testing::Without(testing::PlayerFields(), "Nombre"));
  // %ED%A0%80 would decode to U+D800 and %F4%90%80%80 to U+110000, one past the last code point;
  // %E2%82 lacks its third byte.
  const struct {
    const char* what;
    const char* encoded;
    int status;
  } cases[] = {
      {"NUL", "Ana%00", 400},
      {"escape", "Ana%1B", 400},
      {"DEL", "Ana%7F", 400},
      {"C1 next line", "Ana%C2%85", 400},
      {"overlong NUL", "Ana%C0%80", 400},
      {"surrogate", "Ana%ED%A0%80", 400},
      {"past U+10FFFF", "Ana%F4%90%80%80", 400},
      {"cut-off sequence", "Ana%E2%82", 400},
      {"a raw byte that is not UTF-8", "Ana\xFF", 400},
      {"200 bytes of two-byte letters", "%C3%B1", 200},  // repeated below to 200 bytes
      {"letters and an emoji", "Luc%C3%ADa%20%F0%9F%90%9C", 200},
  };
  for (const auto& c : cases) {
    std::string name = c.encoded;
    if (name == "%C3%B1")
      for (int i = 1; i < 100; ++i) name += "%C3%B1";
    const Response r = handler_->Handle({"POST", "/api/usuario", "", "", rest + "&Nombre=" + name});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // The two names answered with 200, and nothing else.
  EXPECT_EQ(testing::TotalRows(*storage_), 2u);
}

ZV_INSTANTIATE_FOR_BACKENDS(BadInputTest);

}  // namespace
}  // namespace research
