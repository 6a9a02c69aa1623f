// The HTTP client in a browser, on emscripten_fetch (the browser's own requests). The browser
// calls back between frames; a callback only records how its request ended, and Poll(), once a
// frame, completes the calls, as the native client does. The browser names the program itself
// (it sends its own User-Agent) and a page's requests have no separate connect time limit: the
// whole request has the total one.
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <map>
#include <string>

#include "Http.h"
#include "Json.h"

namespace {

// One request's buffers (they outlive the fetch) and how it ended.
struct Transfer {
  std::shared_ptr<HttpCall> call;
  std::string postBody;
  std::vector<std::string> headerStore;  // names and values, in pairs
  std::vector<const char*> headers;      // pointers into headerStore, null-terminated
  bool finished = false;
  HttpResult result;
};


void Finished(emscripten_fetch_t* fetch) {
  auto* t = static_cast<Transfer*>(fetch->userData);
  HttpResult& r = t->result;
  r.status = fetch->status;
  if (fetch->status == 0) {
    // No reply at all: refused, unreachable, timed out or blocked by the browser.
    r.kind = HttpResult::Kind::NetworkFailure;
    r.error = fetch->statusText[0] ? fetch->statusText : "the request got no reply";
  } else if (fetch->numBytes > Http::kMaxBodyBytes) {
    r.kind = HttpResult::Kind::NetworkFailure;
    r.error = "reply body larger than " + std::to_string(Http::kMaxBodyBytes) + " bytes";
  } else {
    std::string body(fetch->data ? fetch->data : "", fetch->data ? static_cast<size_t>(fetch->numBytes) : 0);
    if (r.status >= 400 && r.status <= 599) {
      r.kind = HttpResult::Kind::HttpFailure;
      r.error = "HTTP " + std::to_string(r.status) + (fetch->statusText[0] ? std::string(" ") + fetch->statusText : "");
    } else {
      r.kind = HttpResult::Kind::Success;
    }
    r.body = std::move(body);
  }
  t->finished = true;
  emscripten_fetch_close(fetch);
}

}  // namespace

struct Http::Impl {
  std::map<Transfer*, std::unique_ptr<Transfer>> transfers;
};

Http& Http::Get() {
  static Http http;
  return http;
}

Http::Http() : impl_(std::make_unique<Impl>()) {}

Http::~Http() = default;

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
  auto fail = [&call](const char* why) {
    call->result_.kind = HttpResult::Kind::NetworkFailure;
    call->result_.error = why;
    call->done_ = true;
    return call;
  };
  // Only the web's own schemes, or a path on the page's own server.
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("/", 0) == 0;
  if (!http) return fail("the request could not be set up");

  auto t = std::make_unique<Transfer>();
  t->call = call;
  auto header = [&t](std::string name, std::string value) {
    t->headerStore.push_back(std::move(name));
    t->headerStore.push_back(std::move(value));
  };
  if (postBody) {
    t->postBody = *postBody;
    header("Content-Type", "application/x-www-form-urlencoded");
  }
  if (!token_.empty()) header("Authorization", "Bearer " + token_);
  for (const std::string& line : extra) {
    const size_t colon = line.find(':');
    // A header line never carries a line break of its own.
    if (line.find_first_of("\r\n") != std::string::npos || colon == std::string::npos || colon == 0)
      return fail("the request could not be set up");
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    header(line.substr(0, colon), line.substr(v));
  }
  for (const std::string& s : t->headerStore) t->headers.push_back(s.c_str());
  t->headers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, postBody ? "POST" : "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(totalMs_);
  attr.requestHeaders = t->headers.data();
  if (postBody) {
    attr.requestData = t->postBody.data();
    attr.requestDataSize = t->postBody.size();
  }
  attr.onsuccess = &Finished;
  attr.onerror = &Finished;
  attr.userData = t.get();
  Transfer* key = t.get();
  impl_->transfers.emplace(key, std::move(t));
  if (!emscripten_fetch(&attr, url.c_str())) {
    impl_->transfers.erase(key);
    return fail("the request could not be set up");
  }
  return call;
}

void Http::Poll() {
  for (auto it = impl_->transfers.begin(); it != impl_->transfers.end();) {
    Transfer& t = *it->second;
    if (!t.finished) {
      ++it;
      continue;
    }
    t.call->result_ = std::move(t.result);
    t.call->done_ = true;
    it = impl_->transfers.erase(it);
  }
}

std::size_t Http::InFlight() const { return impl_->transfers.size(); }

// Called by the page (web/offline.js).
extern "C" {
// The requests to send as the page hides, as JSON: [{"url", "body", "headers": {name: value}}],
// each a form post with the headers it is always sent with.
EMSCRIPTEN_KEEPALIVE const char* zorvik_parting_requests() {
  static std::string text;
  const Http::PartingSource& source = Http::Get().Parting();
  JsonWriter json;
  json.BeginArray();
  if (source.requests) {
    for (const Http::PartingRequest& r : source.requests()) {
      json.BeginObject();
      json.Key("url");
      json.String(r.url);
      json.Key("body");
      json.String(Http::EncodeForm(r.fields));
      json.Key("headers");
      json.BeginObject();
      json.Key("Content-Type");
      json.String("application/x-www-form-urlencoded");
      if (!Http::Get().AuthToken().empty()) {
        json.Key("Authorization");
        json.String("Bearer " + Http::Get().AuthToken());
      }
      for (const std::string& line : r.headers) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line.find_first_of("\r\n") != std::string::npos) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        json.Key(line.substr(0, colon));
        json.String(line.substr(v));
      }
      json.EndObject();
      json.EndObject();
    }
  }
  json.EndArray();
  text = json.Text();
  return text.c_str();
}

// Records waiting to be sent, for the page's notice.
EMSCRIPTEN_KEEPALIVE int zorvik_records_waiting() {
  const Http::PartingSource& source = Http::Get().Parting();
  return source.waiting ? static_cast<int>(source.waiting()) : 0;
}

// The page is shown again or the network is back.
EMSCRIPTEN_KEEPALIVE void zorvik_wake() {
  const Http::PartingSource& source = Http::Get().Parting();
  if (source.wake) source.wake();
}
}
