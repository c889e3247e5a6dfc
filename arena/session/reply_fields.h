#pragma once
// Small readings of web back end replies shared by the credit, loot, leave and item reply code.
#include "app/http.h"
#include "app/json_read.h"
#include "arena/world/world_json.h"

#include <string>

// The call reached the back end (no transport error, status 2xx) and the reply says "success".
inline bool replySucceeded(const Json& reply, const HttpResponse& response) {
    return response.error.empty() && response.status >= 200 && response.status < 300 && jsonFlag(reply, "success");
}

// "message" when it is not empty, else "HTTP <status>": the reason of a failure log line.
inline std::string replyReason(const Json& reply, const HttpResponse& response) {
    const std::string message = jsonStringOr(reply, "message");
    return message.empty() ? "HTTP " + std::to_string(response.status) : message;
}

// Packs 0xRRGGBB into the opaque UI colour word 0xAABBGGRR.
constexpr uint32_t opaqueColor(uint32_t rgb) {
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
