#include "Form.h"

#include <algorithm>
#include <charconv>

namespace research {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both hex digits must lie inside the text: "%4" is refused here, while "%41" passes and
      // gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= in.size()) return false;
      const int hi = HexDigit(in[i + 1]);
      const int lo = HexDigit(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Decodes the code point starting at text[i]; returns its length, 0 when malformed.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len;
  // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // which is below 0x80 and is refused at the end.
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check of its
  // own.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads a fixed-width run of digits, or gives -1 when another character is among them. The caller
// must make sure that pos + count lies within the text.
int Digits(std::string_view s, std::size_t pos, std::size_t count) {
  int v = 0;
  for (std::size_t k = pos; k < pos + count; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool HasControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    std::size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) len = 1;  // not for us to judge here; IsValidUtf8 does
    // Works on code points, not bytes, because 0x80 to 0x9F also occur as continuation bytes: "À"
    // is C3 80 and must pass. Tab and line breaks count as control characters here.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    i += len;
  }
  return false;
}

std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      ++i;
      continue;
    }
    if (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  // Ten digits are enough for any 32-bit value and keep the 64-bit sum below from overflowing.
  // Leading zeros count towards the ten, and a leading "+" fails the digit check.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (text.starts_with('-')) v = -v;
  // The sign is applied before the range check, so "-2147483648" is accepted while "2147483648" is
  // not.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

bool IsDateTime(std::string_view s) {
  // yyyy-MM-dd HH:mm:ss
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':')
    return false;
  const int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  const int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
  // A part that is not numeric arrives as -1 and fails its lower bound here. The month must be
  // settled before it is used as an index into kDays.
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int monthDays = (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
  return day <= monthDays;
}

std::optional<FormPairs> DecodeForm(std::string_view body, std::string& error) {
  FormPairs pairs;
  // An empty body is a valid form without pairs; without this return the loop would see one empty
  // piece and report a missing '='.
  if (body.empty()) return pairs;
  std::size_t start = 0;
  // The "<=" lets the loop see an empty last piece, so "a=1&" is refused for its trailing '&'.
  // After the real last piece, start becomes size + 1 and the loop ends.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      error = "form piece without '='";
      return std::nullopt;
    }
    std::string name, value;
    // Decoding comes after the split at '&' and '=', so an encoded "%26" stays part of its value.
    // Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c".
    if (!PercentDecode(piece.substr(0, eq), name) || !PercentDecode(piece.substr(eq + 1), value)) {
      error = "broken percent-encoding";
      return std::nullopt;
    }
    if (!IsValidUtf8(name) || !IsValidUtf8(value)) {
      error = "text is not valid UTF-8";
      return std::nullopt;
    }
    pairs.emplace_back(std::move(name), std::move(value));
    start = end + 1;
  }
  return pairs;
}

FormResult ReadForm(const RecordLayout& record, std::string_view body,
                    const std::map<std::string_view, std::string_view>& later) {
  FormResult result;
  std::optional<FormPairs> pairs = DecodeForm(body, result.error);
  if (!pairs) return result;

  std::vector<const std::string*> found(record.fields.size(), nullptr);
  for (const auto& pair : *pairs) {
    // Named here, as clang 14 cannot capture a structured binding in the lambda below.
    const std::string& name = pair.first;
    const std::string& value = pair.second;
    const auto it = std::find_if(record.fields.begin(), record.fields.end(),
                                 [&](const FieldLayout& f) { return f.name == name; });
    if (it == record.fields.end()) {
      // The name may be anything a client sent; do not echo it.
      result.error = "unknown field";
      return result;
    }
    const std::size_t index = static_cast<std::size_t>(it - record.fields.begin());
    if (found[index] != nullptr) {
      result.error = "field " + std::string(it->name) + " given twice";
      return result;
    }
    found[index] = &value;
  }

  result.values.reserve(record.fields.size());
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const FieldLayout& field = record.fields[i];
    const std::string fieldName(field.name);
    const auto fill = later.find(field.name);
    if (found[i] == nullptr && fill == later.end()) {
      result.error = "field " + fieldName + " missing";
      return result;
    }
    const std::string text = found[i] ? *found[i] : std::string(fill->second);
    if (!found[i] && text.empty()) {
      result.values.emplace_back(std::string());  // no value: stored as NULL
      continue;
    }
    switch (field.kind) {
      case FieldKind::Integer: {
        const std::optional<int32_t> n = ParseInt32(text);
        if (!n) {
          result.error = "field " + fieldName + " is not a 32-bit integer";
          return result;
        }
        result.values.emplace_back(*n);
        break;
      }
      case FieldKind::DateTime:
        if (!IsDateTime(text)) {
          result.error = "field " + fieldName + " is not a date-time yyyy-MM-dd HH:mm:ss";
          return result;
        }
        result.values.emplace_back(text);
        break;
      case FieldKind::Text:
        if (HasControlCharacter(text)) {
          result.error = "field " + fieldName + " holds a control character";
          return result;
        }
        if (text.size() > field.maxBytes) {
          result.values.emplace_back(FitText(text, field.maxBytes));
          result.cut.push_back(fieldName);
        } else {
          result.values.emplace_back(text);
        }
        break;
    }
  }
  result.ok = true;
  return result;
}

}  // namespace research
