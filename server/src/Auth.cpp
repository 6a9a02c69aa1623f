/*
 * Checks the administrator password and keeps login sessions in memory. Login settles which count
 * a try falls under, refuses it or books it as a failure, hashes the password outside the state
 * lock, then on success takes the booking back and hands out a session token and a signed device
 * value. Check and Logout turn the token they are given into the same digest to find its session.
 * The maps and deques are shared state under mutex_, and verifyMutex_ is not held together with
 * it.
 */
#include "Auth.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace research {
namespace {

// Two lowercase digits per byte, high half first: 0xa3 becomes "a3". IsTokenText and KnownDevice
// accept only this lowercase form.
std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// 64 digits are the 32 random bytes Login draws; other text is turned down before it costs a
// digest or the lock.
bool IsTokenText(std::string_view token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

AdminAuth::AdminAuth(std::string_view password) : AdminAuth(password, Limits{}, {}) {}

AdminAuth::AdminAuth(std::string_view password, Limits limits,
                     std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {
  // The delegating constructor passes an empty function, which would throw when called.
  if (!now_) now_ = [] { return Clock::now(); };
  // Has to run before the other libsodium calls. It returns 1 when the library was already
  // started, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("cannot hash the administrator password (out of memory)");
  }
  hash_ = out;
  randombytes_buf(deviceKey_, sizeof deviceKey_);
}

std::string AdminAuth::SignDevice(std::string_view id) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(id.data()), id.size(), deviceKey_);
  return std::string(id) + "." + Hex(mac, sizeof mac);
}

// Accepts exactly 32 hex digits, a dot and 64 hex digits, 97 characters. The signature is made
// anew from the id and compared in constant time; the length test guarantees that both sides are
// equally long. As deviceKey_ is drawn in the constructor, a value signed before a restart gives
// an empty id, and the try counts by address.
std::string AdminAuth::KnownDevice(std::string_view value) const {
  const std::size_t dot = value.find('.');
  if (dot != 32 || value.size() != 32 + 1 + 2 * crypto_auth_hmacsha256_BYTES) return {};
  const std::string_view id = value.substr(0, dot);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return {};
  }
  const std::string expected = SignDevice(id);
  if (sodium_memcmp(expected.data(), value.data(), expected.size()) != 0) return {};
  return std::string(id);
}

std::string AdminAuth::DeviceCookie(std::string_view device) const {
  return std::string(kDeviceCookie) + "=" + std::string(device) +
         "; Path=/dashboard/login; HttpOnly; SameSite=Strict; Max-Age=" +
         std::to_string(limits_.deviceMax.count());
}

// The same token must give the same map key each time, so there is no salt; 32 random bytes do not
// need one.
std::string AdminAuth::Digest(std::string_view token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(digest, sizeof digest);
}

// Times are appended under mutex_, so the oldest is in front and the loop can stop at the first
// one still inside the window. With a window of 60 s, a failure exactly 60 s old is dropped.
void AdminAuth::Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
}

// Call with mutex_ held. Only Login runs it, so Check has to test a session's age itself.
void AdminAuth::Prune(Clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    Forget(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const bool over = now - it->second.lastUsed >= limits_.sessionIdle ||
                      now - it->second.created >= limits_.sessionMax;
    it = over ? sessions_.erase(it) : std::next(it);
  }
}

