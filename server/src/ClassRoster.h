// The class roster: a teacher's classes and their children, kept on the server so that a child
// finds her points and purchases on any device of her class. A device joins with the class's
// code, which is the only thing it needs and lets it read and change nothing but that class's
// pictures, nicknames, player numbers, points and purchases.
//
// How changes from devices merge (every device sends what changed, never a total):
// - a change post carries an Idempotency-Key; a key the class has seen already changes nothing;
// - points earned are added to what the child earned in all;
// - a purchase (kind and item) is kept once; two devices that both sent it leave one purchase,
//   at the lower of the prices they sent;
// - a child's points are all she earned minus the prices of her purchases, and never below 0.
// So the state is the same whatever order posts arrive in, and however often each is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Storage.h"

namespace research {

// Letters and digits a teacher cannot mistake for one another (no I, L, O, 0, 1, 2, 5, 8, B,
// S, Z).
inline constexpr std::string_view kClassCodeAlphabet = "ACDEFGHJKMNPQRTUVWXY34679";
inline constexpr std::size_t kClassCodeLength = 6;
// A device post holds at most this many changes, each a form field of this name.
inline constexpr std::size_t kMaxChangesPerPost = 64;
// Points one change may add, and the highest price of a purchase.
inline constexpr int32_t kMaxPointsPerChange = 10000;
inline constexpr int32_t kMaxPrice = 10000;
inline constexpr std::size_t kMaxNicknameBytes = 40;
inline constexpr std::size_t kMaxClassLetterBytes = 20;

// A request the roster refuses; `status` is the HTTP status that says why.
struct RosterError : std::runtime_error {
  RosterError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

struct NewClass {
  std::string school;      // Centro
  int32_t classNumber = 0;  // ClaseNumero
  std::string classLetter;  // the letter as typed
  int32_t stage = 0;        // 0 none, 1 infant school (I), 2 primary school (P)
};

struct NewChild {
  std::string nickname;
  int32_t age = 0;     // years
  int32_t gender = 0;  // 0 boy, 1 girl
  std::string picture;  // one of ClassPictures()
};

struct Purchase {
  std::string kind;  // "accesorio", "colour" or "size", as the shop names them
  int32_t item = 0;
  int32_t price = 0;
};

struct ChildState {
  int32_t id = 0;
  std::string nickname;
  int32_t age = 0;
  int32_t gender = 0;
  std::string picture;
  int32_t player = 0;  // the child's number in usuario
  int32_t points = 0;
  std::vector<Purchase> purchases;  // by kind, then item
};

struct ClassState {
  int32_t id = 0;
  std::string school;
  int32_t classNumber = 0;
  std::string classLetter;  // as the registration sends it: the letter, "_" and the stage
  std::string code;
  std::vector<ChildState> children;  // in the order they were added
};

// One change a device sends: points earned, or a purchase.
struct Change {
  int32_t player = 0;
  bool purchase = false;
  int32_t points = 0;  // points earned (not a purchase)
  Purchase bought;     // a purchase
};

// The code as the class stores it: capitals, without spaces or dashes; empty when what was
// typed cannot be a code.
std::string NormaliseClassCode(std::string_view typed);

// The change fields of a device's post; nullopt with `error` set when one is malformed.
std::optional<std::vector<Change>> ParseChanges(std::string_view body, std::string& error);

// What a device may see of its class: per child the picture, nickname, player number, points
// and purchases. Nothing else (no age, gender, school or code).
std::string DeviceJson(const ClassState& state);
// Everything, for the teacher's page.
std::string TeacherJson(const std::vector<ClassState>& classes);

class ClassRoster {
 public:
  // `now`: the server's local time "yyyy-MM-dd HH:mm:ss" for the registration's FechaAlta;
  // `received`: the UTC time stamp stored with rows.
  ClassRoster(Storage& storage, std::function<std::string()> now = {},
              std::function<std::string()> received = {});

  // Throw RosterError when the input is wrong, StorageError when the store fails.
  ClassState CreateClass(const NewClass& newClass);
  // Adds the child and registers her in usuario, both in one transaction.
  ClassState AddChild(int32_t classId, const NewChild& child);
  // A fresh code; the old one stops working at once.
  ClassState NewCode(int32_t classId);
  std::vector<ClassState> Classes();

  // The class of a code (as NormaliseClassCode leaves it), or nullopt.
  std::optional<ClassState> ByCode(std::string_view code);
  // Applies a device's changes once per key; the class's state afterwards, or nullopt for an
  // unknown code. A change naming a player not in the class refuses the whole post (400).
  std::optional<ClassState> Apply(std::string_view code, std::string_view key,
                                  const std::vector<Change>& changes);

 private:
  std::string FreshCode(Transaction& t);

  Storage& storage_;
  std::function<std::string()> now_;
  std::function<std::string()> received_;
};

// Wrong class codes are limited per client address and in all, so that codes cannot be tried
// at speed: while an address (or everyone) has sent too many wrong codes within the window,
// every device request from it is answered 429.
struct CodeLimits {
  int perAddress = 10;
  int inAll = 200;
  std::chrono::seconds window{60};
};

class CodeGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = CodeLimits;
  explicit CodeGate(Limits limits = {}, std::function<Clock::time_point()> now = {});
  // Seconds to wait when the address may not try now, else 0.
  int Blocked(std::string_view peer);
  void Failed(std::string_view peer);

 private:
  void Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const;
  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>, std::less<>> failures_;
  std::deque<Clock::time_point> all_;
};

}  // namespace research
