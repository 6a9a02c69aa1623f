// Strict reading of the game's form posts: percent-decoding, UTF-8 and type checks.
// Error messages name fields, never their values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "research/Records.h"

namespace research {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct FormResult {
  bool ok = false;
  Values values;      // in the record's field order, when ok
  std::string error;  // what is wrong, when not ok
  std::vector<std::string> cut;  // fields whose text was longer than its bound and was cut
};

// Splits an application/x-www-form-urlencoded body into decoded name/value pairs.
// A piece without "=", a "%" not followed by two hex digits, or a decoded name or value that
// is not valid UTF-8 is an error.
std::optional<FormPairs> DecodeForm(std::string_view body, std::string& error);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// True when valid UTF-8 text holds a C0 or C1 control character or DEL.
bool HasControlCharacter(std::string_view utf8);
// The text without its control characters (C0, DEL, C1) and without bytes that are not UTF-8:
// what a reply may quote of a request.
std::string CleanText(std::string_view text);
// Optional "-", then decimal digits, within the 32-bit signed range.
std::optional<int32_t> ParseInt32(std::string_view text);
// "yyyy-MM-dd HH:mm:ss" naming a real calendar date and time of day.
bool IsDateTime(std::string_view text);

// Decodes the body and checks it against the record: every field exactly once, no other
// field, each value of its field's type. A text longer than its bound is cut with FitText (the
// game cuts the same way) and named in `cut`, never refused.
// `later`: the value a field takes when the form lacks it, for fields added to the record after
// the first release (a game of an earlier release never sends them); an empty value there
// means none, given as an empty text that the stores write as NULL, whatever the field's
// kind. Every other field is required.
FormResult ReadForm(const RecordLayout& record, std::string_view body,
                    const std::map<std::string_view, std::string_view>& later = {});

}  // namespace research
