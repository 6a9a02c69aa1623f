// The login of the teacher's page: one administrator password, kept only as a slow salted hash
// (Argon2id, libsodium), sessions named by random tokens, and failed logins limited per client
// address and in all, so a password cannot be guessed at speed. Each try is counted before its
// password is hashed, so many sent at once are not all checked. A browser that logged in before
// carries a signed device cookie: its tries count only against that device, so wrong guesses
// from elsewhere (a whole school behind one address) never keep the teacher out.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace research {

// Name of the session cookie.
inline constexpr std::string_view kSessionCookie = "zv_session";
// Name of the cookie that marks a browser which logged in before.
inline constexpr std::string_view kDeviceCookie = "zv_device";
// Shortest administrator password taken.
inline constexpr std::size_t kMinPasswordBytes = 8;

class AdminAuth {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    int failuresPerAddress = 5;  // within `window`, from one address
    int failuresInAll = 30;      // within `window`, from all addresses together
    std::chrono::seconds window{60};
    std::chrono::seconds sessionIdle{std::chrono::hours(2)};  // ends after this long unused
    std::chrono::seconds sessionMax{std::chrono::hours(12)};  // ends this long after login
    std::size_t maxSessions = 1000;
    std::chrono::seconds deviceMax{std::chrono::hours(24 * 365)};  // a known device is kept this long
  };

  // Hashes the password; the caller should wipe its copy. Throws std::runtime_error when the
  // hash cannot be made (out of memory).
  explicit AdminAuth(std::string_view password);
  AdminAuth(std::string_view password, Limits limits, std::function<Clock::time_point()> now);
  AdminAuth(const AdminAuth&) = delete;
  AdminAuth& operator=(const AdminAuth&) = delete;

  enum class Outcome { Ok, Wrong, TooMany };
  struct LoginResult {
    Outcome outcome = Outcome::Wrong;
    std::string token;         // Ok: the new session's token
    std::string device;        // Ok: the known-device cookie's value for this browser
    int retryAfterSeconds = 0;  // TooMany: when to try again
  };
  // Checks a password typed on the login page from `peer`, by a browser that sent the known-device
  // cookie value `device` (or none). While that device, or without one the address or everyone,
  // has failed too often within the window, answers TooMany without checking at all.
  LoginResult Login(std::string_view peer, std::string_view password, std::string_view device = {});
  // Whether the token names a live session; using it keeps it alive.
  bool Check(std::string_view token);
  void Logout(std::string_view token);

  // The session token in a Cookie header, or empty.
  static std::string TokenFromCookie(std::string_view cookieHeader);
  // The value of the cookie `name` in a Cookie header, or empty.
  static std::string CookieValue(std::string_view cookieHeader, std::string_view name);
  // The Set-Cookie value that keeps a known device's mark.
  std::string DeviceCookie(std::string_view device) const;
  // The Set-Cookie value for a new session, and the one that ends it in the browser.
  static std::string SessionCookie(std::string_view token, std::chrono::seconds maxAge);
  static std::string ClearedCookie();
  const Limits& limits() const { return limits_; }

 private:
  struct Session {
    Clock::time_point created;
    Clock::time_point lastUsed;
  };
  static std::string Digest(std::string_view token);
  void Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const;
  void Prune(Clock::time_point now);
  // The device a cookie value names, when its signature is this server's; empty otherwise.
  std::string KnownDevice(std::string_view value) const;
  std::string SignDevice(std::string_view id) const;

  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::string hash_;          // crypto_pwhash_str's text: algorithm, parameters, salt, hash
  std::mutex verifyMutex_;    // one hash at a time: each takes tens of MiB
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;  // by a digest of the token, never the token
  std::map<std::string, std::deque<Clock::time_point>> failures_;  // by address
  std::deque<Clock::time_point> allFailures_;
  unsigned char deviceKey_[32];  // signs the known-device cookies; new at each start
};

}  // namespace research
