/*
 * Keeps classes, their children and what the children earned and bought in the research database,
 * and turns device posts and class states into changes and JSON. Input is checked before a
 * transaction opens. Inside one, ClassRoster writes its rows and then reads the class back through
 * ClassById, so what it returns is what the store holds. A device post passes NormaliseClassCode
 * and ParseChanges before Apply, which expects a clean code and checked ranges. CodeGate stands
 * apart from the database: it counts wrong codes in memory under its own mutex, and its caller
 * reports them through Failed and asks Blocked before a try.
 */
#include "ClassRoster.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "Form.h"
#include "Handler.h"

namespace research {
namespace {

// The publication the game's build names in every registration.
constexpr std::string_view kPublication = "androidMasivo";
constexpr int32_t kExperience = 51;

// Returns the text with its surrounding quotes, so callers add none. A quote or backslash gets a
// backslash before it: a"b becomes "a\"b". Other bytes pass unchanged, so UTF-8 text stays as it
// is.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) continue;  // refused on the way in anyway
    out.push_back(c);
  }
  return out + "\"";
}

// Reads a database column without throwing. Text that is no number, or an empty one, leaves v at
// 0, and so does a number too large for 64 bits. One that fits 64 bits but not 32 is clamped:
// 3000000000 becomes 2147483647.
int32_t ToInt(const std::string& text) {
  int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Uses localtime_r with its own tm, because localtime shares one buffer between threads. The text
// is 19 characters long, well within buf.
std::string LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A text a person typed: valid UTF-8, no control characters, not empty, within its bound.
std::string CheckedText(std::string_view text, std::size_t maxBytes, std::string_view what) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Tested after the trimming, so a text of spaces alone counts as missing.
  if (text.empty()) throw RosterError(400, std::string(what) + " is missing");
  if (!IsValidUtf8(text) || HasControlCharacter(text)) {
    throw RosterError(400, std::string(what) + " holds characters that cannot be stored");
  }
  // The bound counts bytes, not characters: an accented letter such as é takes two in UTF-8, so 40
  // bytes hold only 20 of them.
  if (text.size() > maxBytes) {
    throw RosterError(400, std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes");
  }
  return std::string(text);
}

// Items of a kind are numbered from 0, so 10 means 0 to 9. An unknown kind gives 0, which
// ParseChanges takes as a refusal.
int ItemsOfKind(std::string_view kind) {
  // The shop's ownership grids: 10 accessories, 5 colours, 5 sizes.
  if (kind == "accesorio") return 10;
  if (kind == "colour" || kind == "size") return 5;
  return 0;
}

// ClassFromRow reads these columns by position, so a change of order here needs the same change
// there. The space at the end lets callers append a WHERE or ORDER BY.
constexpr std::string_view kClassColumns =
    "SELECT \"id\", \"school\", \"class_number\", \"class_letter\", \"code\" FROM \"roster_class\" ";

// Leaves children empty; ReadChildren fills them in a separate step.
ClassState ClassFromRow(const std::vector<std::string>& row) {
  ClassState c;
  c.id = ToInt(row[0]);
  c.school = row[1];
  c.classNumber = ToInt(row[2]);
  c.classLetter = row[3];
  c.code = row[4];
  return c;
}

// The children of a class with their points and purchases, read inside the transaction.
void ReadChildren(Transaction& t, ClassState& c) {
  // The callback reads the columns by position, in the order of this SELECT. Ordering by id gives
  // the children in the order they were added.
  t.Run("SELECT \"id\", \"nickname\", \"age\", \"gender\", \"picture\", \"player\", \"earned\" "
        "FROM \"roster_child\" WHERE \"class_id\" = ?1 ORDER BY \"id\"",
        {c.id}, [&](const std::vector<std::string>& row) {
          ChildState child;
          child.id = ToInt(row[0]);
          child.nickname = row[1];
          child.age = ToInt(row[2]);
          child.gender = ToInt(row[3]);
          child.picture = row[4];
          child.player = ToInt(row[5]);
          child.points = ToInt(row[6]);  // earned, until the prices are taken below
          c.children.push_back(std::move(child));
        });
  // Purchases are read in a second pass, once the query for the children has ended, so no query
  // starts inside another's row callback.
  for (ChildState& child : c.children) {
    int64_t spent = 0;
    t.Run("SELECT \"kind\", \"item\", \"price\" FROM \"roster_purchase\" WHERE \"child_id\" = ?1 "
          "ORDER BY \"kind\", \"item\"",
          {child.id}, [&](const std::vector<std::string>& row) {
            child.purchases.push_back({row[0], ToInt(row[1]), ToInt(row[2])});
            spent += ToInt(row[2]);
          });
    // The sum is kept in 64 bits so that many prices cannot overflow it. A child who earned 100
    // and bought for 30 and 50 has 20 points; with purchases of 70 and 50 she has 0, not -20.
    child.points = static_cast<int32_t>(std::max<int64_t>(0, child.points - spent));
  }
}

// The where text becomes part of the SQL, so it must be fixed text from the code; values belong in
// params. Children are read only when a class was found.
std::optional<ClassState> FindClass(Transaction& t, std::string_view where, const Values& params) {
  std::optional<ClassState> found;
  t.Run(std::string(kClassColumns) + std::string(where), params,
        [&](const std::vector<std::string>& row) { found = ClassFromRow(row); });
  if (found) ReadChildren(t, *found);
  return found;
}

// For callers that name a class by id, where a missing class is an error. Those that look up a
// code use FindClass and get nullopt instead.
ClassState ClassById(Transaction& t, int32_t id) {
  std::optional<ClassState> c = FindClass(t, "WHERE \"id\" = ?1", {id});
  if (!c) throw RosterError(404, "no such class");
  return *c;
}

// CreateClass joins this to the letter: class letter A in stage 2 is stored as "A_P", and in stage
// 0 as "A_-".
std::string StageLetter(int32_t stage) {
  if (stage == 1) return "I";
  if (stage == 2) return "P";
  return "-";
}

}  // namespace

