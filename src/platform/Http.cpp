// The native HTTP client: libcurl's multi interface on a worker thread of its own, so no frame
// pays for connecting, sending or reading. The main thread hands requests over (Start) and takes
// finished ones back in Poll, where each call completes; nothing else is shared, and both queues
// are behind one mutex. libcurl is not linked: the worker opens it when the first request is
// polled for (the program's start does not load its two dozen libraries). If it cannot be
// opened, every request fails as a network failure (the outbox keeps its records).
#include "Http.h"

#include <SDL_loadso.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <deque>
#include <thread>
#include <unordered_map>

namespace {

// The libcurl functions the client calls, found in the library once it is open.
struct CurlApi {
  void* library = nullptr;
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_global_cleanup) global_cleanup = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_setopt) multi_setopt = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;

  // Opens the library and finds every function; false (and nothing open) if any is missing.
  bool Open() {
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.4.dylib", "libcurl.dll"}) {
      library = SDL_LoadObject(name);
      if (library) break;
    }
    if (!library) return false;
    bool all = true;
    auto find = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(library, name));
      if (!fn) all = false;
    };
    find(global_init, "curl_global_init");
    find(global_cleanup, "curl_global_cleanup");
    find(multi_init, "curl_multi_init");
    find(multi_cleanup, "curl_multi_cleanup");
    find(multi_setopt, "curl_multi_setopt");
    find(multi_add_handle, "curl_multi_add_handle");
    find(multi_remove_handle, "curl_multi_remove_handle");
    find(multi_perform, "curl_multi_perform");
    find(multi_poll, "curl_multi_poll");
    find(multi_wakeup, "curl_multi_wakeup");
    find(multi_info_read, "curl_multi_info_read");
    find(easy_init, "curl_easy_init");
    find(easy_cleanup, "curl_easy_cleanup");
    find(easy_setopt, "curl_easy_setopt");
    find(easy_getinfo, "curl_easy_getinfo");
    find(easy_strerror, "curl_easy_strerror");
    find(slist_append, "curl_slist_append");
    find(slist_free_all, "curl_slist_free_all");
    if (!all) {
      SDL_UnloadObject(library);
      library = nullptr;
    }
    return all;
  }
};

// One request: what to send and with which limits, then its curl state and the buffers curl
// writes into. Made on the main thread, handed to the worker, never touched by both at once.
struct Transfer {
  std::string url;
  bool post = false;
  std::string postBody;
  std::vector<std::string> headerLines;
  long connectMs = 0;
  long totalMs = 0;
  std::string userAgent;
  std::shared_ptr<HttpCall> call;  // only carried: the main thread completes it

  const CurlApi* api = nullptr;  // set with `easy`
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string body;
  std::string statusLine;
  bool tooLarge = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) api->easy_cleanup(easy);
    if (headers) api->slist_free_all(headers);
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  if (len > Http::kMaxBodyBytes - t->body.size()) {
    t->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, len);
  return len;
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  // The last status line wins (an interim "100 Continue" comes before the real one).
  if (len >= 5 && std::string(data, 5) == "HTTP/") t->statusLine = TrimLine(std::string(data, len));
  return len;
}

HttpResult NetworkFailure(const std::string& why) {
  HttpResult r;
  r.kind = HttpResult::Kind::NetworkFailure;
  r.error = why;
  return r;
}

