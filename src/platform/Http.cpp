#include "Http.h"

#include <curl/curl.h>

#include <deque>
#include <unordered_map>

namespace {

// One transfer's curl state and the buffers curl writes into.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string postBody;
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
  std::shared_ptr<HttpCall> call;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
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
  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
  std::deque<CURL*> toStart;  // set up, handed to curl a few a frame
  long connectMs = kDefaultConnectMs;
  long totalMs = kDefaultTotalMs;
  std::string token;
  std::string userAgent;
};

Http& Http::Get() {
  static Http http;
  return http;
}

Http::Http() : impl_(std::make_unique<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
}

Http::~Http() {
  for (auto& [easy, t] : impl_->transfers) {
    if (impl_->multi) curl_multi_remove_handle(impl_->multi, easy);
  }
  impl_->transfers.clear();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  curl_global_cleanup();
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
  t->easy = curl_easy_init();
  bool ok = t->easy && impl_->multi;
  auto set = [&](CURLoption opt, auto value) {
    if (ok && curl_easy_setopt(t->easy, opt, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, t->error);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, impl_->connectMs);
  set(CURLOPT_TIMEOUT_MS, impl_->totalMs);
  if (!impl_->userAgent.empty()) set(CURLOPT_USERAGENT, impl_->userAgent.c_str());
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));

  // No "Expect: 100-continue" round trip for larger forms.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (headers) t->headers = headers;
  if (postBody) {
    t->postBody = *postBody;
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->postBody.size()));
    set(CURLOPT_POSTFIELDS, t->postBody.c_str());
    headers = curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
    if (headers) t->headers = headers;
    else ok = false;
  }
  if (!impl_->token.empty()) {
    headers = curl_slist_append(t->headers, ("Authorization: Bearer " + impl_->token).c_str());
    if (headers) t->headers = headers;
    else ok = false;
  }
  for (const std::string& line : extra) {
    // A header line never carries a line break of its own.
    if (line.find_first_of("\r\n") != std::string::npos) {
      ok = false;
      continue;
    }
    headers = curl_slist_append(t->headers, line.c_str());
    if (headers) t->headers = headers;
    else ok = false;
  }
  if (!t->headers) ok = false;
  set(CURLOPT_HTTPHEADER, t->headers);

  if (ok) {
    CURL* easy = t->easy;
    impl_->transfers.emplace(easy, std::move(t));
    impl_->toStart.push_back(easy);
  } else {
    call->result_.kind = HttpResult::Kind::NetworkFailure;
    call->result_.error = "the request could not be set up";
    call->done_ = true;
  }
  return call;
}

namespace {
constexpr int kCompletionsPerPoll = 6;
constexpr int kStartsPerPoll = 8;
}  // namespace

void Http::Poll() {
  if (impl_->transfers.empty()) return;
  // Many requests made at once open their connections over a few frames, not all in one.
  for (int started = 0; started < kStartsPerPoll && !impl_->toStart.empty(); ++started) {
    CURL* easy = impl_->toStart.front();
    impl_->toStart.pop_front();
    if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
      auto it = impl_->transfers.find(easy);
      if (it == impl_->transfers.end()) continue;
      it->second->call->result_.kind = HttpResult::Kind::NetworkFailure;
      it->second->call->result_.error = "the request could not be set up";
      it->second->call->done_ = true;
      impl_->transfers.erase(it);
    }
  }
  int running = 0;
  curl_multi_perform(impl_->multi, &running);

  // Replies that arrive together are taken a few a frame (curl keeps the rest queued), so that
  // a burst of them spreads its work over several frames instead of making one frame long.
  int left = 0;
  int taken = 0;
  while (taken < kCompletionsPerPoll) {
    CURLMsg* msg = curl_multi_info_read(impl_->multi, &left);
    if (!msg) break;
    if (msg->msg != CURLMSG_DONE) continue;
    ++taken;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;  // read before the handle is removed
    auto it = impl_->transfers.find(easy);
    if (it == impl_->transfers.end()) continue;
    Transfer& t = *it->second;

    HttpResult r;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
    if (code != CURLE_OK) {
      r.kind = HttpResult::Kind::NetworkFailure;
      if (t.tooLarge)
        r.error = "reply body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
      else if (t.error[0])
        r.error = TrimLine(t.error);
      else
        r.error = curl_easy_strerror(code);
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
    curl_multi_remove_handle(impl_->multi, easy);
    impl_->transfers.erase(it);
  }
}

std::size_t Http::InFlight() const { return impl_->transfers.size(); }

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

