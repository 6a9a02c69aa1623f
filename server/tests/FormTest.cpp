/*
 * Checks how a posted form is read, from the smallest piece up: numbers, dates and UTF-8 text,
 * then DecodeForm, which splits a body into name and value pairs, then ReadForm, which fits those
 * pairs to a record. ReadForm gives typed values in the record's order, so the tests pick them by
 * index. Its ok flag is asserted before values are used. No database is involved.
 */
#include "Form.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace research {
namespace {

TEST(ParseInt32, AcceptsOnlyPlainDecimalInRange) {
  const struct {
    const char* text;
    std::optional<int32_t> want;
  } cases[] = {
      {"0", 0},
      {"51", 51},
      {"-7", -7},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5a", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  // Out of range means no value, not a clamped or wrapped one: 2147483647 is read, and one more
  // gives nullopt. Leading zeros are plain decimal, so 007 is 7, and a minus is allowed where a
  // plus is not.
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.want) << "'" << c.text << "'";
}

TEST(IsDateTime, ChecksLayoutAndCalendar) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"2024-03-05 09:15:00", true},  {"2024-02-29 23:59:59", true},
      {"2023-02-29 10:00:00", false}, {"1900-02-29 10:00:00", false},
      {"2000-02-29 10:00:00", true},  {"2024-04-31 10:00:00", false},
      {"2024-13-01 10:00:00", false}, {"2024-00-10 10:00:00", false},
      {"2024-01-00 10:00:00", false}, {"2024-01-01 24:00:00", false},
      {"2024-01-01 10:60:00", false}, {"2024-01-01 10:00:60", false},
      {"2024-01-01T10:00:00", false}, {"2024-1-01 10:00:00", false},
      {"2024-01-01 10:00", false},    {"2024-01-01 10:00:00Z", false},
      {"", false},
  };
  // The day is checked against its month and year: 1900 divides by 100 but not by 400, so it has
  // no 29 February, while 2000 has one. The layout is fixed at 19 characters, which rules out a
  // one-digit month, missing seconds or a zone letter.
  for (const auto& c : cases) EXPECT_EQ(IsDateTime(c.text), c.want) << c.text;
}

