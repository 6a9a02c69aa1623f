#include "HttpServer.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace research {

std::string LogSafe(std::string_view text) {
  constexpr std::size_t kMax = 200;
  std::string out;
  for (char c : text.substr(0, kMax)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u >= 0x20 && u < 0x7F ? c : '?');
  }
  if (text.size() > kMax) out += "...";
  return out;
}

HttpServer::HttpServer(RequestHandler& handler, Log log)
    : server_(std::make_unique<httplib::Server>()) {
  server_->set_payload_max_length(kMaxBodyBytes);

  auto serve = [&handler](const httplib::Request& req, httplib::Response& res) {
    Request request;
    request.method = req.method;
    request.path = req.path;
    request.contentType = req.get_header_value("Content-Type");
    request.authorization = req.get_header_value("Authorization");
    request.body = req.body;
    const Response response = handler.Handle(request);
    res.status = response.status;
    std::string contentType = "text/plain";
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Type") contentType = value;
      else res.set_header(name.c_str(), value);
    }
    res.set_content(response.body, contentType.c_str());
  };
  const std::string any = "[\\s\\S]*";  // any path, line breaks included
  server_->Get(any, serve);
  server_->Post(any, serve);
  server_->Put(any, serve);
  server_->Patch(any, serve);
  server_->Delete(any, serve);
  server_->Options(any, serve);

  // Replies that httplib makes itself (oversized body, unreadable request) get a JSON body too.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content("{\"status\":\"error\",\"error\":\"HTTP " + std::to_string(res.status) +
                          "\"}",
                      "application/json");
    }
  });
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"status\":\"error\",\"error\":\"internal error\"}", "application/json");
      });
  if (log) {
    server_->set_logger([log](const httplib::Request& req, const httplib::Response& res) {
      log(LogSafe(req.method) + " " + LogSafe(req.path) + " " + std::to_string(res.status));
    });
  }
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Bind(const std::string& address, int port) {
  if (port == 0) return server_->bind_to_any_port(address);
  return server_->bind_to_port(address, port) ? port : -1;
}

bool HttpServer::Run() {
  runStarted_ = true;
  if (stopRequested_) {
    runFinished_ = true;
    return true;
  }
  const bool ok = server_->listen_after_bind();
  runFinished_ = true;
  return ok || stopRequested_;
}

void HttpServer::Stop() {
  stopRequested_ = true;
  if (!runStarted_) return;
  // httplib ignores stop() until its loop has begun, so ask until Run() has returned.
  while (!runFinished_) {
    server_->stop();
    if (!runFinished_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace research