// Only a to z are raised to capitals, then each character must be in the alphabet. "acd-34e"
// becomes "ACD34E", while "abc-34e" gives an empty string because B is not in the alphabet.
std::string NormaliseClassCode(std::string_view typed) {
  std::string code;
  for (const char raw : typed) {
    if (raw == ' ' || raw == '-') continue;
    const char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
    if (kClassCodeAlphabet.find(c) == std::string_view::npos) return "";
    code.push_back(c);
    // Stops at the seventh character, so a long input is not copied to its end.
    if (code.size() > kClassCodeLength) return "";
  }
  return code.size() == kClassCodeLength ? code : "";
}

// The body is decoded twice: once as a form whose fields all bear the name kChangeField, then each
// value as a form of its own with the fields of one change. One bad change refuses the whole post,
// so the caller never gets part of a list.
std::optional<std::vector<Change>> ParseChanges(std::string_view body, std::string& error) {
  const std::optional<FormPairs> form = DecodeForm(body, error);
  if (!form) return std::nullopt;
  std::vector<Change> changes;
  for (const auto& [name, value] : *form) {
    if (name != kChangeField) {
      error = "unexpected field " + name;
      return std::nullopt;
    }
    // Checked before the next change is decoded: 64 changes pass, and a 65th field ends the parse.
    if (changes.size() == kMaxChangesPerPost) {
      error = "more than " + std::to_string(kMaxChangesPerPost) + " changes in one post";
      return std::nullopt;
    }
    const std::optional<FormPairs> fields = DecodeForm(value, error);
    if (!fields) return std::nullopt;
    std::map<std::string, std::string> f;
    for (const auto& [n, v] : *fields) {
      // emplace keeps the first value and reports the second, so a repeated field is an error
      // instead of a silent choice between two values.
      if (!f.emplace(n, v).second) {
        error = "a change names " + n + " twice";
        return std::nullopt;
      }
    }
    // A missing field, one that is no number and one out of range all give nullopt; the caller
    // answers them with one message that names the allowed range.
    const auto number = [&](const char* key, int32_t low, int32_t high) -> std::optional<int32_t> {
      const auto it = f.find(key);
      if (it == f.end()) return std::nullopt;
      const std::optional<int32_t> n = ParseInt32(it->second);
      if (!n || *n < low || *n > high) return std::nullopt;
      return n;
    };
    Change c;
    const std::optional<int32_t> player = number("player", kFirstPlayerNumber, std::numeric_limits<int32_t>::max());
    if (!player) {
      error = "a change needs a player number";
      return std::nullopt;
    }
    c.player = *player;
    // The exact field count refuses extra fields: player and points make 2, and a purchase with
    // its player makes 4. A post that mixes points with a purchase therefore matches neither form.
    if (f.size() == 2 && f.count("points")) {
      const std::optional<int32_t> points = number("points", 0, kMaxPointsPerChange);
      if (!points) {
        error = "points must be 0 to " + std::to_string(kMaxPointsPerChange);
        return std::nullopt;
      }
      c.points = *points;
    } else if (f.size() == 4 && f.count("kind") && f.count("item") && f.count("price")) {
      c.purchase = true;
      c.bought.kind = f["kind"];
      // For an unknown kind items is 0, so the range for item runs from 0 to -1 and nothing fits
      // it. For "colour" it runs from 0 to 4.
      const int items = ItemsOfKind(c.bought.kind);
      const std::optional<int32_t> item = number("item", 0, items - 1);
      const std::optional<int32_t> price = number("price", 0, kMaxPrice);
      if (items == 0 || !item || !price) {
        error = "a purchase needs a kind (accesorio, colour, size), its item and a price of 0 to " +
                std::to_string(kMaxPrice);
        return std::nullopt;
      }
      c.bought.item = *item;
      c.bought.price = *price;
    } else {
      error = "a change is points (player, points) or a purchase (player, kind, item, price)";
      return std::nullopt;
    }
    changes.push_back(std::move(c));
  }
  return changes;
}