// The request's curl handle with every option set; false if curl refused any of them.
bool SetUp(const CurlApi& api, Transfer& t) {
  t.api = &api;
  t.easy = api.easy_init();
  bool ok = t.easy != nullptr;
  auto set = [&](CURLoption opt, auto value) {
    if (ok && api.easy_setopt(t.easy, opt, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, t.url.c_str());
  set(CURLOPT_ERRORBUFFER, t.error);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);  // a worker thread: no alarm signals for timeouts
  set(CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
  set(CURLOPT_TIMEOUT_MS, t.totalMs);
  if (!t.userAgent.empty()) set(CURLOPT_USERAGENT, t.userAgent.c_str());
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  if (t.post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
    set(CURLOPT_POSTFIELDS, t.postBody.c_str());
  }
  for (const std::string& line : t.headerLines) {
    curl_slist* headers = api.slist_append(t.headers, line.c_str());
    if (headers) t.headers = headers;
    else ok = false;
  }
  if (!t.headers) ok = false;
  set(CURLOPT_HTTPHEADER, t.headers);
  return ok;
}

// What a finished transfer came to.
HttpResult ResultOf(const CurlApi& api, Transfer& t, CURLcode code) {
  HttpResult r;
  api.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
  if (code != CURLE_OK) {
    r.kind = HttpResult::Kind::NetworkFailure;
    if (t.tooLarge)
      r.error = "reply body larger than " + std::to_string(Http::kMaxBodyBytes) + " bytes";
    else if (t.error[0])
      r.error = TrimLine(t.error);
    else
      r.error = api.easy_strerror(code);
  } else if (r.status >= 400 && r.status <= 599) {
    r.kind = HttpResult::Kind::HttpFailure;
    r.error = t.statusLine.empty() ? "HTTP " + std::to_string(r.status) : t.statusLine;
    r.body = std::move(t.body);
  } else {
    r.kind = HttpResult::Kind::Success;
    r.body = std::move(t.body);
  }
  return r;
}

constexpr long kConnectionsPerHost = 6;
constexpr long kConnectionsKept = 12;

struct Finished {
  std::shared_ptr<HttpCall> call;
  HttpResult result;
};

}  // namespace

struct Http::Impl {
  // Main thread only.
  std::size_t inFlight = 0;  // started, not yet completed in Poll
  std::thread worker;

  // Shared, behind `mutex`.
  std::mutex mutex;
  std::condition_variable nudge;  // wakes a worker without libcurl (it has no multi to wake)
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::deque<Finished> finished;
  bool stop = false;
  CURLM* multi = nullptr;  // set once by the worker; woken through it

  // Filled by the worker before it sets `multi`; others use it only once `multi` is set.
  CurlApi api;

  void Run() {
    bool usable = api.Open();
    CURLM* m = nullptr;
    if (usable) {
      api.global_init(CURL_GLOBAL_DEFAULT);
      m = api.multi_init();
      usable = m != nullptr;
    }
    if (usable) {
      // A few connections to each server, kept alive between requests: further requests wait in
      // curl's queue and go out on the first connection that is free, without waiting for a frame.
      api.multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
      api.multi_setopt(m, CURLMOPT_MAXCONNECTS, kConnectionsKept);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      multi = m;
    }
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop) break;
        fresh.swap(incoming);
      }
      std::deque<Finished> done;
      for (auto& t : fresh) {
        if (!usable) {
          done.push_back({t->call, NetworkFailure("libcurl could not be opened")});
        } else if (!SetUp(api, *t) || api.multi_add_handle(m, t->easy) != CURLM_OK) {
          done.push_back({t->call, NetworkFailure("the request could not be set up")});
        } else {
          CURL* easy = t->easy;
          running.emplace(easy, std::move(t));
        }
      }
      if (usable) {
        int still = 0;
        api.multi_perform(m, &still);
        int left = 0;
        while (CURLMsg* msg = api.multi_info_read(m, &left)) {
          if (msg->msg != CURLMSG_DONE) continue;
          CURL* easy = msg->easy_handle;
          CURLcode code = msg->data.result;  // read before the handle is removed
          auto it = running.find(easy);
          if (it == running.end()) continue;
          done.push_back({it->second->call, ResultOf(api, *it->second, code)});
          api.multi_remove_handle(m, easy);
          running.erase(it);
        }
      }
      if (!done.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& f : done) finished.push_back(std::move(f));
      }
      // Sleeps until a socket is ready, a timer is due or the main thread wakes it.
      if (usable) {
        api.multi_poll(m, nullptr, 0, 1000, nullptr);
      } else {
        std::unique_lock<std::mutex> lock(mutex);
        nudge.wait_for(lock, std::chrono::seconds(1), [&] { return stop || !incoming.empty(); });
      }
    }
    if (!usable) return;
    for (auto& [easy, t] : running) api.multi_remove_handle(m, easy);
    running.clear();
    {
      std::lock_guard<std::mutex> lock(mutex);
      multi = nullptr;
    }
    api.multi_cleanup(m);
    api.global_cleanup();
    // The library stays open: curl's own threads (name resolution) may still be ending.
  }
};

Http& Http::Get() {
  static Http http;
  return http;
}

Http::Http() : impl_(std::make_unique<Impl>()) {}

Http::~Http() {
  if (!impl_->worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
    if (impl_->multi) impl_->api.multi_wakeup(impl_->multi);
  }
  impl_->nudge.notify_all();
  impl_->worker.join();
}

std::shared_ptr<HttpCall> Http::Get(const std::string& url, const std::vector<std::string>& headers) {
  return Start(url, nullptr, headers);
}

std::shared_ptr<HttpCall> Http::PostForm(const std::string& url, const FormFields& fields,
                                         const std::vector<std::string>& headers) {
  std::string body = EncodeForm(fields);
  return Start(url, &body, headers);
}

std::shared_ptr<HttpCall> Http::Start(const std::string& url, const std::string* postBody,
                                      const std::vector<std::string>& extra) {
  auto call = std::make_shared<HttpCall>();
  call->url_ = url;

  auto t = std::make_unique<Transfer>();
  t->call = call;
  t->url = url;
  t->connectMs = connectMs_;
  t->totalMs = totalMs_;
  t->userAgent = userAgent_;
  // No "Expect: 100-continue" round trip for larger forms.
  t->headerLines.push_back("Expect:");
  if (postBody) {
    t->post = true;
    t->postBody = *postBody;
    t->headerLines.push_back("Content-Type: application/x-www-form-urlencoded");
  }
  if (!token_.empty()) t->headerLines.push_back("Authorization: Bearer " + token_);
  for (const std::string& line : extra) {
    // A header line never carries a line break of its own.
    if (line.find_first_of("\r\n") != std::string::npos) {
      call->result_ = NetworkFailure("the request could not be set up");
      call->done_ = true;
      return call;
    }
    t->headerLines.push_back(line);
  }
  ++impl_->inFlight;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->incoming.push_back(std::move(t));
    if (impl_->multi) impl_->api.multi_wakeup(impl_->multi);
  }
  impl_->nudge.notify_all();
  return call;
}

void Http::Poll() {
  if (impl_->inFlight == 0) return;
  // The first request opens libcurl, on the worker.
  if (!impl_->worker.joinable()) impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
  std::deque<Finished> done;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    done.swap(impl_->finished);
  }
  for (Finished& f : done) {
    f.call->result_ = std::move(f.result);
    f.call->done_ = true;
    --impl_->inFlight;
  }
}

std::size_t Http::InFlight() const { return impl_->inFlight; }
