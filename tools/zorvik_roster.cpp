// zorvik-roster: shows a device roster file as JSON, or writes one from JSON.
//   zorvik-roster show FILE          prints the record's members as they are in the file
//   zorvik-roster import JSON FILE   writes FILE from JSON ("-" reads JSON from stdin)
// Both keep the game's own limits: show refuses a file the game would not load, and import
// writes only a file the game loads as it is, replacing FILE whole (a failed write leaves the
// old file). import holds the folder of FILE as the game does (waiting a few seconds for
// another tool, never writing while the game is open on it). Exit codes: 0 done, 1 a file
// could not be read or written, 2 bad arguments, 3 the folder is in use by the game.

#include "platform/DataLock.h"
#include "platform/Files.h"
#include "platform/Nrbf.h"
#include "state/GameData.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {

using Names = std::vector<std::optional<std::string>>;

// How long import waits for another tool that holds the folder.
constexpr double kWaitForLockSeconds = 5;

// A roster's JSON takes a few times the bytes of its file.
constexpr size_t kMaxJson = 4 * kLimitesGameData.maxBytes;

// Reads the stream in 64 KiB chunks and hands the data over only on success; on failure out is
// left as it was and error says why.
bool ReadWhole(std::istream& in, size_t maxBytes, std::string* out, std::string* error) {
  std::string data;
  char buffer[65536];
  // The last chunk usually comes short, which makes read() fail although bytes arrived, so
  // gcount() is asked too. For 70000 bytes the first pass takes 65536, the second fails but still
  // yields 4464, and the third yields 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after each chunk, so an endless input is refused once it is at most one buffer past
    // the limit instead of filling memory.
    if (data.size() > maxBytes) {
      *error = "larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
  }
  // Reaching the end sets the eof and fail bits as a matter of course; the bad bit alone tells a
  // real read error from a normal end.
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  *out = std::move(data);
  return true;
}

// The path "-" means standard input. Both sources go through ReadWhole, so the same size limit
// holds for either.
bool ReadFile(const std::string& path, size_t maxBytes, std::string* out, std::string* error) {
  if (path == "-") return ReadWhole(std::cin, maxBytes, out, error);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open";
    return false;
  }
  return ReadWhole(in, maxBytes, out, error);
}

// ---------------------------------------------------------------- JSON out

void PutString(std::ostream& out, const std::string& s) {
  out << '"';
  // The bytes are taken as unsigned: with a signed char, those from 0x80 up would be negative,
  // pass the test for control characters and be escaped. This way UTF-8 sequences go out
  // unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out << esc;
    } else {
      out << c;
    }
  }
  out << '"';
}

void PutInts(std::ostream& out, const int32_t* v, size_t n) {
  out << '[';
  for (size_t i = 0; i < n; ++i) out << (i ? ", " : "") << v[i];
  out << ']';
}

// The record's members in the game's order, each as the file holds it.
std::string ToJson(const NrbfObject& obj) {
  std::ostringstream out;
  out << "{";
  bool first = true;
  for (const MiembroGameData& m : kMiembrosGameData) {
    const std::string name(m.nombre);
    // The result of Find is used without a test, so every member in kMiembrosGameData must be
    // present. Show calls this only after LeerGameData has accepted the same bytes.
    const NrbfValue& value = *obj.Find(name);
    out << (first ? "\n  " : ",\n  ");
    first = false;
    PutString(out, name);
    out << ": ";
    if (const auto* i = std::get_if<int32_t>(&value)) {
      out << *i;
    } else if (const auto* v = std::get_if<std::vector<int32_t>>(&value)) {
      PutInts(out, v->data(), v->size());
    } else if (const auto* g = std::get_if<NrbfGrid>(&value)) {
      out << '[';
      for (int32_t r = 0; r < g->rows; ++r) {
        out << (r ? ",\n    " : "\n    ");
        // The grid is stored row after row, so row r starts at r * cols: with 5 columns, row 2
        // starts at index 10. The cast comes before the product so that it is not computed in 32
        // bits.
        PutInts(out, g->values.data() + static_cast<size_t>(r) * g->cols, static_cast<size_t>(g->cols));
      }
      out << (g->rows ? "\n  ]" : "]");
    } else {
      // The one kind left after the three tests above; std::get throws if the value holds anything
      // else.
      const auto& names = std::get<Names>(value);
      out << '[';
      for (size_t i = 0; i < names.size(); ++i) {
        out << (i ? ", " : "");
        if (names[i]) {
          PutString(out, *names[i]);
        } else {
          out << "null";
        }
      }
      out << ']';
    }
  }
  out << "\n}\n";
  return out.str();
}