// Purchases carry their kind and item but no price, as points already have the prices taken off.
// Any field added here becomes visible to every device that holds the class code.
std::string DeviceJson(const ClassState& state) {
  std::string out = "{\"status\":\"ok\",\"children\":[";
  for (std::size_t i = 0; i < state.children.size(); ++i) {
    const ChildState& c = state.children[i];
    out += i ? "," : "";
    out += "{\"picture\":" + Json(c.picture) + ",\"nickname\":" + Json(c.nickname) +
           ",\"player\":" + std::to_string(c.player) + ",\"points\":" + std::to_string(c.points) +
           ",\"purchases\":[";
    for (std::size_t p = 0; p < c.purchases.size(); ++p) {
      out += p ? "," : "";
      out += "{\"kind\":" + Json(c.purchases[p].kind) + ",\"item\":" + std::to_string(c.purchases[p].item) + "}";
    }
    out += "]}";
  }
  return out + "]}";
}

// Lists the class pictures once, ahead of the classes. Unlike in DeviceJson, a child's purchases
// are given as a count, not as a list.
std::string TeacherJson(const std::vector<ClassState>& classes) {
  std::string out = "{\"status\":\"ok\",\"pictures\":[";
  const auto pictures = ClassPictures();
  for (std::size_t i = 0; i < pictures.size(); ++i) out += (i ? "," : "") + Json(pictures[i]);
  out += "],\"classes\":[";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const ClassState& s = classes[k];
    out += k ? "," : "";
    out += "{\"id\":" + std::to_string(s.id) + ",\"school\":" + Json(s.school) +
           ",\"classNumber\":" + std::to_string(s.classNumber) + ",\"classLetter\":" +
           Json(s.classLetter) + ",\"code\":" + Json(s.code) + ",\"children\":[";
    for (std::size_t i = 0; i < s.children.size(); ++i) {
      const ChildState& c = s.children[i];
      out += i ? "," : "";
      out += "{\"nickname\":" + Json(c.nickname) + ",\"age\":" + std::to_string(c.age) +
             ",\"gender\":" + std::to_string(c.gender) + ",\"picture\":" + Json(c.picture) +
             ",\"player\":" + std::to_string(c.player) + ",\"points\":" + std::to_string(c.points) +
             ",\"purchases\":" + std::to_string(c.purchases.size()) + "}";
    }
    out += "]}";
  }
  return out + "]}";
}

