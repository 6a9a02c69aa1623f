// The HTTP side of the research server: cpp-httplib hands every request to the
// RequestHandler and writes its reply. Logs hold method, path and status only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Handler.h"

namespace httplib {
class Server;
}

namespace research {

class HttpServer {
 public:
  using Log = std::function<void(std::string_view)>;

  // `log` may be called from several threads at once.
  HttpServer(RequestHandler& handler, Log log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address:port; port 0 picks a free one. Returns the bound port, or -1.
  int Bind(const std::string& address, int port);
  // Serves until Stop(); returns false when serving failed.
  bool Run();
  // Ends Run() from any thread, also one racing Run()'s start. Safe to call more than once.
  void Stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> runFinished_{false};
  std::atomic<bool> stopRequested_{false};
};

// Text safe to log: printable ASCII only, cut to a bounded length.
std::string LogSafe(std::string_view text);

}  // namespace research
