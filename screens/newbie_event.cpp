/*
 * Turns the reply about the newbie event into a plain record, words the time left and clears the
 * stored hide marker. A reply has to pass the transport, object, "ok" and "active" checks before a
 * field is filled; otherwise the default, inactive record comes back. The countdown works from the
 * seconds in that record and the elapsed time passed in, so it needs no new request.
 */
#include "screens/newbie_event.h"

#include "app/json_read.h"
#include "app/settings_file.h"
#include "platform/files.h"
#include "ui/localization.h"

#include <algorithm>
#include <filesystem>

namespace {

int32_t intKey(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return 0;
    // Clamped before narrowing, so 3000000000 reads as 2147483647 instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(it->get<int64_t>(), INT32_MIN, INT32_MAX));
}

std::string textKey(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool trueKey(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

NewbieEventInfo parseNewbieEvent(const HttpResponse& reply) {
    NewbieEventInfo info;
    if (!reply.ok()) return info;
    Json doc = jsonParse(reply.body);
    if (!doc.is_object() || !trueKey(doc, "ok") || !trueKey(doc, "active")) return info;
    info.active = true;
    info.spPct = intKey(doc, "sp_pct");
    info.remainingSec = std::max(intKey(doc, "remaining_sec"), 0);
    info.endsAt = textKey(doc, "ends_at");
    info.image = textKey(doc, "image");
    if (info.image.empty()) info.image = "assets/images/events/newbie_sp_event.webp";
    return info;
}

std::string newbieRemainingText(int32_t remainingSec, int64_t elapsedSec) {
    // Negative elapsed time counts as none, and the rest stops at zero. 90000 s with 60 s elapsed
    // leave 89940: 1 day, 0 hours, 59 minutes, shown without the hours part.
    const int64_t r = std::max<int64_t>(static_cast<int64_t>(remainingSec) - std::max<int64_t>(elapsedSec, 0), 0);
    const int64_t days = r / 86400, hours = (r - days * 86400) / 3600, minutes = (r % 3600) / 60;
    std::string text = std::string(tr("login.eventNoch")) + " ";
    if (days > 0) text += std::to_string(days) + " " + tr("login.eventDays") + " ";
    if (hours > 0) text += std::to_string(hours) + " " + tr("login.eventHrs") + " ";
    return text + std::to_string(minutes) + " " + tr("login.eventMin");
}

void eraseNewbieHide(const std::string& userSettingsPath) {
    if (userSettingsPath.empty()) return;
    std::error_code ec;
    // The folder is tested, not the file; with the error_code a failed lookup gives false instead
    // of an exception.
    if (!std::filesystem::exists(std::filesystem::path(userSettingsPath).parent_path(), ec)) return;
    rewriteSettingsKey(userSettingsPath, "newbie_event_hide", Json());
}
