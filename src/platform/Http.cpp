// The native HTTP client on libcurl's multi interface. libcurl is not linked: it is opened on a
// thread of its own when the client is first made, so the program's start does not wait for it
// and the two dozen libraries it brings (TLS, resolvers, compression); requests made before it is
// ready wait, and leave with the first Poll after it. If it cannot be opened, every request fails
// as a network failure (the outbox keeps its records).
#include "Http.h"

#include <SDL_loadso.h>
#include <curl/curl.h>

#include <atomic>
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
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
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
    find(multi_add_handle, "curl_multi_add_handle");
    find(multi_remove_handle, "curl_multi_remove_handle");
    find(multi_perform, "curl_multi_perform");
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

// One request: what to send, then its curl state and the buffers curl writes into.
struct Transfer {
  std::string url;
  bool post = false;
  std::string postBody;
  std::vector<std::string> headerLines;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
  std::shared_ptr<HttpCall> call;
  const CurlApi* api = nullptr;  // set with `easy`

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

}  // namespace

struct Http::Impl {
  static void Fail(Transfer& t, const std::string& why) {
    t.call->result_.kind = HttpResult::Kind::NetworkFailure;
    t.call->result_.error = why;
    t.call->done_ = true;
  }

  // Written by the loader thread until `loaded`, then only read.
  CurlApi api;
  CURLM* multi = nullptr;
  std::atomic<bool> loaded{false};
  bool usable = false;  // read once `loaded`
  std::thread loader;

  std::deque<std::unique_ptr<Transfer>> waiting;  // not handed to curl yet
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
  long connectMs = kDefaultConnectMs;
  long totalMs = kDefaultTotalMs;
  std::string token;
  std::string userAgent;

  void Load() {
    if (api.Open()) {
      api.global_init(CURL_GLOBAL_DEFAULT);
      multi = api.multi_init();
      usable = multi != nullptr;
    }
    loaded.store(true, std::memory_order_release);
  }

  // The request's curl handle with every option set; false if curl refused any of them.
  bool SetUp(Transfer& t) {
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
    set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    set(CURLOPT_TIMEOUT_MS, totalMs);
    if (!userAgent.empty()) set(CURLOPT_USERAGENT, userAgent.c_str());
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
};

Http& Http::Get() {
  static Http http;
  return http;
}

Http::Http() : impl_(std::make_unique<Impl>()) {}

Http::~Http() {
  if (impl_->loader.joinable()) impl_->loader.join();
  impl_->waiting.clear();
  if (!impl_->usable) return;
  for (auto& [easy, t] : impl_->transfers) impl_->api.multi_remove_handle(impl_->multi, easy);
  impl_->transfers.clear();
  impl_->api.multi_cleanup(impl_->multi);
  impl_->api.global_cleanup();
  // The library stays open: curl's own threads (name resolution) may still be ending.
}

std::shared_ptr<HttpCall> Http::Get(const std::string& url) { return Start(url, nullptr, {}); }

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
  // No "Expect: 100-continue" round trip for larger forms.
  t->headerLines.push_back("Expect:");
  if (postBody) {
    t->post = true;
    t->postBody = *postBody;
    t->headerLines.push_back("Content-Type: application/x-www-form-urlencoded");
  }
  if (!impl_->token.empty()) t->headerLines.push_back("Authorization: Bearer " + impl_->token);
  bool ok = true;
  for (const std::string& line : extra) {
    // A header line never carries a line break of its own.
    if (line.find_first_of("\r\n") != std::string::npos) ok = false;
    else t->headerLines.push_back(line);
  }
  if (ok) impl_->waiting.push_back(std::move(t));
  else Impl::Fail(*t, "the request could not be set up");
  return call;
}

namespace {
constexpr int kCompletionsPerPoll = 6;
constexpr int kStartsPerPoll = 8;
}  // namespace

void Http::Poll() {
  if (impl_->waiting.empty() && impl_->transfers.empty()) return;
  if (!impl_->loaded.load(std::memory_order_acquire)) {
    // The first request opens libcurl; it and the others wait for it.
    if (!impl_->loader.joinable()) impl_->loader = std::thread([impl = impl_.get()] { impl->Load(); });
    return;
  }
  if (impl_->loader.joinable()) impl_->loader.join();
  if (!impl_->usable) {
    for (auto& t : impl_->waiting) Impl::Fail(*t, "libcurl could not be opened");
    impl_->waiting.clear();
    return;
  }
  CurlApi& api = impl_->api;
  // Many requests made at once open their connections over a few frames, not all in one.
  for (int started = 0; started < kStartsPerPoll && !impl_->waiting.empty(); ++started) {
    std::unique_ptr<Transfer> t = std::move(impl_->waiting.front());
    impl_->waiting.pop_front();
    if (!impl_->SetUp(*t) || api.multi_add_handle(impl_->multi, t->easy) != CURLM_OK) {
      Impl::Fail(*t, "the request could not be set up");
      continue;
    }
    CURL* easy = t->easy;
    impl_->transfers.emplace(easy, std::move(t));
  }
  int running = 0;
  api.multi_perform(impl_->multi, &running);

  // Replies that arrive together are taken a few a frame (curl keeps the rest queued), so that
  // a burst of them spreads its work over several frames instead of making one frame long.
  int left = 0;
  int taken = 0;
  while (taken < kCompletionsPerPoll) {
    CURLMsg* msg = api.multi_info_read(impl_->multi, &left);
    if (!msg) break;
    if (msg->msg != CURLMSG_DONE) continue;
    ++taken;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;  // read before the handle is removed
    auto it = impl_->transfers.find(easy);
    if (it == impl_->transfers.end()) continue;
    Transfer& t = *it->second;

    HttpResult r;
    api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
    if (code != CURLE_OK) {
      r.kind = HttpResult::Kind::NetworkFailure;
      if (t.tooLarge)
        r.error = "reply body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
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

    t.call->result_ = std::move(r);
    t.call->done_ = true;
    api.multi_remove_handle(impl_->multi, easy);
    impl_->transfers.erase(it);
  }
}

std::size_t Http::InFlight() const { return impl_->waiting.size() + impl_->transfers.size(); }

void Http::SetTimeouts(long connectMs, long totalMs) {
  impl_->connectMs = connectMs > 0 ? connectMs : kDefaultConnectMs;
  impl_->totalMs = totalMs > 0 ? totalMs : kDefaultTotalMs;
}

bool Http::SetAuthToken(const std::string& token) {
  if (!IsHeaderText(token)) {
    impl_->token.clear();
    return false;
  }
  impl_->token = token;
  return true;
}

bool Http::SetUserAgent(const std::string& name) {
  if (!IsHeaderText(name)) {
    impl_->userAgent.clear();
    return false;
  }
  impl_->userAgent = name;
  return true;
}