// ---------------------------------------------------------------- JSON in
// Just enough JSON for a roster: objects, arrays, strings, null and whole numbers.

struct Json {
  // The type says which of the fields below carries the value; the others keep their defaults, so
  // number is 0 for anything that is not a number.
  enum class Type { kNull, kNumber, kString, kArray, kObject } type = Type::kNull;
  int64_t number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;
};

// A recursive descent parser: Value looks at the next character and hands over to Object, Array,
// String or Number, which call Value again for what they contain. They share the cursor pos_,
// which only moves forward, so one parser reads one document. A false from any of them ends the
// whole parse.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  // Success needs the whole text to be used up: "{} x" is refused, while trailing white space is
  // fine. error is written on failure only.
  std::optional<Json> ParseDocument(std::string* error) {
    Json value;
    if (Value(&value, 0)) {
      Space();
      if (pos_ == s_.size()) return value;
      Fail("unexpected text after the value");
    }
    *error = error_;
    return std::nullopt;
  }

 private:
  // Deep enough for an object of arrays of arrays.
  static constexpr int kMaxDepth = 3;

  // Keeps the first message, the one nearest the cause, and returns false so that callers can fail
  // and return in one expression. The offset is where the cursor stands at that moment, which may
  // be just past the offending character.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at offset " + std::to_string(pos_);
    return false;
  }
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // Skips white space before looking, and that stays skipped even when c is not there; the callers
  // may then test another character at the same place.
  bool Eat(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Value(Json* out, int depth) {
    Space();
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON");
    const char c = s_[pos_];
    if (c == '{' || c == '[') {
      // The depth counts the containers already open. A grid uses all three: the object is entered
      // at depth 0, the member's array at 1 and a row at 2; an array inside a row would be met at
      // 3 and is refused. This also bounds the recursion, whatever the input.
      if (depth >= kMaxDepth) return Fail("nested too deeply");
      return c == '{' ? Object(out, depth + 1) : Array(out, depth + 1);
    }
    if (c == '"') {
      out->type = Json::Type::kString;
      return String(&out->text);
    }
    // Only the four letters are compared; in "nullx" the x is left for the caller, which finds no
    // comma or closing bracket there and fails.
    if (s_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
      out->type = Json::Type::kNull;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return Fail("unexpected character");
  }

  bool Object(Json* out, int depth) {
    out->type = Json::Type::kObject;
    ++pos_;
    if (Eat('}')) return true;
    // A comma always leads to another round, which requires a member name, so a trailing comma as
    // in {"a": 1,} is an error.
    do {
      Space();
      std::string key;
      if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a member name");
      if (!String(&key)) return false;
      // Refused here because RosterFromJson collects the members in a map, where a second value
      // would silently replace the first.
      for (const auto& field : out->fields)
        if (field.first == key) return Fail("member " + key + " given twice");
      if (!Eat(':')) return Fail("expected ':'");
      Json value;
      if (!Value(&value, depth)) return false;
      out->fields.emplace_back(std::move(key), std::move(value));
    } while (Eat(','));
    return Eat('}') || Fail("expected ',' or '}'");
  }

  bool Array(Json* out, int depth) {
    out->type = Json::Type::kArray;
    ++pos_;
    if (Eat(']')) return true;
    do {
      Json value;
      if (!Value(&value, depth)) return false;
      out->items.push_back(std::move(value));
    } while (Eat(','));
    return Eat(']') || Fail("expected ',' or ']'");
  }

  // Reads the digits as a positive magnitude and applies the sign at the end. Leading zeros are
  // accepted, so 007 is 7.
  bool Number(Json* out) {
    out->type = Json::Type::kNumber;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    const size_t start = pos_;
    int64_t v = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      v = v * 10 + (s_[pos_++] - '0');
      // The magnitude may reach 2147483648 because -2147483648 is a valid int32_t; the same digits
      // without a sign are refused further down. Testing at every digit also keeps v far from
      // overflowing, however long the number is.
      if (v > 2147483648LL) return Fail("number out of range");
    }
    if (pos_ == start) return Fail("expected a digit");
    // Without this test "1.5" would stop after the 1 and be reported as a missing comma.
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E'))
      return Fail("only whole numbers are allowed");
    out->number = negative ? -v : v;
    if (out->number > 2147483647LL) return Fail("number out of range");
    return true;
  }

  // Reads exactly four hex digits of either case. The cursor is never past the end of the text, so
  // the subtraction cannot wrap around.
  bool Hex4(uint32_t* out) {
    if (s_.size() - pos_ < 4) return Fail("short \\u escape");
    *out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return Fail("bad \\u escape");
      *out = *out * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  // Appends one code point as one to four bytes of UTF-8. For example 0xe9 takes the second
  // branch: 0xc0 | 3 and 0x80 | 0x29 give the bytes c3 a9. String has already refused lone
  // surrogates, and a pair reaches at most 0x10ffff, so four bytes are enough.
  static void PutUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }

  // The cursor must be on the opening quote; it ends just past the closing one. Decoded text is
  // appended to out, so callers pass an empty string.
  bool String(std::string* out) {
    ++pos_;  // opening quote
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the very last character has nothing to escape; leaving the loop reports the
      // string as unterminated.
      if (pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xd800 && cp <= 0xdbff) {
            uint32_t low = 0;
            if (s_.compare(pos_, 2, "\\u") != 0) return Fail("lone surrogate");
            pos_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xdc00 || low > 0xdfff) return Fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            return Fail("lone surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  // A reference, not a copy: the text must outlive the parser. The Json it returns owns its
  // strings and does not depend on either.
  const std::string& s_;
  size_t pos_ = 0;
  std::string error_;
};

// Appends the numbers of j to out, and fails on anything but an array of numbers, possibly after
// adding some. The narrowing cast loses nothing, since Number admits only values that fit an
// int32_t.
bool IntsFrom(const Json& j, std::vector<int32_t>* out) {
  if (j.type != Json::Type::kArray) return false;
  for (const Json& item : j.items) {
    if (item.type != Json::Type::kNumber) return false;
    out->push_back(static_cast<int32_t>(item.number));
  }
  return true;
}

// The roster record from its JSON form: every member once, of its kind.
std::optional<NrbfObject> RosterFromJson(const Json& doc, std::string* error) {
  if (doc.type != Json::Type::kObject) {
    *error = "JSON is not an object";
    return std::nullopt;
  }
  // Points into doc rather than copying. Members are taken out as they are used, so whatever
  // remains after the loop is a name the roster does not have.
  std::map<std::string, const Json*> given;
  for (const auto& [name, value] : doc.fields) given[name] = &value;
  NrbfObject obj;
  obj.libraryName = kLibreriaGameData;
  obj.className = kClaseGameData;
  // The table sets the order of the record's members, so the JSON may list them in any order.
  for (const MiembroGameData& m : kMiembrosGameData) {
    const std::string name(m.nombre);
    const TipoMiembro kind = m.Tipo();
    auto it = given.find(name);
    if (it == given.end()) {
      *error = "member " + name + " missing";
      return std::nullopt;
    }
    const Json& j = *it->second;
    given.erase(it);
    // Each branch adds its member even when the kind is wrong; the test after the branches then
    // drops the whole record, so a half-filled value never gets out.
    bool ok = true;
    if (kind == TipoMiembro::kEntero) {
      ok = j.type == Json::Type::kNumber;
      obj.members.emplace_back(name, static_cast<int32_t>(j.number));
    } else if (kind == TipoMiembro::kEnteros) {
      std::vector<int32_t> v;
      ok = IntsFrom(j, &v);
      obj.members.emplace_back(name, std::move(v));
    } else if (kind == TipoMiembro::kTextos) {
      Names names;
      ok = j.type == Json::Type::kArray;
      for (const Json& item : j.items) {
        if (item.type == Json::Type::kString) {
          names.emplace_back(item.text);
        } else if (item.type == Json::Type::kNull) {
          names.emplace_back(std::nullopt);
        } else {
          ok = false;
        }
      }
      obj.members.emplace_back(name, std::move(names));
    } else {
      // The rows are joined into one flat list: [[1, 2, 3], [4, 5, 6]] gives rows 2, cols 3 and
      // the values 1 to 6 in order.
      NrbfGrid grid;
      ok = j.type == Json::Type::kArray;
      grid.rows = static_cast<int32_t>(j.items.size());
      for (const Json& row : j.items) {
        std::vector<int32_t> v;
        if (!IntsFrom(row, &v)) {
          ok = false;
          break;
        }
        // The first row, recognised by its address, sets the width that every row must then match;
        // a ragged grid could not be indexed by row and column.
        if (&row == &j.items.front()) grid.cols = static_cast<int32_t>(v.size());
        if (v.size() != static_cast<size_t>(grid.cols)) {
          *error = "rows of " + name + " differ in length";
          return std::nullopt;
        }
        grid.values.insert(grid.values.end(), v.begin(), v.end());
      }
      obj.members.emplace_back(name, std::move(grid));
    }
    if (!ok) {
      *error = "member " + name + " has the wrong kind of value";
      return std::nullopt;
    }
  }
  if (!given.empty()) {
    *error = "unknown member " + given.begin()->first;
    return std::nullopt;
  }
  return obj;
}

// ---------------------------------------------------------------- commands

int Show(const std::string& path) {
  std::string bytes, error;
  // A roster file is read as the game reads it: a regular file only, never through a link or
  // from a FIFO (which would wait forever).
  if (path == "-") {
    if (!ReadFile(path, kLimitesGameData.maxBytes, &bytes, &error)) {
      std::cerr << path << ": " << error << "\n";
      return 1;
    }
  } else if (std::optional<std::string> read = Files::ReadAll(path, kLimitesGameData.maxBytes)) {
    bytes = std::move(*read);
  } else {
    std::cerr << path << ": "
              << (Files::Exists(path) || Files::IsRegularFile(path)
                      ? "not a regular file, or larger than " + std::to_string(kLimitesGameData.maxBytes) + " bytes"
                      : std::string("cannot open"))
              << "\n";
    return 1;
  }
  // What the game would make of the file decides; the file's own values are shown.
  std::optional<LecturaGameData> game = LeerGameData(bytes, &error);
  std::optional<NrbfObject> obj;
  // The bytes are decoded a second time because LeerGameData may leave entries out, while the
  // output must show what the file holds. If either reading fails, obj stays empty and the message
  // below covers both.
  if (game) obj = NrbfRead(bytes, &error, kLimitesGameData);
  if (!obj) {
    std::cerr << path << ": not a roster file the game loads: " << error << "\n";
    return 1;
  }
  std::cout << ToJson(*obj);
  // The flush brings out a failed write, such as a full disk, which then gives exit code 1 instead
  // of passing for a complete output.
  if (!std::cout.flush()) return 1;
  if (game->recortado)
    std::cerr << path << ": note: the game loads it without the entries beyond 6 players and the shop's items\n";
  return 0;
}

// Parses, builds the record, encodes it and decodes the result again, all in memory. The folder is
// locked and the file replaced only after every check has passed, so bad JSON is reported without
// waiting for the lock.
int Import(const std::string& jsonPath, const std::string& path) {
  std::string text, error;
  if (!ReadFile(jsonPath, kMaxJson, &text, &error)) {
    std::cerr << jsonPath << ": " << error << "\n";
    return 1;
  }
  auto doc = JsonParser(text).ParseDocument(&error);
  std::optional<NrbfObject> obj;
  if (doc) obj = RosterFromJson(*doc, &error);
  const std::string bytes = obj ? NrbfWrite(*obj) : std::string();
  // Write nothing the game would not load as it is.
  if (obj) {
    std::optional<LecturaGameData> game = LeerGameData(bytes, &error);
    if (!game) error = "the game would not load it: " + error;
    else if (game->recortado) error = "the game would load it only without the entries beyond 6 players and the shop's items";
  }
  // The one exit for all the steps above: each leaves its reason in error, and bytes is empty when
  // there was no record, so nothing may be written past this point with error set.
  if (!error.empty()) {
    std::cerr << jsonPath << ": " << error << "\n";
    return 1;
  }
  // Never while the game runs on the folder: it would write its own roster over this one.
  const size_t slash = path.rfind('/');
  // The part before the last slash: "a.dat" gives ".", "/a.dat" gives "/" and "/data/a.dat" gives
  // "/data".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  DataLock::Result taken = DataLock::Result::failed;
  // Kept in a variable up to the end of the function so that the folder is still held while
  // WriteAtomic runs. When no lock comes back, taken tells a folder in use from other failures,
  // which have different exit codes.
  std::unique_ptr<DataLock> lock = DataLock::Take(folder, kWaitForLockSeconds, &taken, &error);
  if (!lock) {
    if (taken == DataLock::Result::busy) {
      std::cerr << path << ": not written: " << error << "; close Zorvik and try again\n";
      return 3;
    }
    std::cerr << path << ": " << error << "\n";
    return 1;
  }
  // The same replacement as the game's: the old file stays whole until the new one is.
  error = Files::WriteAtomic(path, bytes);
  // WriteAtomic reports through its return value; an empty string means the file was replaced.
  if (!error.empty()) {
    std::cerr << path << ": " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested before a verb is looked at, so args[0] is not read from an empty list. An
  // unknown verb and a wrong number of arguments both end at the usage text.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "show") return Show(args[1]);
  if (args.size() == 3 && args[0] == "import") return Import(args[1], args[2]);
  std::cerr << "usage: zorvik-roster show FILE | zorvik-roster import JSON FILE\n";
  return 2;
}
