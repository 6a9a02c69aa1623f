/*
 * Answers one already parsed HTTP request with a status, headers and a JSON body. Handle picks the
 * route from the path, checks the method, and for posts runs the shared refusals before a form is
 * read and stored. Class requests take a path of their own, because they count wrong codes per
 * client and change the roster instead of a record. Storage errors are caught at the routing level
 * and become a 500 with a fixed text, while the detail goes to the log. One handler is called from
 * several worker threads.
 */
#include "Handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "Events.h"
#include "Form.h"
#include "Schema.h"

namespace research {
namespace {

// A reply's text quotes what was sent without its control characters or broken UTF-8.
std::string JsonString(std::string_view text) {
  // Quotes and backslashes get a backslash in front, so a"b comes out as "a\"b" and cannot end the
  // JSON string early.
  std::string out = "\"";
  for (char c : CleanText(text)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The body must already be finished JSON; nothing is escaped here.
Response Json(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

Response Error(int status, std::string_view message) {
  return Json(status, "{\"status\":\"error\",\"error\":" + JsonString(message) + "}");
}

// The game splits the reply at commas and reads the second piece for "Id"; that piece is
// exactly "Id":N with nothing after the digits.
Response Created(int32_t number, std::string_view label) {
  // The label stands after the number, so a comma inside it cannot shift the piece the game reads.
  return Json(200, "{\"status\":\"ok\",\"Id\":" + std::to_string(number) + ",\"record\":" +
                       JsonString(label) + "}");
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result points into the caller's characters and is valid only as long as they are.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A post without a content type passes as a form. Parameters and case do not matter:
// "Application/X-WWW-Form-Urlencoded; charset=utf-8" is cut at the semicolon, lowered and
// accepted.
bool IsFormContentType(std::string_view contentType) {
  if (Trim(contentType).empty()) return true;
  const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
  return Lower(type) == "application/x-www-form-urlencoded";
}

}  // namespace

Response ErrorReply(int status, std::string_view message) { return Error(status, message); }

bool SecretsEqual(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Unequal lengths count as a difference from the start. Otherwise a secret followed by a zero
  // byte would match the shorter one, since missing bytes are compared as 0.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // Differences are gathered and the loop runs to the end; an early return would show in the
    // timing how much of the start matched.
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

std::string UtcNow() {
  // Seconds and milliseconds come from this single reading, so the fraction belongs to the second
  // printed before it.
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // gmtime_r fills the local tm; plain gmtime uses a static one that parallel workers would
  // overwrite.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[8];
  // Three digits with leading zeros keep the stamps equally long: 7 ms becomes ".007Z".
  std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return std::string(buf) + frac;
}

// The storage is held by reference and must outlive the handler. Members are initialised in the
// order the class declares them, so options_ has to stay declared before gate_, which reads its
// limits.
RequestHandler::RequestHandler(Storage& storage, Options options)
    : storage_(storage), options_(std::move(options)), roster_(storage_), gate_(options_.codeLimits) {
  // The clock is called without a test later on, and calling an empty std::function throws.
  if (!options_.now) options_.now = UtcNow;
}

// The checks run from size to token to content type, and the first that fails decides the status:
// an oversized post without a token gets 413, not 401.
std::optional<Response> RequestHandler::RefusedPost(const Request& request, size_t maxBodyBytes) const {
  if (request.body.size() > maxBodyBytes) return Error(413, "request body too large");
  if (!Authorized(request)) {
    Response r = Error(401, "device token missing or wrong");
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
  }
  if (!IsFormContentType(request.contentType)) return Error(415, "expected application/x-www-form-urlencoded");
  return std::nullopt;
}

bool RequestHandler::Authorized(const Request& request) const {
  // With no token configured every request passes, whatever its header holds.
  if (options_.token.empty()) return true;
  const std::string_view header = Trim(request.authorization);
  constexpr std::string_view kScheme = "bearer ";
  // The scheme is compared without regard to case and includes its space. "Bearer" alone is 6
  // characters after trimming, shorter than the 7 needed, and is refused before substr.
  if (header.size() < kScheme.size() || Lower(header.substr(0, kScheme.size())) != kScheme) {
    return false;
  }
  return SecretsEqual(Trim(header.substr(kScheme.size())), options_.token);
}

Response RequestHandler::Handle(const Request& request) {
  const std::string_view path = request.path;
  const bool isGet = request.method == "GET" || request.method == "HEAD";
  const bool isPost = request.method == "POST";

  // Only the path itself or something below its slash matches, so "/dashboardx" goes on to the
  // other routes. The index is in range because an equal path was already taken by the first test.
  if (path == kDashboardPath ||
      (path.starts_with(kDashboardPath) && path[kDashboardPath.size()] == '/')) {
    if (!options_.dashboard) return Error(404, "no such path");
    try {
      return options_.dashboard(request);
    } catch (const StorageError& e) {
      if (options_.log) options_.log(e.what());
      return Error(500, "storage failure");
    }
  }

  // This path takes both GET and POST, so it is handled before the routes that allow one method
  // each.
  if (path == kClassPath) {
    if (!isGet && !isPost) {
      Response r = Error(405, "method not allowed");
      r.headers.emplace_back("Allow", "GET, POST");
      return r;
    }
    try {
      return Class(request);
    } catch (const StorageError& e) {
      if (options_.log) options_.log(e.what());
      return Error(500, "storage failure");
    }
  }

  enum class Route { None, Player, Lookup, Match, MatchFinal, Level, Capabilities, Events } route = Route::None;
  if (path == kPlayerPath) route = Route::Player;
  else if (path.starts_with(kPlayerLookupPrefix)) route = Route::Lookup;
  else if (path == kMatchPath) route = Route::Match;
  else if (path.starts_with(kMatchFinalPrefix)) route = Route::MatchFinal;
  else if (path == kLevelPath) route = Route::Level;
  else if (path == kCapabilitiesPath) route = Route::Capabilities;
  else if (path == kEventsPath) route = Route::Events;

  // The path is judged before the method, so an unknown path gives 404 even for a method no route
  // takes.
  if (route == Route::None) return Error(404, "no such path");
  const bool wantsGet = route == Route::Lookup || route == Route::Capabilities;
  if ((wantsGet && !isGet) || (!wantsGet && !isPost)) {
    Response r = Error(405, "method not allowed");
    r.headers.emplace_back("Allow", wantsGet ? "GET" : "POST");
    return r;
  }

  try {
    // Both GET routes return before RefusedPost and therefore ask for no token.
    if (route == Route::Lookup) return Lookup(path.substr(kPlayerLookupPrefix.size()));
    if (route == Route::Capabilities) return CapabilitiesReply();

    if (std::optional<Response> refused = RefusedPost(request, kMaxBodyBytes)) return *refused;
    // The key is optional here; only a malformed one is refused. Without one, Store and
    // StoreMatchFinal pass an empty string to the storage.
    if (request.idempotencyKey && !IsIdempotencyKey(*request.idempotencyKey)) {
      return Error(400, "Idempotency-Key must be 1 to 128 letters, digits, '-', '_', '.' or ':'");
    }
    switch (route) {
      case Route::Player: return Store(PlayerRecord(), request);
      case Route::Match: return Store(MatchRecord(), request);
      case Route::Level: return Store(LevelRecord(), request);
      case Route::Events: return StoreEvents(storage_, request, options_.now(), options_.log);
      case Route::MatchFinal:
        return StoreMatchFinal(path.substr(kMatchFinalPrefix.size()), request);
      default: break;
    }
  } catch (const StorageError& e) {
    if (options_.log) options_.log(e.what());
    return Error(500, "storage failure");
  }
  return Error(404, "no such path");
}

// Cut fields are logged by name, without their values, and only when the form as a whole was
// accepted.
FormResult RequestHandler::Read(const RecordLayout& record, const Request& request) {
  FormResult form = ReadForm(record, request.body, LaterFields(record));
  if (form.ok && options_.log) {
    for (const std::string& field : form.cut) {
      options_.log(std::string(record.table) + ": field " + field + " cut to its bound");
    }
  }
  return form;
}

Response RequestHandler::Store(const RecordLayout& record, const Request& request) {
  const FormResult form = Read(record, request);
  if (!form.ok) return Error(400, form.error);
  const StoredRecord stored = storage_.Store(record, form.values, options_.now(),
                                             request.idempotencyKey.value_or(""));
  return Created(stored.number, record.table);
}

Response RequestHandler::StoreMatchFinal(std::string_view number, const Request& request) {
  const std::optional<int32_t> match = ParseInt32(number);
  if (!match) return Error(400, "match number is not a 32-bit integer");
  const RecordLayout& record = MatchFinalRecord();
  const FormResult form = Read(record, request);
  if (!form.ok) return Error(400, form.error);
  // Field 0 is "Id", the match the record closes; it must name the same match as the path.
  if (std::get<int32_t>(form.values[0]) != *match) {
    return Error(400, "field Id differs from the match number in the path");
  }
  // The match is looked up only after the form is accepted, so a bad form gets 400 even for an
  // unknown match.
  if (!storage_.Exists(MatchRecord(), *match)) return Error(404, "unknown match");
  storage_.Store(record, form.values, options_.now(), request.idempotencyKey.value_or(""));
  // The reply carries the match number from the path; the number the storage returns is not used.
  return Created(*match, record.table);
}

Response RequestHandler::Class(const Request& request) {
  const bool isPost = request.method == "POST";
  // A non-zero result is the wait sent as Retry-After, which HTTP reads as seconds. A blocked
  // client is turned away before its code is looked at, even if the code is now right.
  if (const int wait = gate_.Blocked(request.peer)) {
    Response r = Error(429, "too many wrong class codes; wait a minute");
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
  }
  if (isPost) {
    if (std::optional<Response> refused = RefusedPost(request, kMaxClassBodyBytes)) return *refused;
    // Unlike the other posts, this one must have a key: Apply below dereferences it.
    if (!request.idempotencyKey || !IsIdempotencyKey(*request.idempotencyKey)) {
      return Error(400, "changes need an Idempotency-Key of 1 to 128 letters, digits, '-', '_', '.' or ':'");
    }
  }
  const std::string code = NormaliseClassCode(request.classCode);
  std::optional<ClassState> state;
  try {
    if (isPost) {
      std::string error;
      const std::optional<std::vector<Change>> changes = ParseChanges(request.body, error);
      // Malformed changes return before the code is tried, so they do not count as a wrong code.
      if (!changes) return Error(400, error);
      state = roster_.Apply(code, *request.idempotencyKey, *changes);
    } else {
      state = roster_.ByCode(code);
    }
  } catch (const RosterError& e) {
    // A RosterError brings its own status and leaves the gate's count alone.
    return Error(e.status, e.what());
  }
  // An empty state means that no class has this code; only this outcome is reported to the gate as
  // a failure.
  if (!state) {
    gate_.Failed(request.peer);
    return Error(404, "unknown class code");
  }
  // GET and POST share this reply, so a device that posted changes gets the resulting class back
  // at once.
  Response r = Json(200, DeviceJson(*state));
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

Response RequestHandler::Lookup(std::string_view number) {
  const std::optional<int32_t> player = ParseInt32(number);
  if (!player) return Error(400, "player number is not a 32-bit integer");
  if (!storage_.Exists(PlayerRecord(), *player)) return Error(404, "unknown player");
  // Only the number and that it exists: the game reads four pieces and nothing personal.
  return Json(200, "{\"status\":\"ok\",\"Id\":" + std::to_string(*player) +
                       ",\"exists\":true,\"record\":\"usuario\"}");
}

}  // namespace research
