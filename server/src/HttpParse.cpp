/*
 * Turns the bytes received so far into a checked request head, or says that more are needed or
 * which error to answer with. ParseHead keeps nothing between calls: the caller appends what
 * arrives and calls again with the whole buffer until the status is no longer Incomplete. It first
 * finds the end of the head, then reads the request line, then collects the headers, and only then
 * judges those that affect the body, the host and the connection.
 */
#include "HttpParse.h"

#include <algorithm>

namespace research {
namespace {

// Neither space nor colon is in the set, which is how a header name with a space before its colon
// gets refused.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The token must be given in lower case. Whole list items are compared, so "close" is found in
// "Upgrade, Close" but not in "closed".
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (Lower(Trim(list.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The result holds no head, so nothing read before the error reaches the caller.
HeadParse Bad(int status, std::string error) {
  HeadParse p;
  p.status = HeadParse::Status::Bad;
  p.errorStatus = status;
  p.error = std::move(error);
  return p;
}

}  // namespace

// The pointer leads into headers and becomes invalid when that vector changes.
const std::string* HttpHead::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return &value;
  }
  return nullptr;
}

HeadParse ParseHead(std::string_view data, std::size_t maxHeadBytes, std::size_t maxBodyBytes) {
  // Empty lines before a request are allowed (a client's stray CRLF after a body).
  std::size_t start = 0;
  while (start < data.size() && (data[start] == '\r' || data[start] == '\n')) ++start;
  // The search begins behind the skipped empty lines; from 0, two stray CRLFs would pass for the
  // end of a head.
  const std::size_t end = data.find("\r\n\r\n", start);
  if (end == std::string_view::npos) {
    // Without this limit a client that never ends its head could make the buffer grow on and on.
    if (data.size() > maxHeadBytes) return Bad(431, "request head too large");
    return {};
  }
  // A head can also arrive complete but too long in one read. With a limit of 16384, an end at
  // 16381 makes 16385 bytes and is refused.
  if (end + 4 > maxHeadBytes) return Bad(431, "request head too large");

  HeadParse p;
  // Counted from the start of data, skipped lines included, so the body begins exactly here. For a
  // CRLF followed by "GET / HTTP/1.0" and its empty line, end is 16 and headBytes 20.
  p.headBytes = end + 4;
  HttpHead& h = p.head;
  // The last header line loses its CRLF in this cut, so a line without an end is normal below and
  // means the last one.
  std::string_view lines = data.substr(start, end - start);
  const std::size_t firstEnd = lines.find("\r\n");
  const std::string_view requestLine = lines.substr(0, firstEnd);
  lines = firstEnd == std::string_view::npos ? std::string_view() : lines.substr(firstEnd + 2);

  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  // Exactly two spaces are allowed; a doubled space makes a third and gives 400 instead of an
  // empty target.
  if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
    return Bad(400, "malformed request line");
  }
  const std::string_view method = requestLine.substr(0, sp1);
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = requestLine.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) {
    return Bad(400, "malformed method");
  }
  // Only targets that begin with a slash are taken, so "*" and full URLs are refused. Bytes
  // outside printable ASCII must come percent-encoded, and they are not decoded here.
  if (target.empty() || target.front() != '/' ||
      std::any_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F;
      })) {
    return Bad(400, "malformed request target");
  }
  // The comparison minds case: "HTTP/2.0" gets 505, but "http/1.1" gets 400.
  if (version == "HTTP/1.1") {
    h.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    h.minorVersion = 0;
  } else if (version.starts_with("HTTP/")) {
    return Bad(505, "only HTTP/1.0 and HTTP/1.1");
  } else {
    return Bad(400, "malformed request line");
  }
  h.method = method;
  // The first question mark divides: "/a?b?c" gives the path "/a" and the query "b?c".
  h.path = target.substr(0, target.find('?'));
  if (const std::size_t q = target.find('?'); q != std::string_view::npos) {
    h.query = target.substr(q + 1);
  }

  bool haveLength = false;
  int hosts = 0;
  while (!lines.empty()) {
    const std::size_t lineEnd = lines.find("\r\n");
    const std::string_view line = lines.substr(0, lineEnd);
    lines = lineEnd == std::string_view::npos ? std::string_view() : lines.substr(lineEnd + 2);
    const std::size_t colon = line.find(':');
    // The first colon ends the name, so a value may hold more of them, as "Host: a:80" does.
    if (colon == 0 || colon == std::string_view::npos) return Bad(400, "malformed header line");
    const std::string_view name = line.substr(0, colon);
    // No space before the colon, no folded lines.
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) {
      return Bad(400, "malformed header name");
    }
    const std::string_view value = Trim(line.substr(colon + 1));
    // Lines are split at CRLF pairs only, so a lone CR or LF ends up inside a value and is caught
    // here. Tabs and bytes from 0x80 up pass.
    if (std::any_of(value.begin(), value.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          return (u < 0x20 && c != '\t') || u == 0x7F;
        })) {
      return Bad(400, "control character in a header");
    }
    h.headers.emplace_back(Lower(name), std::string(value));
  }

  for (const auto& [name, value] : h.headers) {
    if (name == "content-length") {
      // Eighteen digits always fit into 64 bits, so std::stoull below can neither overflow nor
      // throw.
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Bad(400, "Content-Length is not a number of bytes");
      }
      const std::size_t n = std::stoull(value);
      // Repeating the same length is accepted. The flag is needed because contentLength is 0 both
      // before the first header and after "Content-Length: 0".
      if (haveLength && n != h.contentLength) return Bad(400, "two different Content-Length");
      h.contentLength = n;
      haveLength = true;
    } else if (name == "transfer-encoding") {
      return Bad(411, "send the body with a Content-Length, not in chunks");
    } else if (name == "expect") {
      if (Lower(value) != "100-continue") return Bad(417, "unknown expectation");
      // An HTTP/1.0 client knows no interim reply: it is sent the final one only.
      h.expectContinue = h.minorVersion == 1;
    } else if (name == "host") {
      if (++hosts > 1) return Bad(400, "more than one Host header");
    } else if (name == "idempotency-key") {
      const std::string* first = h.Header("idempotency-key");
      // The first such header finds itself, hence the comparison of addresses; later ones must
      // repeat its value.
      if (first != &value && *first != value) return Bad(400, "two different Idempotency-Key headers");
    }
  }
  if (h.minorVersion == 1 && hosts == 0) return Bad(400, "HTTP/1.1 request without a Host header");
  // Judged from the head alone, so an oversized body is refused without waiting for it.
  if (h.contentLength > maxBodyBytes) return Bad(413, "request body too large");
  const std::string* connection = h.Header("connection");
  // The default depends on the version: 1.0 closes unless the client asks for keep-alive, 1.1
  // stays open unless it asks for close.
  if (h.minorVersion == 0) {
    h.keepAlive = connection != nullptr && HasToken(*connection, "keep-alive");
  } else {
    h.keepAlive = connection == nullptr || !HasToken(*connection, "close");
  }
  p.status = HeadParse::Status::Done;
  return p;
}

// A status missing here is still sent, but with "Unknown" as its phrase, so a new status needs its
// own case.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

}  // namespace research
