#pragma once
// The research server as it runs, in this process: its own handler and SQLite store, on a
// loopback port of its own (a free one, or the one a test asks for), and its tables read back
// row by row with their column names.
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Handler.h"
#include "HttpServer.h"
#include "SqliteStorage.h"
#include "research/Records.h"

class ResearchServer {
 public:
  using Row = std::map<std::string, std::string>;

  explicit ResearchServer(const std::filesystem::path& db, int port = 0)
      : storage_(db.string()), handler_(storage_, {}), http_(handler_, [](std::string_view) {}) {
    port_ = http_.Bind("127.0.0.1", port);
    thread_ = std::thread([this] { http_.Run(); });
  }
  ~ResearchServer() {
    http_.Stop();
    thread_.join();
  }
  ResearchServer(const ResearchServer&) = delete;
  ResearchServer& operator=(const ResearchServer&) = delete;

  bool Listening() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  research::Storage& Storage() { return storage_; }

  // Every stored row of a record's table, in the order they were stored.
  std::vector<Row> Rows(const research::RecordLayout& record) {
    const std::vector<std::string> names = research::Columns(record);
    std::vector<Row> rows;
    storage_.ForEachRow(record, [&](const std::vector<std::string>& cells) {
      Row r;
      for (size_t i = 0; i < names.size() && i < cells.size(); ++i) r[names[i]] = cells[i];
      rows.push_back(std::move(r));
    });
    return rows;
  }

  // A child registered on the server beforehand (as another device would have); their number.
  int32_t Register(const std::string& nombre) {
    research::Values values;
    for (const research::FieldLayout& f : research::PlayerRecord().fields) {
      if (f.name == "Nombre") values.emplace_back(nombre);
      else if (f.kind == research::FieldKind::Integer) values.emplace_back(int32_t{0});
      else if (f.kind == research::FieldKind::DateTime) values.emplace_back(std::string("2026-12-01 09:00:00"));
      else values.emplace_back(std::string("NA"));
    }
    return storage_.Insert(research::PlayerRecord(), values, "2026-12-01 09:00:00");
  }

 private:
  research::SqliteStorage storage_;
  research::RequestHandler handler_;
  research::HttpServer http_;
  int port_ = -1;
  std::thread thread_;
};
