// The event stream of the game: what the server says it takes (GET /api/capabilities) and the
// event posts (POST /api/eventos), each holding several events, every one a row of table
// "evento". A post with an Idempotency-Key stores each of its events once, under the key and
// the event's place in the post, so a post sent again after a lost reply stores nothing new,
// and one cut short by a crash stores only what is missing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Handler.h"
#include "Storage.h"

namespace research {

// Most events one post may hold.
inline constexpr std::size_t kMaxEventsInPost = 64;

// {"status":"ok","records":["usuario","partida","partida_final","estadistica","eventos"]}
Response CapabilitiesReply();

// Validates every event of the post before it stores any: a bad one gets 400, nothing stored.
Response StoreEvents(Storage& storage, const Request& request, std::string_view receivedAt,
                     const std::function<void(std::string_view)>& log);

}  // namespace research
