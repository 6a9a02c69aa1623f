// The research server's request handling on arbitrary requests: method, path, content type,
// authorization, body and Idempotency-Key come from the input, split at byte 0x00. Whatever arrives, the reply is
// one of the statuses the server gives, its body is clean UTF-8 text, and what reaches storage
// obeys the record's types.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Form.h"
#include "research/Records.h"
#include "Handler.h"
#include "HttpParse.h"
#include "Storage.h"

namespace {

class MemoryStorage final : public research::Storage {
 public:
  research::StoredRecord Store(const research::RecordLayout& record, const research::Values& values,
                               std::string_view /*receivedAt*/, std::string_view key) override {
    if (!key.empty() && !research::IsIdempotencyKey(key)) std::abort();
    if (values.size() != record.fields.size()) std::abort();
    for (size_t i = 0; i < values.size(); ++i) {
      const research::FieldLayout& f = record.fields[i];
      if (f.kind == research::FieldKind::Integer) {
        if (!std::holds_alternative<int32_t>(values[i])) std::abort();
        continue;
      }
      const auto* text = std::get_if<std::string>(&values[i]);
      if (!text || !research::IsValidUtf8(*text)) std::abort();
      if (f.kind == research::FieldKind::Text && (text->size() > f.maxBytes || research::HasControlCharacter(*text)))
        std::abort();
      if (f.kind == research::FieldKind::DateTime && !research::IsDateTime(*text)) std::abort();
    }
    // A storage that fails now and then, as a full disk would.
    if (++inserts_ % 7 == 0) throw research::StorageError("disk full");
    if (!key.empty()) {
      const auto [it, fresh] = keys_.emplace(std::string(record.table) + "/" + std::string(key), 0);
      if (!fresh) return {it->second, true};
      it->second = ++counts_[std::string(record.table)];
      return {it->second, false};
    }
    return {++counts_[std::string(record.table)], false};
  }
  bool Exists(const research::RecordLayout& record, int32_t number) override {
    return number >= 1 && number <= counts_[std::string(record.table)];
  }
  void ForEachRow(const research::RecordLayout&,
                  const std::function<void(const std::vector<std::string>&)>&) override {}

 private:
  int inserts_ = 0;
  std::map<std::string, int32_t> counts_;
  std::map<std::string, int32_t> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 6) parts.emplace_back();
    else parts.back().push_back(static_cast<char>(data[i]));
  }
  const bool keyed = parts.size() == 6;
  parts.resize(6);
  research::Request request{parts[0], parts[1], parts[2], parts[3], parts[4]};
  if (keyed) request.idempotencyKey = parts[5];

  // The same bytes as a raw request head: a head is read whole or refused with a status.
  {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const research::HeadParse head = research::ParseHead(raw, 4096, research::kMaxBodyBytes);
    if (head.status == research::HeadParse::Status::Done &&
        (head.headBytes > raw.size() || head.head.contentLength > research::kMaxBodyBytes ||
         !head.head.path.starts_with('/')))
      std::abort();
    if (head.status == research::HeadParse::Status::Bad &&
        (head.errorStatus < 400 || head.errorStatus > 505 || head.error.empty()))
      std::abort();
  }

  static MemoryStorage storage;
  static research::RequestHandler open(storage, {"", [] { return std::string("2026-01-01T00:00:00Z"); }, {}});
  static research::RequestHandler guarded(storage, {"s3cret", [] { return std::string("2026-01-01T00:00:00Z"); }, {}});
  for (research::RequestHandler* handler : {&open, &guarded}) {
    const research::Response r = handler->Handle(request);
    switch (r.status) {
      case 200: case 400: case 401: case 404: case 405: case 413: case 415: case 500: break;
      default: std::abort();
    }
    if (!research::IsValidUtf8(r.body) || research::HasControlCharacter(r.body)) std::abort();
    if (r.body.size() > 4096) std::abort();
  }
  return 0;
}
