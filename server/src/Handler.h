// The request-handling core of the research server: routing, the device token, validation,
// storage and the reply bodies the game reads. No sockets here; the HTTP wiring hands each
// request over as plain values.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ClassRoster.h"
#include "Form.h"
#include "Storage.h"

namespace research {

// Largest request body accepted; larger ones get 413. A level record with every text at its
// bound, percent-encoded, stays below it.
inline constexpr std::size_t kMaxBodyBytes = 128 * 1024;

// A device of a class: GET the class, POST its changes (ClassRoster.h) at kClassPath, the class
// code in the header kClassCodeHeader (research/Records.h), never in the path (paths are logged).
// Largest change post a device may send (64 changes fit many times over).
inline constexpr std::size_t kMaxClassBodyBytes = 16 * 1024;

// The teacher's and researcher's page and everything under it.
inline constexpr std::string_view kDashboardPath = "/dashboard";

struct Request {
  std::string method;         // "GET", "POST", ...
  std::string path;           // without the query
  std::string contentType;    // empty when absent
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;
  std::optional<std::string> idempotencyKey = std::nullopt;  // the Idempotency-Key header, when sent
  std::string query = {};   // the target after '?', empty when none
  std::string cookie = {};  // the Cookie header, empty when absent
  std::string peer = {};    // the client's address
  std::string classCode = {};  // the X-Zorvik-Class header, empty when absent
};

struct Response {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An error reply: {"status":"error","error":MESSAGE} as JSON.
Response ErrorReply(int status, std::string_view message);

// Compares two secrets in time that depends only on their lengths, not on where they differ.
bool SecretsEqual(std::string_view a, std::string_view b);

// The current time in UTC with milliseconds, "yyyy-MM-ddTHH:mm:ss.mmmZ" (records stored by
// earlier releases have no fraction).
std::string UtcNow();

class RequestHandler {
 public:
  struct Options {
    std::string token;                  // empty: writes need no token
    std::function<std::string()> now;   // time stamp for received records; UtcNow when empty
    // storage failures and texts cut to their bound; nothing when empty
    std::function<void(std::string_view)> log;
    // Answers every path under kDashboardPath (the teacher's page); 404 there when empty.
    std::function<Response(const Request&)> dashboard = {};
    CodeGate::Limits codeLimits = {};  // wrong class codes a client may send
  };

  RequestHandler(Storage& storage, Options options);

  Response Handle(const Request& request);

 private:
  Response Store(const RecordLayout& record, const Request& request);
  Response StoreMatchFinal(std::string_view number, const Request& request);
  FormResult Read(const RecordLayout& record, const Request& request);
  Response Lookup(std::string_view number);
  Response Class(const Request& request);
  bool Authorized(const Request& request) const;
  // The refusal of a device's form post that is too large, unauthorised or not a form; none when
  // it may be read.
  std::optional<Response> RefusedPost(const Request& request, size_t maxBodyBytes) const;

  Storage& storage_;
  Options options_;
  ClassRoster roster_;
  CodeGate gate_;
};

}  // namespace research
