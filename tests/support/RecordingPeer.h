#pragma once
// The research server's stand-in for tests: a loopback HTTP peer that records every request it
// is sent and answers from a table by path, or from a function the test gives, optionally
// holding a reply back behind a gate.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Httplib.h"
#include "support/LoopbackPeer.h"

class RecordingPeer {
 public:
  struct Request {
    std::string method, path, body, nombre, authorization;
    FormFields form;
    std::string key;  // the Idempotency-Key header
  };
  struct Answer {
    int status = 200;
    std::string body;
    Gate* gate = nullptr;  // held back until the gate opens
  };

  RecordingPeer() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Request got{req.method, req.path, req.body, req.get_param_value("Nombre"), req.get_header_value("Authorization"),
                  ParseForm(req.body), req.get_header_value("Idempotency-Key")};
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(got);
        if (responder_) answer = responder_(got);
        else if (auto it = answers_.find(req.path); it != answers_.end()) answer = it->second;
        else answer = {200, "{\"Ok\":true,\"Id\":1}"};
      }
      if (answer.gate) answer.gate->Wait();
      res.status = answer.status;
      res.set_content(answer.body, "application/json; charset=utf-8");
    };
    server_.set_keep_alive_max_count(1);
    server_.Post(".*", handle);
    server_.Get(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingPeer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer to every request for `path`: 200 with `body`.
  void Reply(const std::string& path, const std::string& body) { SetAnswer(path, {200, body}); }
  void SetAnswer(const std::string& path, Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = a;
  }
  // Answers every request through `f` instead of the table.
  void Respond(std::function<Answer(const Request&)> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(f);
  }
  // "METHOD path" of every request so far.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Request& r : received_) out.push_back(r.method + " " + r.path);
    return out;
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::function<Answer(const Request&)> responder_;
  std::vector<Request> received_;
};