ClassRoster::ClassRoster(Storage& storage, std::function<std::string()> now,
                         std::function<std::string()> received)
    : storage_(storage), now_(std::move(now)), received_(std::move(received)) {
  // An empty function means the real clock; a caller can pass its own to fix the times that get
  // stored.
  if (!now_) now_ = LocalNow;
  if (!received_) received_ = UtcNow;
  // FreshCode draws from libsodium, which must be initialised first. sodium_init returns 1 when
  // that was done before, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// Draws 6 of 25 characters, about 244 million codes, so a clash is rare and 20 tries are ample.
// randombytes_uniform picks each character with equal chance. It takes the caller's transaction,
// so the check and the write that uses the code happen in the same one.
std::string ClassRoster::FreshCode(Transaction& t) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string code;
    for (std::size_t i = 0; i < kClassCodeLength; ++i) {
      code.push_back(kClassCodeAlphabet[randombytes_uniform(static_cast<uint32_t>(kClassCodeAlphabet.size()))]);
    }
    if (t.Run("SELECT 1 FROM \"roster_class\" WHERE \"code\" = ?1", {code}) == 0) return code;
  }
  throw StorageError("no free class code found");
}

// The letter is checked as typed, before the stage is joined to it, so the stored text may be two
// bytes longer than kMaxClassLetterBytes.
ClassState ClassRoster::CreateClass(const NewClass& in) {
  const std::string school = CheckedText(in.school, kTextMaxBytes, "the school");
  const std::string letter = CheckedText(in.classLetter, kMaxClassLetterBytes, "the class letter");
  if (in.classNumber < 0 || in.classNumber > 99) throw RosterError(400, "the class number must be 0 to 99");
  if (in.stage < 0 || in.stage > 2) throw RosterError(400, "the stage must be 0, 1 or 2");
  const std::string stored = letter + "_" + StageLetter(in.stage);
  ClassState out;
  storage_.Transact([&](Transaction& t) {
    const std::string code = FreshCode(t);
    int32_t id = 0;
    t.Run("INSERT INTO \"roster_class\" (\"school\", \"class_number\", \"class_letter\", \"code\", "
          "\"created_at\") VALUES (?1, ?2, ?3, ?4, ?5) RETURNING \"id\"",
          {school, in.classNumber, stored, code, received_()},
          [&](const std::vector<std::string>& row) { id = ToInt(row[0]); });
    out = ClassById(t, id);
  });
  return out;
}

