// The HTTP side of the research server: one thread reads requests from every connection
// (epoll), and hands each complete request, head and body, to a pool of workers that run the
// RequestHandler; the reply leaves in one write, with TCP_NODELAY. A client that sends slowly
// or not at all holds only its own connection, never a worker: every connection must bring a
// whole request within the request deadline of opening or of its previous reply, or it is
// closed. Connections from one address are capped. Logs hold method, path and status only.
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
  };

  // `log` may be called from several threads at once.
  HttpServer(RequestHandler& handler, Log log, Limits limits);
  HttpServer(RequestHandler& handler, Log log) : HttpServer(handler, std::move(log), Limits{}) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address:port; port 0 picks a free one. Returns the bound port, or -1.
  int Bind(const std::string& address, int port);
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
