/*
 * Reads a binary serialization stream holding one class object into an NrbfObject, and writes such
 * a stream from one. NrbfRead gives the bytes to Reader, which takes fields through Cursor and
 * files arrays and strings by id in Parsed; once the end record is read, Resolve follows the ids
 * and builds the members. Memory is charged to a single budget along the way, and the first fault
 * ends the read. NrbfWrite emits the records in an order Reader accepts: header, library, class,
 * member values, arrays, end.
 */
#include "Nrbf.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

namespace {

// Record types, binary types and primitive types of the format that this shape uses.
enum Record : uint8_t {
  kHeader = 0,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleString = 17,
};
// The class record holds one of these bytes per member; it decides what type details follow and
// how the member's value is read.
enum BinaryType : uint8_t { kPrimitive = 0, kSystemClass = 3, kStringArray = 6, kPrimitiveArray = 7 };
constexpr uint8_t kInt32 = 8;
constexpr uint8_t kRectangular = 2;
// A kSystemClass member is accepted only with this exact type name, so that kind always means a
// grid here.
constexpr const char* kGridTypeName = "System.Int32[,]";
constexpr int32_t kMaxMembers = 1024;

// ---------------------------------------------------------------- reading

class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : data_(bytes) {}

  size_t Offset() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }
  const std::string& Error() const { return error_; }

  // Keeps the first error only, since a later one is usually a consequence of it. Returns false so
  // that a caller can report and leave in one statement.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at offset " + std::to_string(pos_);
    return false;
  }
  // A fault found once the whole stream is read, so no offset.
  bool FailAfter(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  bool Byte(uint8_t* out) {
    if (Remaining() < 1) return Fail("unexpected end of data");
    *out = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }

  bool Int32(int32_t* out) {
    if (Remaining() < 4) return Fail("unexpected end of data");
    uint32_t v = 0;
    // Least significant byte first, whatever the machine's own order: 2C 01 00 00 gives 0x2C + (1
    // << 8) = 300. The sum is built unsigned, so shifting into the top bit is well defined.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += 4;
    *out = static_cast<int32_t>(v);
    return true;
  }

  // A count or length that must not be negative.
  bool Length(int32_t* out, const char* what) {
    if (!Int32(out)) return false;
    if (*out < 0) return Fail(std::string("negative ") + what);
    return true;
  }

  // Length-prefixed UTF-8 string: the length is 7 bits per byte, at most 5 bytes.
  bool String(std::string* out) {
    uint64_t length = 0;
    for (int i = 0;; ++i) {
      uint8_t b = 0;
      if (!Byte(&b)) return false;
      // Four bytes have given 28 bits, so the fifth may add only 3 more, which caps the length at
      // 2^31 - 1. The test also refuses a set continuation bit there, so the loop ends by the
      // fifth byte.
      if (i == 4 && b > 0x07) return Fail("bad string length");
      // Low groups come first: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
      length |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    // Tested before the copy, so a false length cannot cause a large allocation.
    if (length > Remaining()) return Fail("string longer than the data");
    out->assign(data_, pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    if (!ValidUtf8(*out)) return Fail("string is not valid UTF-8");
    return true;
  }

 private:
  // Decodes each sequence to its code point, because a correct bit pattern alone does not make it
  // valid. For C3 A9, n is 1 and cp becomes (3 << 6) | 0x29 = 0xE9.
  static bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      const auto c = static_cast<uint8_t>(s[i]);
      size_t n = 0;
      uint32_t cp = 0;
      if (c < 0x80) {
        ++i;
        continue;
      } else if ((c & 0xe0) == 0xc0) {
        n = 1, cp = c & 0x1f;
      } else if ((c & 0xf0) == 0xe0) {
        n = 2, cp = c & 0x0f;
      } else if ((c & 0xf8) == 0xf0) {
        n = 3, cp = c & 0x07;
      } else {
        return false;
      }
      // The lead byte and its n followers must all fit: with n = 2, at least 3 bytes have to be
      // left.
      if (s.size() - i <= n) return false;
      for (size_t k = 1; k <= n; ++k) {
        const auto cc = static_cast<uint8_t>(s[i + k]);
        if ((cc & 0xc0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3f);
      }
      // The smallest code point that needs n following bytes. A lower one is an overlong form: C0
      // 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
      static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
      i += n + 1;
    }
    return true;
  }

  // A reference, not a copy: the bytes must outlive the cursor and the Reader that holds it.
  const std::string& data_;
  size_t pos_ = 0;
  std::string error_;
};

enum class Kind { kLibrary, kClass, kString, kIntArray, kStringArray, kGrid };

// A String[] entry before references are resolved.
struct StringSlot {
  // kNull is the default, so slots added by a plain resize are already null entries.
  enum { kNull, kValue, kReference } type = kNull;
  std::string value;
  int32_t id = 0;
};

struct Parsed {
  // Resolve looks here first, to tell a missing object from one of the wrong kind before it opens
  // the map for that kind.
  std::map<int32_t, Kind> kinds;  // one id space for every record with an id
  std::map<int32_t, std::string> strings;
  std::map<int32_t, std::vector<int32_t>> intArrays;
  std::map<int32_t, std::vector<StringSlot>> stringArrays;
  std::map<int32_t, NrbfGrid> grids;
};

// What one node of a std::map or std::set takes beside its value.
constexpr size_t kNodeCost = 48;

class Reader {
 public:
  Reader(const std::string& bytes, size_t budget) : in_(bytes), budget_(budget) {}

  size_t Cost() const { return cost_; }

  // Fills the error only on failure; on success the caller's string is left as it was.
  std::optional<NrbfObject> Run(std::string* error) {
    std::optional<NrbfObject> result = Parse();
    if (!result && error) *error = in_.Error().empty() ? "unreadable data" : in_.Error();
    return result;
  }

 private:
  struct Member {
    std::string name;
    uint8_t type = 0;
    // Set once read: the Int32 value, or the id of the array record.
    int32_t value = 0;
  };

  // Registers an id and refuses a second use of it. Callers claim before they store under the id,
  // so the operator[] that follows creates a new entry and cannot overwrite an earlier record.
  bool Claim(int32_t id, Kind kind) {
    if (!Charge(kNodeCost + sizeof(Kind))) return false;
    if (!parsed_.kinds.emplace(id, kind).second) return in_.Fail("object id " + std::to_string(id) + " used twice");
    return true;
  }

  // Counts memory about to be taken; refuses the stream once its budget is spent.
  bool Charge(uint64_t bytes) {
    // cost_ never exceeds budget_, so the subtraction cannot wrap, while adding bytes to cost_
    // first could. With a budget of 1000 and 900 spent, 200 is more than the 100 left: the read
    // fails and cost_ becomes 1000, so a refused stream reports its whole budget as its cost.
    if (bytes > budget_ - cost_) {
      cost_ = budget_;
      return in_.Fail("the data would take more memory than " + std::to_string(budget_) + " bytes");
    }
    cost_ += static_cast<size_t>(bytes);
    return true;
  }
  bool ChargeString(size_t length) { return Charge(sizeof(std::string) + length); }
  // Strings are read by the cursor before they can be counted; the longest is the data itself.
  bool ReadString(std::string* out) { return in_.String(out) && ChargeString(out->size()); }

  // The order is fixed: header, libraries, class record, member values, remaining records.
  // References are resolved last because a member or a string entry may name an object that comes
  // later in the stream.
  std::optional<NrbfObject> Parse() {
    int32_t rootId = 0;
    if (!ReadHeader(&rootId)) return std::nullopt;

    NrbfObject obj;
    std::vector<Member> members;
    int32_t libraryId = 0;
    // Libraries may come before the class record.
    for (;;) {
      uint8_t type = 0;
      if (!in_.Byte(&type)) return std::nullopt;
      if (type == kBinaryLibrary) {
        if (!ReadLibrary()) return std::nullopt;
        continue;
      }
      if (type != kClassWithMembersAndTypes) {
        in_.Fail("expected a class record, found record type " + std::to_string(type));
        return std::nullopt;
      }
      if (!ReadClass(rootId, &obj, &members, &libraryId)) return std::nullopt;
      break;
    }
    if (!ReadMemberValues(&members)) return std::nullopt;
    if (!ReadRecords()) return std::nullopt;
    // The end record must also be the last byte, so one stream followed by anything else is
    // refused as a whole.
    if (!in_.AtEnd()) {
      in_.Fail("data after the end of the stream");
      return std::nullopt;
    }
    // ReadClass has checked that this id exists, so the lookup adds nothing.
    obj.libraryName = libraries_[libraryId];
    if (!Resolve(members, &obj)) return std::nullopt;
    return obj;
  }

  // The root id is kept to match the class record against; headerId is read to move past it and
  // any value is accepted.
  bool ReadHeader(int32_t* rootId) {
    uint8_t type = 0;
    int32_t headerId = 0, major = 0, minor = 0;
    if (!in_.Byte(&type)) return false;
    if (type != kHeader) return in_.Fail("not a serialization stream");
    if (!in_.Int32(rootId) || !in_.Int32(&headerId) || !in_.Int32(&major) || !in_.Int32(&minor)) return false;
    if (major != 1 || minor != 0) return in_.Fail("unsupported stream version");
    return true;
  }

  bool ReadLibrary() {
    int32_t id = 0;
    std::string name;
    if (!in_.Int32(&id) || !ReadString(&name) || !Claim(id, Kind::kLibrary) || !Charge(kNodeCost)) return false;
    libraries_[id] = std::move(name);
    return true;
  }

  bool ReadClass(int32_t rootId, NrbfObject* obj, std::vector<Member>* members, int32_t* libraryId) {
    int32_t id = 0, count = 0;
    if (!in_.Int32(&id) || !ReadString(&obj->className) || !in_.Length(&count, "member count")) return false;
    // The class record has to be the object the header names as root, so an object nested around
    // or beside it is not supported.
    if (id != rootId) return in_.Fail("class record is not the root object");
    if (!Claim(id, Kind::kClass)) return false;
    // Every member needs at least a name length byte and a type byte.
    if (count > kMaxMembers || static_cast<uint64_t>(count) * 2 > in_.Remaining()) return in_.Fail("too many members");
    // Charged before the resize, and with room for each name's node in the set below.
    if (!Charge(static_cast<uint64_t>(count) * (sizeof(Member) + kNodeCost))) return false;
    members->resize(static_cast<size_t>(count));
    // Used only to find repeated names: Find returns the first match, so a second member of the
    // same name could not be reached.
    std::set<std::string> names;
    for (Member& m : *members) {
      // The name is held twice: by the member and by the set of names.
      if (!ReadString(&m.name) || !ChargeString(m.name.size())) return false;
      if (!names.insert(m.name).second) return in_.Fail("member " + m.name + " named twice");
    }
    // The record is laid out by column: all names, then all kind bytes, then all type details.
    // Reading a member's three parts together would take the wrong bytes.
    for (Member& m : *members)
      if (!in_.Byte(&m.type)) return false;
    // Int32 values and arrays carry one more byte for the element type, a grid carries its type
    // name, and a string array carries nothing.
    for (Member& m : *members) {
      if (m.type == kPrimitive || m.type == kPrimitiveArray) {
        uint8_t primitive = 0;
        if (!in_.Byte(&primitive)) return false;
        if (primitive != kInt32) return in_.Fail("member " + m.name + " is not of type Int32");
      } else if (m.type == kSystemClass) {
        std::string typeName;
        if (!ReadString(&typeName)) return false;
        if (typeName != kGridTypeName) return in_.Fail("member " + m.name + " has unsupported type " + typeName);
      } else if (m.type != kStringArray) {
        return in_.Fail("member " + m.name + " has unsupported kind " + std::to_string(m.type));
      }
    }
    if (!in_.Int32(libraryId)) return false;
    // The library must already have been read, so its record has to come before the class that
    // uses it.
    if (!libraries_.count(*libraryId)) return in_.Fail("class names a missing library");
    return true;
  }

  // An Int32 stands here as four bare bytes. Other members start with a record type byte, and
  // whether the array is referenced or written in place, value ends up holding its id, so Resolve
  // treats both alike.
  bool ReadMemberValues(std::vector<Member>* members) {
    for (Member& m : *members) {
      if (m.type == kPrimitive) {
        if (!in_.Int32(&m.value)) return false;
        continue;
      }
      uint8_t type = 0;
      if (!in_.Byte(&type)) return false;
      if (type == kMemberReference) {
        if (!in_.Int32(&m.value)) return false;
      } else if (type == kArraySinglePrimitive || type == kArraySingleString || type == kBinaryArray) {
        // The array written in place rather than referenced.
        if (!ReadArray(type, &m.value)) return false;
      } else if (type == kObjectNull) {
        return in_.Fail("member " + m.name + " is null");
      } else {
        return in_.Fail("member " + m.name + " has unexpected record type " + std::to_string(type));
      }
    }
    return true;
  }

  // The records after the class record, up to and including MessageEnd.
  bool ReadRecords() {
    // Only the end record leaves this loop with success; data that stops earlier fails when the
    // next type byte is read.
    for (;;) {
      uint8_t type = 0;
      if (!in_.Byte(&type)) return false;
      int32_t id = 0;
      switch (type) {
        case kMessageEnd:
          return true;
        case kBinaryLibrary:
          if (!ReadLibrary()) return false;
          break;
        case kBinaryObjectString: {
          std::string value;
          // A string standing on its own is kept for array entries that refer to it by id.
          if (!in_.Int32(&id) || !ReadString(&value) || !Claim(id, Kind::kString) || !Charge(kNodeCost)) return false;
          parsed_.strings[id] = std::move(value);
          break;
        }
        case kArraySinglePrimitive:
        case kArraySingleString:
        case kBinaryArray:
          if (!ReadArray(type, &id)) return false;
          break;
        // A second class record lands here too: the stream holds one object.
        default:
          return in_.Fail("unexpected record type " + std::to_string(type));
      }
    }
  }

  bool ReadArray(uint8_t type, int32_t* id) {
    if (type == kArraySinglePrimitive) return ReadIntArray(id);
    if (type == kArraySingleString) return ReadStringArray(id);
    return ReadGrid(id);
  }

  bool ReadInts(uint64_t count, std::vector<int32_t>* out) {
    // The product fits in 64 bits even for the largest grid: 4 * (2^31 - 1)^2 is just below 2^64.
    // Checking it against the data left means a short stream cannot ask for a huge array.
    if (count * 4 > in_.Remaining()) return in_.Fail("array longer than the data");
    if (!Charge(count * sizeof(int32_t))) return false;
    out->resize(static_cast<size_t>(count));
    for (int32_t& v : *out)
      if (!in_.Int32(&v)) return false;
    return true;
  }

  bool ReadIntArray(int32_t* id) {
    int32_t length = 0;
    uint8_t primitive = 0;
    if (!in_.Int32(id) || !in_.Length(&length, "array length") || !in_.Byte(&primitive)) return false;
    if (primitive != kInt32) return in_.Fail("array is not of type Int32");
    // Claimed and charged before the map entry is made; the values themselves are charged in
    // ReadInts.
    if (!Claim(*id, Kind::kIntArray) || !Charge(kNodeCost + sizeof(std::vector<int32_t>))) return false;
    return ReadInts(static_cast<uint64_t>(length), &parsed_.intArrays[*id]);
  }

  bool ReadStringArray(int32_t* id) {
    int32_t length = 0;
    if (!in_.Int32(id) || !in_.Length(&length, "array length")) return false;
    if (length > kNrbfMaxStringArray) return in_.Fail("string array too long");
    if (!Claim(*id, Kind::kStringArray)) return false;
    // Every entry takes a slot, however few bytes a run of nulls takes in the data.
    if (!Charge(kNodeCost + sizeof(std::vector<StringSlot>) + static_cast<uint64_t>(length) * sizeof(StringSlot)))
      return false;
    std::vector<StringSlot>& slots = parsed_.stringArrays[*id];
    // A value or reference takes at least one byte, so the data left bounds how many of those can
    // follow. A length of 1000 with 20 bytes left reserves 20 slots; runs of nulls may still grow
    // the vector to the full length, which is already charged.
    slots.reserve(std::min<size_t>(static_cast<size_t>(length), in_.Remaining()));
    while (slots.size() < static_cast<size_t>(length)) {
      uint8_t type = 0;
      if (!in_.Byte(&type)) return false;
      StringSlot slot;
      if (type == kBinaryObjectString) {
        int32_t stringId = 0;
        slot.type = StringSlot::kValue;
        // Held twice: by the slot and by the strings that others may refer to.
        if (!in_.Int32(&stringId) || !ReadString(&slot.value) || !Claim(stringId, Kind::kString) ||
            !ChargeString(slot.value.size()) || !Charge(kNodeCost))
          return false;
        // Kept by id as well, so that later entries, in this array or another, can refer to it.
        parsed_.strings[stringId] = slot.value;
      } else if (type == kMemberReference) {
        // Only the id is noted, since the string may not have been read yet; Resolve looks it up.
        slot.type = StringSlot::kReference;
        if (!in_.Int32(&slot.id)) return false;
      } else if (type == kObjectNull || type == kObjectNullMultiple256 || type == kObjectNullMultiple) {
        // The three null records differ only in how the count is given: none, meaning 1, then one
        // byte, then an Int32.
        int32_t nulls = 1;
        if (type == kObjectNullMultiple256) {
          uint8_t n = 0;
          if (!in_.Byte(&n)) return false;
          nulls = n;
        } else if (type == kObjectNullMultiple && !in_.Int32(&nulls)) {
          return false;
        }
        // The loop condition keeps the subtraction above zero. With length 10 and 4 slots filled,
        // a run of 6 fits and 7 is refused. A run of 0 is refused too, as it would use up data
        // without filling a slot.
        if (nulls < 1 || static_cast<uint64_t>(nulls) > length - slots.size())
          return in_.Fail("run of nulls does not fit the array");
        slots.resize(slots.size() + static_cast<size_t>(nulls));
        continue;
      } else {
        return in_.Fail("unexpected record type " + std::to_string(type) + " in a string array");
      }
      slots.push_back(std::move(slot));
    }
    return true;
  }

  // Reads into a local grid and stores it only once all values are in. Both dimensions come before
  // the element type, and the values follow as one flat list of rows times cols numbers.
  bool ReadGrid(int32_t* id) {
    uint8_t arrayType = 0, elementType = 0, primitive = 0;
    int32_t rank = 0;
    NrbfGrid grid;
    if (!in_.Int32(id) || !in_.Byte(&arrayType) || !in_.Int32(&rank)) return false;
    // Exactly two dimensions, since the code below reads two lengths and no more.
    if (arrayType != kRectangular || rank != 2) return in_.Fail("array is not a rectangular two-dimensional array");
    if (!in_.Length(&grid.rows, "array length") || !in_.Length(&grid.cols, "array length")) return false;
    if (!in_.Byte(&elementType) || !in_.Byte(&primitive)) return false;
    if (elementType != kPrimitive || primitive != kInt32) return in_.Fail("two-dimensional array is not of type Int32");
    // An empty grid holds no values, yet a reader may still size rows or columns by it: each
    // dimension counts as one row or column of values. (Against the budget rather than the data
    // left, so that a grid read is read again wherever a writer puts it.)
    if (!Claim(*id, Kind::kGrid) ||
        !Charge(kNodeCost + sizeof(NrbfGrid) + static_cast<uint64_t>(std::max(grid.rows, grid.cols)) * sizeof(int32_t)))
      return false;
    if (!ReadInts(static_cast<uint64_t>(grid.rows) * static_cast<uint64_t>(grid.cols), &grid.values)) return false;
    parsed_.grids[*id] = std::move(grid);
    return true;
  }

  // Builds the members in class record order. Every id is checked for existence and kind before
  // its typed map is opened, so the operator[] calls below find existing entries. Failures carry
  // no offset, because the cursor is already at the end.
  bool Resolve(const std::vector<Member>& members, NrbfObject* obj) {
    for (const Member& m : members) {
      if (m.type == kPrimitive) {
        obj->members.emplace_back(m.name, m.value);
        continue;
      }
      const Kind wanted = m.type == kPrimitiveArray ? Kind::kIntArray
                          : m.type == kStringArray  ? Kind::kStringArray
                                                    : Kind::kGrid;
      auto found = parsed_.kinds.find(m.value);
      if (found == parsed_.kinds.end())
        return in_.FailAfter("member " + m.name + " refers to missing object " + std::to_string(m.value));
      if (found->second != wanted)
        return in_.FailAfter("member " + m.name + " refers to object " + std::to_string(m.value) + " of another type");
      // The result is a copy: an array two members refer to is built twice, a string that
      // entries refer to once for each of them.
      if (!ChargeString(m.name.size()) || !Charge(sizeof(NrbfValue))) return false;
      if (wanted == Kind::kIntArray) {
        const std::vector<int32_t>& ints = parsed_.intArrays[m.value];
        // Charged again although the array was paid for when read: parsed_ keeps its own copy
        // until the Reader is gone.
        if (!Charge(ints.size() * sizeof(int32_t))) return false;
        obj->members.emplace_back(m.name, ints);
      } else if (wanted == Kind::kGrid) {
        const NrbfGrid& grid = parsed_.grids[m.value];
        if (!Charge(grid.values.size() * sizeof(int32_t))) return false;
        obj->members.emplace_back(m.name, grid);
      } else {
        std::vector<std::optional<std::string>> names;
        const std::vector<StringSlot>& slots = parsed_.stringArrays[m.value];
        if (!Charge(slots.size() * sizeof(std::optional<std::string>))) return false;
        names.reserve(slots.size());
        for (const StringSlot& slot : slots) {
          if (slot.type == StringSlot::kNull) {
            names.emplace_back(std::nullopt);
          } else if (slot.type == StringSlot::kValue) {
            if (!Charge(slot.value.size())) return false;
            names.emplace_back(slot.value);
          } else {
            // The whole stream has been read by now, so the string may have stood before or after
            // the array.
            auto s = parsed_.strings.find(slot.id);
            if (s == parsed_.strings.end())
              return in_.FailAfter("string array refers to missing string " + std::to_string(slot.id));
            if (!Charge(s->second.size())) return false;
            names.emplace_back(s->second);
          }
        }
        obj->members.emplace_back(m.name, std::move(names));
      }
    }
    return true;
  }

  Cursor in_;
  Parsed parsed_;
  std::map<int32_t, std::string> libraries_;
  // Fixed for one read; cost_ climbs towards it and is never lowered, even when a temporary string
  // is freed.
  const size_t budget_;
  size_t cost_ = 0;
};

// ---------------------------------------------------------------- writing

class Writer {
 public:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // The mirror of Cursor::Int32: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(u >> (8 * i)));
  }
  void String(const std::string& s) {
    uint64_t length = s.size();
    // Runs at least once, so an empty string still gets its length byte 0. For 300 the first pass
    // writes 0x2C with the high bit set, AC, and the second writes 02.
    do {
      uint8_t b = length & 0x7f;
      length >>= 7;
      if (length) b |= 0x80;
      Byte(b);
    } while (length);
    out_ += s;
  }
  // Moves the text out, so it is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

constexpr int32_t kRootId = 1;
constexpr int32_t kLibraryId = 2;

// Picks the shortest record for the run: 1 null takes one byte, 2 to 255 take two, 256 or more
// take five. The count must be at least 1, because the reader refuses an empty run.
void WriteNulls(Writer& w, int32_t count) {
  if (count == 1) {
    w.Byte(kObjectNull);
  } else if (count < 256) {
    w.Byte(kObjectNullMultiple256);
    w.Byte(static_cast<uint8_t>(count));
  } else {
    w.Byte(kObjectNullMultiple);
    w.Int32(count);
  }
}

}  // namespace

