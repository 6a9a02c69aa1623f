#pragma once
#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Task.h"

// How a request ended.
//   NetworkFailure: no whole HTTP reply came (refused, name not resolved, timed out, closed
//                   mid-way); `error` is curl's description, `body` is empty.
//   HttpFailure:    the peer replied with a 4xx or 5xx status; `error` is its status line,
//                   e.g. "HTTP/1.1 404 Not Found", `body` is the reply body.
//   Success:        any other reply; `error` is empty.
// `status` is the reply's status code when one arrived, 0 otherwise.
struct HttpResult {
  enum class Kind { NetworkFailure, HttpFailure, Success };
  Kind kind = Kind::NetworkFailure;
  long status = 0;
  std::string error;
  std::string body;
};

// One request in flight. Http completes it during Poll(); until then Done() is false.
class HttpCall {
 public:
  bool Done() const { return done_; }
  const HttpResult& Result() const { return result_; }
  const std::string& Url() const { return url_; }

 private:
  friend class Http;
  std::string url_;
  bool done_ = false;
  HttpResult result_;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The HTTP client. Natively libcurl's multi interface on a worker thread, in the browser fetch;
// either way a call completes only in Poll() on the main loop, and nothing there blocks.
class Http {
 public:
  static constexpr long kDefaultConnectMs = 10000;
  static constexpr long kDefaultTotalMs = 60000;
  // A reply body beyond this ends the request as a network failure.
  static constexpr std::size_t kMaxBodyBytes = 8u << 20;

  static Http& Get();

  std::shared_ptr<HttpCall> Get(const std::string& url, const std::vector<std::string>& headers = {});
  // POST of `fields` as application/x-www-form-urlencoded, in the given order, with extra
  // header lines ("Name: value") when given.
  std::shared_ptr<HttpCall> PostForm(const std::string& url, const FormFields& fields,
                                     const std::vector<std::string>& headers = {});

  // Completes the calls whose transfers ended. Call once a frame.
  void Poll();
  // Requests started and not yet completed.
  std::size_t InFlight() const;

  // Limits for requests started from now on; a value <= 0 restores its default.
  void SetTimeouts(long connectMs, long totalMs);
  // Every later request carries "Authorization: Bearer <token>"; empty means none. A token
  // with characters outside printable ASCII (or a space) is refused: it is cleared and false
  // is returned.
  // The program sets it at start-up (from its own build setting); there is none before.
  bool SetAuthToken(const std::string& token);
  // Every later request names the program in "User-Agent"; empty means no such header. The
  // same characters as a token are refused, with the same result.
  bool SetUserAgent(const std::string& name);

  // What leaves with the page (the browser build; natively nothing asks). The owner of records
  // still to be sent says which requests the page may send as it is hidden or closed (the
  // browser delivers them after the page is gone, and its service worker may send them later:
  // each must be one the server recognises when it comes again), how many records wait (shown
  // to the adult), and what to do when the page is shown again or the network is back.
  struct PartingRequest {
    std::string url;
    FormFields fields;
    std::vector<std::string> headers;  // "Name: value" lines
  };
  struct PartingSource {
    std::function<std::vector<PartingRequest>()> requests;  // in the order they are to arrive
    std::function<std::size_t()> waiting;
    std::function<void()> wake;
  };
  const std::string& AuthToken() const { return token_; }
  // Replaces the one source; an empty one ends it.
  void SetPartingSource(PartingSource source) { parting_ = std::move(source); }
  const PartingSource& Parting() const { return parting_; }

  // "a=1&b=x%20y": names and values percent-encoded byte by byte (UTF-8 as given), all but
  // the unreserved characters A-Z a-z 0-9 - . _ ~.
  static std::string EncodeForm(const FormFields& fields);
  // A header value we send: printable ASCII with no space.
  static bool IsHeaderText(const std::string& text);

  // co_await Http::Send(call) inside a Task: waits until the call completes and gives its
  // result. The task resumes at its step of the frame, never from inside curl.
  struct Awaiter {
    std::shared_ptr<HttpCall> call;
    bool await_ready() const noexcept { return !call || call->Done(); }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) const {
      // The wait holds its own reference, so the call outlives a destroyed task harmlessly.
      h.promise().ready = [c = call](double) { return c->Done(); };
    }
    HttpResult await_resume() const;
  };
  static Awaiter Send(std::shared_ptr<HttpCall> call) { return Awaiter{std::move(call)}; }

  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

 private:
  Http();
  struct Impl;
  std::shared_ptr<HttpCall> Start(const std::string& url, const std::string* postBody,
                                  const std::vector<std::string>& headers);
  // What every request is sent with, set on the main thread (the same in every build).
  long connectMs_ = kDefaultConnectMs;
  long totalMs_ = kDefaultTotalMs;
  std::string token_;
  std::string userAgent_;
  PartingSource parting_;
  std::unique_ptr<Impl> impl_;
};
