// The HTTP side of the research server: one thread reads requests from every connection
// (epoll), and hands each complete request, head and body, to a pool of workers that run the
// RequestHandler; the reply's head and body leave together, with TCP_NODELAY, and a large body
// sent to many clients at once is kept once. A client that sends slowly or not at all holds
// only its own connection, never a worker: every connection must bring a whole request within
// the request deadline of opening or of its previous reply, or it is closed. A reply goes on as
// long as the client keeps reading some of it within the deadline; one cut is logged as such.
// Connections are capped per address and in all; when full, the one that has waited longest
// for a request is closed for the newcomer. Requests naming a host this server is not (DNS
// rebinding) get 421, and writes a browser sends for another site get 403. Logs hold method,
// path and status only.
//
// Written here rather than on cpp-httplib: that library gives each connection a worker thread
// for as long as it is open, and its read timeout starts again with every byte, so a few
// clients sending one byte at a time take every worker.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Handler.h"

namespace research {

class HttpServer {
 public:
  using Log = std::function<void(std::string_view)>;

  struct Limits {
    int workers = 64;
    std::chrono::milliseconds requestTimeout{10000};
    int maxPerAddress = 64;  // 0: no limit
    int maxConnections = 20000;
    // Host names the server answers to besides its own address and the loopback names.
    std::vector<std::string> hosts = {};
  };

  // `log` may be called from several threads at once.
  HttpServer(RequestHandler& handler, Log log, Limits limits);
  HttpServer(RequestHandler& handler, Log log) : HttpServer(handler, std::move(log), Limits{}) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address:port; port 0 picks a free one. Returns the bound port, or -1.
  int Bind(const std::string& address, int port);
  // Serves the files of `dir` for GET and HEAD at "/" (see WebFolder.h); paths that name no
  // file there go to the handler. False when `dir` is not a folder. Call before Run().
  bool ServeFolder(const std::string& dir);
  // Serves until Stop(); returns false when serving failed.
  bool Run();
  // Ends Run() from any thread, also one racing Run()'s start. Safe to call more than once.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Text safe to log: printable ASCII only, cut to a bounded length.
std::string LogSafe(std::string_view text);

}  // namespace research