// A linear search in member order. The pointer refers into members, so it lasts only until that
// vector changes or the object is destroyed.
const NrbfValue* NrbfObject::Find(const std::string& name) const {
  for (const auto& [memberName, value] : members)
    if (memberName == name) return &value;
  return nullptr;
}

std::optional<NrbfObject> NrbfRead(const std::string& bytes, std::string* error, const NrbfLimits& limits,
                                   size_t* cost) {
  // Set first, so a stream refused for its size, or one that runs out of memory, reports a cost of
  // 0.
  if (cost) *cost = 0;
  if (bytes.size() > limits.maxBytes) {
    if (error) *error = "data larger than " + std::to_string(limits.maxBytes) + " bytes";
    return std::nullopt;
  }
  try {
    // The budget depends on the size of the data, and the reader refers to bytes without copying
    // them.
    Reader reader(bytes, limits.Budget(bytes.size()));
    std::optional<NrbfObject> obj = reader.Run(error);
    // Reported for failed reads as well, so the caller learns what a refused stream used up.
    if (cost) *cost = reader.Cost();
    return obj;
  } catch (const std::bad_alloc&) {
    // The budget keeps far below what a device has; this is a device that has very little.
    if (error) *error = "out of memory";
    return std::nullopt;
  }
}

std::string NrbfWrite(const NrbfObject& obj) {
  Writer w;
  w.Byte(kHeader);
  w.Int32(kRootId);
  w.Int32(-1);
  // Version 1.0, the only one ReadHeader accepts.
  w.Int32(1);
  w.Int32(0);

  w.Byte(kBinaryLibrary);
  w.Int32(kLibraryId);
  w.String(obj.libraryName);

  w.Byte(kClassWithMembersAndTypes);
  w.Int32(kRootId);
  w.String(obj.className);
  // The same column layout that ReadClass expects: count, names, kind bytes, type details, library
  // id.
  w.Int32(static_cast<int32_t>(obj.members.size()));
  for (const auto& member : obj.members) w.String(member.first);
  for (const auto& member : obj.members) {
    const NrbfValue& v = member.second;
    w.Byte(std::holds_alternative<int32_t>(v)                ? kPrimitive
           : std::holds_alternative<std::vector<int32_t>>(v) ? kPrimitiveArray
           : std::holds_alternative<NrbfGrid>(v)             ? kSystemClass
                                                             : kStringArray);
  }
  // String arrays add nothing here, just as the reader expects no detail for them.
  for (const auto& member : obj.members) {
    const NrbfValue& v = member.second;
    if (std::holds_alternative<int32_t>(v) || std::holds_alternative<std::vector<int32_t>>(v)) w.Byte(kInt32);
    if (std::holds_alternative<NrbfGrid>(v)) w.String(kGridTypeName);
  }
  w.Int32(kLibraryId);

  // Member values: Int32 in place, each array as a reference to the record that follows.
  int32_t nextId = kLibraryId + 1;
  // Array ids are handed out before the arrays are written. With members Int32, Int32[] and
  // String[], the arrays get 3 and 4, and nextId ends at 5, the id of the first string.
  for (const auto& member : obj.members) {
    if (const auto* i = std::get_if<int32_t>(&member.second)) {
      w.Int32(*i);
    } else {
      w.Byte(kMemberReference);
      w.Int32(nextId++);
    }
  }

  // The arrays in member order; strings get their ids after the arrays, as they appear.
  int32_t arrayId = kLibraryId + 1;
  std::map<std::string, int32_t> stringIds;
  for (const auto& member : obj.members) {
    const NrbfValue& v = member.second;
    if (std::holds_alternative<int32_t>(v)) continue;
    // Counts in the same member order as the references above, skipping the same Int32 members, so
    // each array gets the id its member already names. Both loops must change together.
    const int32_t id = arrayId++;
    if (const auto* ints = std::get_if<std::vector<int32_t>>(&v)) {
      w.Byte(kArraySinglePrimitive);
      w.Int32(id);
      w.Int32(static_cast<int32_t>(ints->size()));
      w.Byte(kInt32);
      for (int32_t x : *ints) w.Int32(x);
    } else if (const auto* grid = std::get_if<NrbfGrid>(&v)) {
      // A negative dimension is written as 0, since the reader refuses negative lengths.
      const int32_t rows = std::max(grid->rows, 0), cols = std::max(grid->cols, 0);
      w.Byte(kBinaryArray);
      w.Int32(id);
      w.Byte(kRectangular);
      w.Int32(2);
      w.Int32(rows);
      w.Int32(cols);
      w.Byte(kPrimitive);
      w.Byte(kInt32);
      const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
      // The count comes from the dimensions, not from the vector: a 2 by 3 grid holding 4 values
      // is written with two zeros added, and values beyond rows times cols are left out.
      for (size_t k = 0; k < count; ++k) w.Int32(k < grid->values.size() ? grid->values[k] : 0);
    } else {
      const auto& names = std::get<std::vector<std::optional<std::string>>>(v);
      w.Byte(kArraySingleString);
      w.Int32(id);
      w.Int32(static_cast<int32_t>(names.size()));
      int32_t nulls = 0;
      for (const auto& name : names) {
        // Nulls are only counted until a name or the end of the array closes the run. For null,
        // null, "a", null this gives a run of two, the string, then a single null.
        if (!name) {
          ++nulls;
          continue;
        }
        if (nulls) WriteNulls(w, nulls);
        nulls = 0;
        // The map spans all arrays, so a text is written in full once and referred to afterwards.
        // emplace stores nextId only for a new text, and the counter moves on only in that case,
        // so a repeat uses up no id.
        auto [it, fresh] = stringIds.emplace(*name, nextId);
        if (fresh) {
          w.Byte(kBinaryObjectString);
          w.Int32(nextId++);
          w.String(*name);
        } else {
          w.Byte(kMemberReference);
          w.Int32(it->second);
        }
      }
      // Nulls at the end have no name after them to write them out; without this the array would
      // be shorter than its stated length.
      if (nulls) WriteNulls(w, nulls);
    }
  }
  w.Byte(kMessageEnd);
  return w.Take();
}