TEST(Utf8, RejectsMalformedSequencesAndControls) {
  const struct {
    // A std::string and not a const char*, since one case has a NUL in the middle and its length
    // must be given.
    std::string text;
    bool valid;
    bool control;
  } cases[] = {
      {"Lucía Ñúñez 😀", true, false},
      {"\xC3", false, false},              // cut short
      {"\xC0\xAF", false, false},          // overlong "/"
      {"\xE0\x80\xAF", false, false},      // overlong
      {"\xED\xA0\x80", false, false},      // surrogate
      {"\xF4\x90\x80\x80", false, false},  // above U+10FFFF
      {"\xFF", false, false},
      {"a\x80", false, false},  // lone continuation byte
      {"tab\there", true, true},
      {"line\nbreak", true, true},
      {std::string("nul\0x", 5), true, true},
      {"del\x7F", true, true},
      {"c1\xC2\x85", true, true},  // U+0085, next line
      {"nbsp\xC2\xA0", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::Encode({{"t", c.text}});
    // Control characters are only looked for in valid text, so the control value in the malformed
    // cases is never compared.
    if (c.valid) {
      EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.text;
    }
  }
}

TEST(DecodeForm, DecodesPlusAndPercentAndRejectsBrokenPieces) {
  std::string error;
  // A plus is a space, and hex digits may be of either case. Escapes are decoded after the body is
  // split, so %26 and %3D end up as & and = inside the value and don't start a new pair.
  const auto pairs = DecodeForm("Nombre=Luc%C3%ADa+P%c3%a9rez&Otros=a%26b%3Dc&Vacio=", error);
  ASSERT_TRUE(pairs) << error;
  ASSERT_EQ(pairs->size(), 3u);
  EXPECT_EQ((*pairs)[0], (std::pair<std::string, std::string>{"Nombre", "Lucía Pérez"}));
  EXPECT_EQ((*pairs)[1].second, "a&b=c");
  EXPECT_EQ((*pairs)[2].second, "");

  // Broken escapes, and pieces without an equals sign: the trailing & in a=1& leaves an empty
  // piece, which is refused too. In a=%C3 the escape is sound, but the byte it gives is a cut-off
  // UTF-8 sequence.
  for (const char* bad : {"a=%", "a=%4", "a=%G0", "a=%%", "a", "a=1&b", "a=1&", "a=%C3"}) {
    EXPECT_FALSE(DecodeForm(bad, error)) << bad;
  }
}

TEST(ReadForm, KeepsRecordOrderWhateverTheSendingOrder) {
  testing::Fields fields = testing::MatchFields(57);
  std::reverse(fields.begin(), fields.end());
  const FormResult result = ReadForm(MatchRecord(), testing::Encode(fields));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(std::get<std::string>(result.values[0]), "androidMasivo_Handheld");
  // The fourth value is 57 although the fields were sent backwards, so values are placed by field
  // name and not by arrival.
  EXPECT_EQ(std::get<int32_t>(result.values[3]), 57);
}

TEST(ReadForm, AFieldAddedAfterTheFirstReleaseMayBeMissingAndTakesItsFill) {
  // A game of an earlier release sends the match without its last field.
  testing::Fields fields = testing::MatchFields(57);
  // Takes the name from the record itself, so the test follows whichever field comes last.
  const std::string last(MatchRecord().fields.back().name);
  fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == last; }),
               fields.end());
  EXPECT_FALSE(ReadForm(MatchRecord(), testing::Encode(fields)).ok);  // required, unless added later
  const FormResult result = ReadForm(MatchRecord(), testing::Encode(fields), {{last, "0"}});
  ASSERT_TRUE(result.ok) << result.error;
  // The fill is given as text and read like a sent value: "0" comes out as the integer 0.
  EXPECT_EQ(std::get<int32_t>(result.values.back()), 0);
  // Sent, it counts as sent.
  const FormResult sent = ReadForm(MatchRecord(), testing::Encode(testing::MatchFields(57)), {{last, "0"}});
  ASSERT_TRUE(sent.ok) << sent.error;
}

TEST(ReadForm, TextBoundsFollowTheField) {
  const std::string two_hundred(200, 'x');
  EXPECT_TRUE(ReadForm(PlayerRecord(),
                       testing::Encode(testing::With(testing::PlayerFields(), "Nombre", two_hundred)))
                  .ok);
  // Longer is cut to the bound, the same way the game cuts, never refused.
  const FormResult tooLong = ReadForm(
      PlayerRecord(),
      testing::Encode(testing::With(testing::PlayerFields(), "Nombre", two_hundred + "y")));
  ASSERT_TRUE(tooLong.ok) << tooLong.error;
  // 201 characters went in and the first 200 are kept; the cut list names the field, so a caller
  // can tell that text was lost.
  EXPECT_EQ(std::get<std::string>(tooLong.values[1]), two_hundred);
  EXPECT_EQ(tooLong.cut, std::vector<std::string>{"Nombre"});
  const FormResult remarks = ReadForm(
      PlayerRecord(), testing::Encode(testing::With(testing::PlayerFields(), "Otros",
                                                    std::string(1500, 'z'))));
  ASSERT_TRUE(remarks.ok);
  // Remarks have a bound of their own, counted in bytes; the 1500 letters sent are cut to it.
  EXPECT_EQ(std::get<std::string>(remarks.values[13]).size(), kRemarksMaxBytes);
  // A long executed path is a normal level record.
  std::string path = "[";
  // 500 numbers running from 0 to 15 again and again make a text of 1187 characters, far beyond
  // the 200 allowed for a name, so the bound has to come from the field.
  for (int i = 0; i < 500; ++i) path += (i ? "," : "") + std::to_string(i % 16);
  path += "]";
  EXPECT_TRUE(
      ReadForm(LevelRecord(), testing::Encode(testing::With(testing::LevelFields(1),
                                                            "VectorEjecutado", path)))
          .ok);
}

}  // namespace
}  // namespace research