// Writes three times in one transaction: the child with player 0, her registration in usuario,
// then the player number back into the child's row. The child comes first because her id goes into
// the registration's key.
ClassState ClassRoster::AddChild(int32_t classId, const NewChild& in) {
  const std::string nickname = CheckedText(in.nickname, kMaxNicknameBytes, "the nickname");
  if (in.age < 1 || in.age > 99) throw RosterError(400, "the age must be 1 to 99");
  if (in.gender != 0 && in.gender != 1) throw RosterError(400, "gender must be 0 (boy) or 1 (girl)");
  if (!IsClassPicture(in.picture)) throw RosterError(400, "no such picture");
  ClassState out;
  storage_.Transact([&](Transaction& t) {
    const ClassState c = ClassById(t, classId);
    // Each picture serves one child per class, so the number of pictures is also the largest class
    // size. Tested before the chosen picture, so a full class is reported as full.
    if (c.children.size() >= ClassPictures().size()) {
      throw RosterError(409, "the class is full: every picture is taken");
    }
    for (const ChildState& child : c.children) {
      if (child.picture == in.picture) throw RosterError(409, "that picture is taken in this class");
    }
    int32_t childId = 0;
    t.Run("INSERT INTO \"roster_child\" (\"class_id\", \"nickname\", \"age\", \"gender\", \"picture\", "
          "\"player\", \"earned\", \"added_at\") VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6) RETURNING \"id\"",
          {classId, nickname, in.age, in.gender, in.picture, received_()},
          [&](const std::vector<std::string>& row) { childId = ToInt(row[0]); });
    // The registration the game would send for her, with the class's school and letter.
    const Values record{std::string(kPublication), nickname, kExperience, now_(), c.school,
                        c.classNumber, c.classLetter, in.age * 12, in.gender, 0, 0, 0, 0,
                        std::string("NA")};
    std::string columns, params;
    // Column names come from the record layout and values from record by position, so the two must
    // have the same length and order. With 14 fields the placeholders run from ?1 to ?14, and
    // received_at and idempotency_key take ?15 and ?16. Age goes in as months: 7 years is 84.
    const RecordLayout& player = PlayerRecord();
    for (std::size_t i = 0; i < player.fields.size(); ++i) {
      columns += "\"" + std::string(player.fields[i].name) + "\", ";
      params += "?" + std::to_string(i + 1) + ", ";
    }
    Values values = record;
    values.emplace_back(received_());
    values.emplace_back("roster:child:" + std::to_string(childId));
    const std::size_t n = player.fields.size();
    int32_t number = 0;
    t.Run("INSERT INTO \"usuario\" (" + columns + "\"received_at\", \"idempotency_key\") VALUES (" +
              params + "?" + std::to_string(n + 1) + ", ?" + std::to_string(n + 2) + ") RETURNING \"Id\"",
          values, [&](const std::vector<std::string>& row) { number = ToInt(row[0]); });
    // Thrown inside the transaction, before the number is written to the child, so that no child
    // is returned without a usable player number.
    if (number < kFirstPlayerNumber) throw StorageError("registration got no player number");
    t.Run("UPDATE \"roster_child\" SET \"player\" = ?1 WHERE \"id\" = ?2", {number, childId});
    out = ClassById(t, classId);
  });
  return out;
}

ClassState ClassRoster::NewCode(int32_t classId) {
  ClassState out;
  storage_.Transact([&](Transaction& t) {
    // Called for its check alone: an unknown class ends in a 404 before a code is drawn.
    ClassById(t, classId);
    t.Run("UPDATE \"roster_class\" SET \"code\" = ?1 WHERE \"id\" = ?2", {FreshCode(t), classId});
    out = ClassById(t, classId);
  });
  return out;
}

std::vector<ClassState> ClassRoster::Classes() {
  std::vector<ClassState> out;
  storage_.Transact([&](Transaction& t) {
    // Cleared inside the body, so the list is right even if the body runs more than once.
    out.clear();
    t.Run(std::string(kClassColumns) + "ORDER BY \"id\"", {},
          [&](const std::vector<std::string>& row) { out.push_back(ClassFromRow(row)); });
    for (ClassState& c : out) ReadChildren(t, c);
  });
  return out;
}

std::optional<ClassState> ClassRoster::ByCode(std::string_view code) {
  // NormaliseClassCode gives an empty string for what cannot be a code, so this answers without
  // asking the database.
  if (code.empty()) return std::nullopt;
  std::optional<ClassState> out;
  storage_.Transact([&](Transaction& t) { out = FindClass(t, "WHERE \"code\" = ?1", {std::string(code)}); });
  return out;
}