AdminAuth::LoginResult AdminAuth::Login(std::string_view peer, std::string_view password,
                                        std::string_view deviceCookie) {
  const std::string device = KnownDevice(deviceCookie);
  // A known device has its own count; any other try counts against its address and everyone.
  const std::string key = device.empty() ? "address " + std::string(peer) : "device " + device;
  Clock::time_point tried;
  {
    std::lock_guard lock(mutex_);
    tried = now_();
    Prune(tried);
    Forget(allFailures_, tried);
    std::deque<Clock::time_point>& mine = failures_[key];
    const bool mineFull = static_cast<int>(mine.size()) >= limits_.failuresPerAddress;
    const bool allFull = device.empty() && static_cast<int>(allFailures_.size()) >= limits_.failuresInAll;
    if (mineFull || allFull) {
      const Clock::time_point oldest = mineFull ? mine.front() : allFailures_.front();
      // Only the common limit was reached, so the empty entry that the lookup above made for this
      // key is taken out again.
      if (mine.empty()) failures_.erase(key);
      // With a window of 60 s and the oldest failure 12.4 s ago, 47.6 s remain and 48 is answered.
      // Refused tries are not counted, so asking again does not lengthen the wait.
      const auto wait = std::chrono::ceil<std::chrono::seconds>(limits_.window - (tried - oldest));
      return {Outcome::TooMany, "", "", static_cast<int>(std::max<long long>(1, wait.count()))};
    }
    // Counted as failed until the hash says otherwise: tries sent at once see each other.
    mine.push_back(tried);
    if (device.empty()) allFailures_.push_back(tried);
  }
  bool ok;
  {
    // Hashing is slow and runs without mutex_, so Check and Logout on other threads are not held
    // up by it.
    std::lock_guard lock(verifyMutex_);
    ok = crypto_pwhash_str_verify(hash_.c_str(), password.data(), password.size()) == 0;
  }
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  if (!ok) return {Outcome::Wrong, "", "", 0};
  // Success clears this key's whole count but takes only this one try out of the common count;
  // earlier failures there, even from the same address, go on counting until they age out.
  failures_.erase(key);
  if (device.empty()) {
    if (const auto it = std::find(allFailures_.begin(), allFailures_.end(), tried); it != allFailures_.end()) {
      allFailures_.erase(it);
    }
  }
  if (sessions_.size() >= limits_.maxSessions) {
    // The session unused longest makes room.
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUsed < b.second.lastUsed;
    });
    sessions_.erase(oldest);
  }
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  std::string token = Hex(bytes, sizeof bytes);
  sessions_[Digest(token)] = Session{now, now};
  // A known browser keeps its id; a new one gets 16 random bytes, the 32 digits KnownDevice
  // expects before the dot.
  std::string known = device;
  if (known.empty()) {
    unsigned char id[16];
    randombytes_buf(id, sizeof id);
    known = Hex(id, sizeof id);
  }
  return {Outcome::Ok, std::move(token), SignDevice(known), 0};
}

bool AdminAuth::Check(std::string_view token) {
  if (!IsTokenText(token)) return false;
  const std::string key = Digest(token);
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return false;
  // Use moves lastUsed on but not created, so with the default limits even a session in constant
  // use ends 12 hours after login.
  if (now - it->second.lastUsed >= limits_.sessionIdle ||
      now - it->second.created >= limits_.sessionMax) {
    sessions_.erase(it);
    return false;
  }
  it->second.lastUsed = now;
  return true;
}

void AdminAuth::Logout(std::string_view token) {
  if (!IsTokenText(token)) return;
  const std::string key = Digest(token);
  std::lock_guard lock(mutex_);
  sessions_.erase(key);
}

std::string AdminAuth::TokenFromCookie(std::string_view header) { return CookieValue(header, kSessionCookie); }

// Walks the pairs between semicolons and returns the first exact name match: for zv_session, "a=1;
// zv_session=ab" gives "ab". Only the first '=' of a pair splits it, so a value may contain more
// of them.
std::string AdminAuth::CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view value = pair.substr(eq + 1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

std::string AdminAuth::SessionCookie(std::string_view token, std::chrono::seconds maxAge) {
  return std::string(kSessionCookie) + "=" + std::string(token) +
         "; Path=/dashboard; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge.count());
}

// Name and path must match those in SessionCookie, or the browser would keep the old cookie beside
// this one.
std::string AdminAuth::ClearedCookie() {
  return std::string(kSessionCookie) + "=; Path=/dashboard; HttpOnly; SameSite=Strict; Max-Age=0";
}

}  // namespace research
