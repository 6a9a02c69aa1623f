#include "Events.h"

#include <map>
#include <vector>

#include "Form.h"
#include "Schema.h"

namespace research {
namespace {

Response JsonReply(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

}  // namespace

Response CapabilitiesReply() {
  std::string body = "{\"status\":\"ok\",\"records\":[";
  // Each table name brings its own trailing comma, which stays valid JSON because the events
  // capability closes the list.
  for (const RecordLayout* record : AllRecords()) body += "\"" + std::string(record->table) + "\",";
  body += "\"" + std::string(kEventsCapability) + "\"]}";
  return JsonReply(200, std::move(body));
}

Response StoreEvents(Storage& storage, const Request& request, std::string_view receivedAt,
                     const std::function<void(std::string_view)>& log) {
  std::string error;
  const std::optional<FormPairs> pairs = DecodeForm(request.body, error);
  if (!pairs) return ErrorReply(400, error);
  if (pairs->empty()) return ErrorReply(400, "the post holds no event");
  if (pairs->size() > kMaxEventsInPost) {
    return ErrorReply(400, "more than " + std::to_string(kMaxEventsInPost) + " events in one post");
  }
  std::vector<Values> events;
  const std::map<std::string_view, std::string_view> later = LaterFields(EventRecord());
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    const auto& [name, value] = (*pairs)[i];
    if (name != kEventField) {
      return ErrorReply(400, "unexpected field: only " + std::string(kEventField) + " is read");
    }
    // A game of an earlier release sends events without the fields added since.
    FormResult form = ReadForm(EventRecord(), value, later);
    if (!form.ok) return ErrorReply(400, "event " + std::to_string(i) + ": " + form.error);
    if (log) {
      for (const std::string& field : form.cut) {
        log("evento: field " + field + " cut to its bound");
      }
    }
    events.push_back(std::move(form.values));
  }
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < events.size(); ++i) {
    keys.push_back(request.idempotencyKey ? *request.idempotencyKey + ":" + std::to_string(i) : std::string());
  }
  // The events of one post share a commit.
  std::size_t repeated = 0;
  for (const StoredRecord& r : storage.StoreAll(EventRecord(), events, receivedAt, keys)) {
    repeated += r.repeated ? 1 : 0;
  }
  return JsonReply(200, "{\"status\":\"ok\",\"stored\":" + std::to_string(events.size() - repeated) +
                            ",\"repeated\":" + std::to_string(repeated) + ",\"record\":\"evento\"}");
}

}  // namespace research
