// The shared record rules: cutting a text to its bound, the idempotency key's form, and what
// the server does with a text longer than its bound.
#include "research/Records.h"

#include <gtest/gtest.h>

#include "Handler.h"
#include "SqliteStorage.h"
#include "TestSupport.h"

namespace research {
namespace {

TEST(FitText, CutsAtACharacterBoundary) {
  const std::string emoji = "\xF0\x9F\x90\x9C";  // 4 bytes
  const struct {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"Ana", 200, "Ana"},
      {"Ana", 3, "Ana"},
      {"Ana", 2, "An"},
      {"Ana", 0, ""},
      {"a\xC3\xB1", 2, "a"},            // ñ cut in two: dropped whole
      {"a\xC3\xB1", 3, "a\xC3\xB1"},
      {"ab" + emoji, 5, "ab"},          // 1, 2 or 3 bytes of the emoji: none of it
      {"ab" + emoji, 4, "ab"},
      {"ab" + emoji, 3, "ab"},
      {"ab" + emoji + "c", 6, "ab" + emoji},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},  // €€
  };
  for (const auto& c : cases) EXPECT_EQ(FitText(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST(IsIdempotencyKey, LettersDigitsAndFourMarksUpTo128) {
  const struct {
    std::string key;
    bool ok;
  } cases[] = {
      {"7f3a-01", true},
      {"dev:57.rec_0001", true},
      {std::string(128, 'k'), true},
      {std::string(129, 'k'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"a\"b", false},
      {"a\r\nX: y", false},
      {"\xC3\xB1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIdempotencyKey(c.key), c.ok) << c.key;
}

TEST(LongTexts, AreCutToTheirBoundStoredAndLoggedNeverRefused) {
  testing::ScratchDir dir;
  SqliteStorage storage((dir.path() / "r.db").string());
  std::vector<std::string> log;
  RequestHandler handler(storage, {"", {}, [&](std::string_view l) { log.emplace_back(l); }});
  std::string name;  // 101 two-byte letters: 202 bytes, one letter past the bound
  for (int i = 0; i < 101; ++i) name += "\xC3\xB1";
  const std::string remarks(kRemarksMaxBytes + 5, 'r');
  const testing::Fields fields =
      testing::With(testing::With(testing::PlayerFields(), "Nombre", name), "Otros", remarks);
  const Response r = handler.Handle({"POST", "/api/usuario", "", "", testing::Encode(fields)});
  ASSERT_EQ(r.status, 200) << r.body;
  const auto rows = testing::Rows(storage, PlayerRecord());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], name.substr(0, kTextMaxBytes));
  EXPECT_EQ(rows[0][14], remarks.substr(0, kRemarksMaxBytes));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "usuario: field Nombre cut to its bound");
  EXPECT_EQ(log[1], "usuario: field Otros cut to its bound");
}

}  // namespace
}  // namespace research
