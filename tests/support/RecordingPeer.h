#pragma once
// A research server on loopback for tests: it records what it is sent and answers from a table.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Httplib.h"

// A research server on loopback that records what it is sent and answers from a table.
class RecordingPeer {
 public:
  RecordingPeer() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(req.method + " " + req.path);
      auto it = replies_.find(req.path);
      res.status = 200;
      res.set_content(it == replies_.end() ? std::string("{\"Ok\":true,\"Id\":1}") : it->second, "application/json");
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
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Reply(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = body;
  }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> received_;
};
