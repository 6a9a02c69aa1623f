/*
 * Replaces name texts with stable pseudonyms, either one at a time or through a read-only view
 * laid over another Storage. Pseudonym keeps the first 8 bytes of an HMAC, which rests on the
 * SHA-256 written out here, and the class letter passes through a rule of its own so that ordinary
 * letters stay readable. For each ForEachRow call the view works out once which columns are
 * affected, then rewrites a copy of every row before handing it on. The same key must be used for
 * all exports whose tables are to join.
 */
#include "Pseudonyms.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace research {
namespace {

// Sha256 adds one entry in each of its 64 rounds. A changed digit would change every digest, and
// new pseudonyms would no longer join with those of earlier exports.
constexpr std::array<uint32_t, 64> kK{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: with 0 the left shift would be by 32 bits, which is undefined for a
// 32-bit value. The calls here use 2 to 25.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct NameColumn {
  std::string_view table, column;
};
// usuario.ClaseLetra is left out on purpose of this table's rule: it goes through
// PseudonymisedClassLetter, which keeps single letters.
constexpr std::array kNameColumns{
    NameColumn{"usuario", "Nombre"},        NameColumn{"usuario", "Centro"},
    NameColumn{"usuario", "Otros"},
};

// Holds the inner storage by reference, so that storage must outlive the view; the key is the
// view's own copy.
class PseudonymStorage final : public Storage {
 public:
  PseudonymStorage(Storage& inner, std::string key) : inner_(inner), key_(std::move(key)) {}
  StoredRecord Store(const RecordLayout&, const Values&, std::string_view, std::string_view) override {
    throw StorageError("a pseudonymised view is read only");
  }
  bool Exists(const RecordLayout& record, int32_t number) override { return inner_.Exists(record, number); }
  void ForEachRow(const RecordLayout& record,
                  const std::function<void(const std::vector<std::string>&)>& row) override {
    const std::vector<std::string> columns = Columns(record);
    std::vector<bool> names(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) names[i] = IsNameColumn(record.table, columns[i]);
    // One past the last column means "no class letter here", an index the loop over the cells
    // never reaches.
    std::size_t classLetter = columns.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (record.table == PlayerRecord().table && columns[i] == kClassLetterColumn) classLetter = i;
    }
    inner_.ForEachRow(record, [&](const std::vector<std::string>& cells) {
      // The inner storage lends its row as const and may reuse it for the next one, so the changes
      // go into a copy.
      std::vector<std::string> out = cells;
      for (std::size_t i = 0; i < out.size() && i < names.size(); ++i) {
        // Empty and "NA" cells are skipped, or all missing answers would turn into one pseudonym
        // that looks like a real name.
        if (names[i] && !out[i].empty() && out[i] != "NA") out[i] = Pseudonym(key_, columns[i], out[i]);
        if (i == classLetter) out[i] = PseudonymisedClassLetter(key_, out[i]);
      }
      row(out);
    });
  }

 private:
  Storage& inner_;
  std::string key_;
};

}  // namespace

// Pads the message to whole 64-byte blocks and folds them one after another into h. For "abc" that
// is 3 bytes, 0x80, 52 zeros and 8 length bytes, together 64. A 56-byte text has no room left for
// the length in its first block and takes two.
std::vector<uint8_t> Sha256(std::string_view data) {
  std::array<uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m(data);
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  // The length counts bits, not bytes, highest byte first: "abc" ends in 0x18, which is 24.
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (i * 8)) & 0xFF));
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::array<uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // Without the cast to uint8_t, a byte from 0x80 up could be sign-extended where char is
      // signed and would overwrite the higher bytes of the word.
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<uint8_t>(m[block + i * 4 + b]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding to the earlier state instead of replacing it chains the blocks; sums wrap modulo
    // 2^32, as the algorithm requires.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::vector<uint8_t> out;
  for (uint32_t v : h)
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((v >> (i * 8)) & 0xFF));
  return out;
}

std::vector<uint8_t> HmacSha256(std::string_view key, std::string_view message) {
  std::string k(key);
  // HMAC works on a key of exactly one 64-byte block: a longer one is replaced by its 32-byte
  // hash, and whatever is shorter is filled up with zeros.
  if (k.size() > 64) {
    const std::vector<uint8_t> d = Sha256(k);
    k.assign(d.begin(), d.end());
  }
  k.resize(64, '\0');
  std::string inner(64, '\0'), outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  const std::vector<uint8_t> first = Sha256(inner + std::string(message));
  return Sha256(outer + std::string(first.begin(), first.end()));
}

// Read in binary, so the bytes count exactly as stored. All line ends at the end are dropped
// before the length is checked: 16 characters and a newline pass, 15 and a newline do not.
// Trailing spaces stay part of the key.
std::string ReadPseudonymKey(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the pseudonym key file " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  std::string key = s.str();
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  if (key.size() < kMinPseudonymKeyBytes) {
    throw std::runtime_error("the pseudonym key in " + file.string() + " is shorter than " +
                             std::to_string(kMinPseudonymKeyBytes) + " bytes");
  }
  return key;
}

bool IsNameColumn(std::string_view table, std::string_view column) {
  for (const NameColumn& n : kNameColumns) {
    if (n.table == table && n.column == column) return true;
  }
  return false;
}

// The zero byte between column and text marks where one ends, so column "ab" with text "c" cannot
// give the same message as "a" with "bc". Of the 32 MAC bytes 8 are used, which makes 17
// characters with the "P".
std::string Pseudonym(std::string_view key, std::string_view column, std::string_view text) {
  // The column is part of the message: a school and a child of the same name differ.
  const std::vector<uint8_t> mac = HmacSha256(key, std::string(column) + '\0' + std::string(text));
  std::string out = "P";
  char buf[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", mac[i]);
    out += buf;
  }
  return out;
}

std::string PseudonymisedClassLetter(std::string_view key, std::string_view text) {
  // The game sends the letter typed, "_" and the stage (I, P, or - for none).
  std::string_view letter = text, stage;
  // The last underscore counts, so "a_b_P" splits into "a_b" and "_P". In "A_X" the X is no stage,
  // so the whole text is taken as the letter and replaced.
  const std::size_t cut = text.rfind('_');
  if (cut != std::string_view::npos && cut + 2 == text.size() &&
      (text.back() == 'I' || text.back() == 'P' || text.back() == '-')) {
    letter = text.substr(0, cut);
    stage = text.substr(cut);
  }
  // Compares bytes, so an accented letter, two bytes in UTF-8, is not a single letter here and
  // becomes a pseudonym.
  const bool oneLetter = letter.size() == 1 && ((letter[0] >= 'A' && letter[0] <= 'Z') ||
                                                (letter[0] >= 'a' && letter[0] <= 'z'));
  if (oneLetter || letter.empty() || letter == "NA") return std::string(text);
  return Pseudonym(key, kClassLetterColumn, letter) + std::string(stage);
}

std::unique_ptr<Storage> PseudonymisedView(Storage& storage, std::string key) {
  return std::make_unique<PseudonymStorage>(storage, std::move(key));
}

}  // namespace research
