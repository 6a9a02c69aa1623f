// Reading an HTTP/1.x request head, strictly: what the research server takes and why it
// refuses the rest. No sockets here, so the reader is tested and fuzzed on plain bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace research {

struct HttpHead {
  std::string method;
  std::string path;  // the target without its query
  std::string query;  // what follows the '?', without it; empty when none
  int minorVersion = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::size_t contentLength = 0;
  bool keepAlive = true;
  bool expectContinue = false;

  // The value of the first header of that name (lower case), or null.
  const std::string* Header(std::string_view lowerName) const;
};

struct HeadParse {
  enum class Status { Incomplete, Done, Bad } status = Status::Incomplete;
  HttpHead head;
  std::size_t headBytes = 0;  // Done: bytes of the head, up to and with its empty line
  int errorStatus = 0;        // Bad: the status to answer with (the connection is then closed)
  std::string error;          // Bad: why
};

// Reads the head at the start of `data`. Bad for: a head above maxHeadBytes (431), a request
// line or header line that is not HTTP/1.0 or 1.1 (400, 505), a Content-Length that is not a
// plain decimal number (400: also a negative one) or above maxBodyBytes (413), a body sent in
// chunks (411), an expectation other than 100-continue (417), an HTTP/1.1 request with no Host
// or two Host headers, two different Idempotency-Key headers (400).
HeadParse ParseHead(std::string_view data, std::size_t maxHeadBytes, std::size_t maxBodyBytes);

// The reason phrase of a status this server sends.
std::string_view ReasonPhrase(int status);

}  // namespace research