std::optional<ClassState> ClassRoster::Apply(std::string_view code, std::string_view key,
                                             const std::vector<Change>& changes) {
  if (code.empty()) return std::nullopt;
  std::optional<ClassState> out;
  storage_.Transact([&](Transaction& t) {
    out.reset();
    std::optional<ClassState> c = FindClass(t, "WHERE \"code\" = ?1", {std::string(code)});
    if (!c) return;
    // With DO NOTHING a row comes back only when the key was new for this class. The key is stored
    // in the same transaction as its changes, so the two belong together, and a repeated post
    // skips the loop below.
    const bool fresh = t.Run("INSERT INTO \"roster_change\" (\"class_id\", \"change_key\", \"received_at\") "
                             "VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING RETURNING \"class_id\"",
                             {c->id, std::string(key), received_()}) == 1;
    if (fresh) {
      for (const Change& change : changes) {
        const auto child = std::find_if(c->children.begin(), c->children.end(),
                                        [&](const ChildState& s) { return s.player == change.player; });
        if (child == c->children.end()) throw RosterError(400, "a change names a player not in this class");
        // The sum is made in SQL from the earned column, not from child->points, which already has
        // the prices taken off. For a change of 10000 the limit is 2147473647; above it the column
        // is set to 2147483647.
        if (!change.purchase) {
          // Earned points only grow; the sum stays within 32 bits.
          t.Run("UPDATE \"roster_child\" SET \"earned\" = CASE WHEN \"earned\" > ?1 THEN ?2 "
                "ELSE \"earned\" + ?3 END WHERE \"id\" = ?4",
                {std::numeric_limits<int32_t>::max() - change.points, std::numeric_limits<int32_t>::max(),
                 change.points, child->id});
          continue;
        }
        // With 50 stored, a price of 40 replaces it and a price of 60 leaves it. The same purchase
        // twice in one post goes the same way.
        t.Run("INSERT INTO \"roster_purchase\" (\"child_id\", \"kind\", \"item\", \"price\") "
              "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (\"child_id\", \"kind\", \"item\") DO UPDATE SET "
              "\"price\" = CASE WHEN excluded.\"price\" < \"roster_purchase\".\"price\" "
              "THEN excluded.\"price\" ELSE \"roster_purchase\".\"price\" END",
              {child->id, change.bought.kind, change.bought.item, change.bought.price});
      }
    }
    // Read again because c was loaded before the changes. A repeated key comes here too, so a
    // device that sends again still gets the present state.
    out = ClassById(t, c->id);
  });
  return out;
}

CodeGate::CodeGate(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
}

// Works from the front, where the oldest times are, and stops at the first one still within the
// window. A failure exactly as old as the window is dropped. The caller must hold mutex_.
void CodeGate::Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
}

int CodeGate::Blocked(std::string_view peer) {
  const Clock::time_point now = now_();
  std::lock_guard lock(mutex_);
  Forget(all_, now);
  std::optional<Clock::time_point> oldest;
  if (static_cast<int>(all_.size()) >= limits_.inAll) oldest = all_.front();
  const auto it = failures_.find(peer);
  if (it != failures_.end()) {
    Forget(it->second, now);
    // An address whose failures have all expired leaves the map, so it does not keep entries for
    // clients that stopped.
    if (it->second.empty()) {
      failures_.erase(it);
    } else if (static_cast<int>(it->second.size()) >= limits_.perAddress) {
      oldest = oldest ? std::min(*oldest, it->second.front()) : it->second.front();
    }
  }
  if (!oldest) return 0;
  // duration_cast cuts off the fraction, so one second is added to avoid asking for too short a
  // wait. With a window of 60 seconds and a failure 12.5 seconds old, 47.5 remain and the answer
  // is 48.
  const auto wait = std::chrono::duration_cast<std::chrono::seconds>(*oldest + limits_.window - now);
  return std::max<int>(1, static_cast<int>(wait.count()) + 1);
}

// Records the failure twice, for all clients and under its address, because the two limits are
// counted separately. It refuses nothing itself; the effect shows at the next call of Blocked.
void CodeGate::Failed(std::string_view peer) {
  const Clock::time_point now = now_();
  std::lock_guard lock(mutex_);
  all_.push_back(now);
  // Addresses are forgotten with their failures; a flood of addresses is bounded by inAll.
  if (failures_.size() > 10000) failures_.clear();
  failures_[std::string(peer)].push_back(now);
}

}  // namespace research
