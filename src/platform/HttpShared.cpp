// The parts of the HTTP client that are the same in every build (curl natively, fetch in the
// browser): the form encoding, the check of header texts, the settings every request is sent
// with, and what a finished wait gives.
#include "Http.h"

bool Http::IsHeaderText(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

std::string Http::EncodeForm(const FormFields& fields) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](const std::string& s) {
    for (unsigned char c : s) {
      bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~';
      if (unreserved) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
      }
    }
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '&';
    encode(fields[i].first);
    out += '=';
    encode(fields[i].second);
  }
  return out;
}

HttpResult Http::Awaiter::await_resume() const {
  if (!call) return HttpResult{HttpResult::Kind::NetworkFailure, 0, "no request", {}};
  return call->Result();
}

void Http::SetTimeouts(long connectMs, long totalMs) {
  connectMs_ = connectMs > 0 ? connectMs : kDefaultConnectMs;
  totalMs_ = totalMs > 0 ? totalMs : kDefaultTotalMs;
}

bool Http::SetAuthToken(const std::string& token) {
  if (!IsHeaderText(token)) {
    token_.clear();
    return false;
  }
  token_ = token;
  return true;
}

bool Http::SetUserAgent(const std::string& name) {
  if (!IsHeaderText(name)) {
    userAgent_.clear();
    return false;
  }
  userAgent_ = name;
  return true;
}
