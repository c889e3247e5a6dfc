/*
 * Holds the ranking's query state and runs its request cycle. fetch builds the address from type,
 * start, search text and filter and stores the future in request; pollReplies, called at the start
 * of each draw, collects it when ready and hands it to applyReply, which replaces snapshot and
 * takes over the values the server reports. At most one request is pending, and fetch returns at
 * once while it is. The navigation methods change the state first and then call fetch.
 */
#include "pages/rank/rank_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/translate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <limits>

using rank_json::intAt;
using rank_json::stringAt;

namespace {

// The label is the German source text; callers translate it when drawing.
struct RankType {
    const char* key;
    const char* label;
};

// The rankings in the order of the built-in choice list; "achievements" only comes from the server.
constexpr RankType kRankTypes[] = {
    {"bester", "Beste Spieler"},     {"clan", "Bester Clan"},         {"siegpunkte", "Siegpunkte"},
    {"kisten", "Zerstörte Kisten"},  {"silber", "Ges. Silber"},       {"kills", "Getötete Gegner"},
    {"quests", "Quests erledigt"},   {"achievements", "Achievement-Punkte"}, {"jackpot_battle", "JACKPOT BATTLE"},
};

} // namespace

// The inner braces form an object, not an array, because both pairs start with a string.
Json builtInRankTypes() {
    Json list = Json::array();
    for (const RankType& t : kRankTypes)
        if (std::string(t.key) != "achievements") list.push_back({{"id", t.key}, {"label", t.label}});
    return list;
}

const char* rankTypeLabel(const std::string& key) {
    for (const RankType& t : kRankTypes)
        if (key == t.key) return t.label;
    return nullptr;
}

// from_chars accepts a minus but neither blanks nor a plus, so those are skipped by hand. "
// +12abc" gives 12, "-5" gives 1, and "99999999999" overflows and keeps current.
int32_t rankStartFromText(const std::string& text, int32_t current) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(*b))) ++b;
    if (b < e && *b == '+') ++b;
    int32_t value = 0;
    auto r = std::from_chars(b, e, value);
    if (r.ptr == b || r.ec != std::errc()) return std::max(current, 1);
    return std::max(value, 1);
}

RankPage::RankPage(AppContext& a) : app(&a) {}

RankPage::~RankPage() = default;

void RankPage::activate() {
    if (request) return;
    // Brings back the loading message until the new reply is applied.
    loaded = false;
    fetch();
}

void RankPage::fetch() {
    if (request) return;
    start = std::max(start, 1);
    // The text field overrides start, so code that moves start must also write startText, or the
    // old text would win here. An empty field leaves start as it is.
    if (!startText.empty()) start = rankStartFromText(startText, start);
    const std::string lang = app->config.language.empty() ? "de" : app->config.language;
    std::string url = app->config.api_base + "client/page.php?page=rank&client_snapshot=1&lang=" + Http::urlEncode(lang) +
                      "&type=" + Http::urlEncode(type) + "&start=" + std::to_string(start);
    if (!playerFilter.empty()) url += "&player=" + Http::urlEncode(playerFilter);
    if (gladType > 0 && type != "clan") url += "&glad_type=" + std::to_string(gladType);
    request = getParsedAsync(url);
    error.clear();
}

void RankPage::pollReplies() {
    if (!request || !tasks::ready(*request)) return;
    JsonReply reply;
    try {
        // get rethrows what the worker threw; catching it here keeps a failed request from ending
        // the frame loop.
        reply = request->get();
    } catch (const std::exception& e) {
        reply.http.error = e.what();
    }
    // A future can be read just once, and clearing it is what lets fetch send again.
    request.reset();
    applyReply(reply);
}

void RankPage::applyReply(const JsonReply& fetched) {
    const HttpResponse& response = fetched.http;
    const Json& parsed = fetched.json;
    // Set for failures too, otherwise the list would keep showing the loading message instead of
    // the error.
    loaded = true;
    if (parsed.is_discarded()) {
        logWarn("client/page.php?page=rank: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
        error = trTextString("Rangliste nicht ladbar (HTTP ") + std::to_string(response.status) + ")";
        return;
    }
    const Json reply = unwrapReply(parsed);
    // A missing "ok" counts as success here.
    if (!reply.is_object() || (reply.contains("ok") && !boolAt(reply, "ok"))) {
        error = stringAt(reply, "message");
        if (error.empty()) error = trTextString("Rangliste nicht ladbar");
        return;
    }
    // Reached on success alone, so a failed reply leaves the previous snapshot in place behind its
    // error message.
    snapshot = reply;
    error.clear();
    // The type and the search go back in the next request: read whole.
    type = wholeStringAt(reply, "type", rank_json::stringAt);
    if (type.empty()) type = "bester";
    start = std::max(intAt(reply, "start"), 1);
    // At least 1, so that paging forward moves even when the reply names no step.
    step = std::max(intAt(reply, "step"), 1);
    gladType = intAt(reply, "glad_type");
    // Texts the player is editing are left alone.
    if (!(ImGui::GetCurrentContext() && ImGui::IsAnyItemActive())) {
        startText = std::to_string(start);
        playerFilter = wholeStringAt(reply, "player", rank_json::stringAt);
    }
}

void RankPage::chooseType(const std::string& id) {
    if (id == type) return;
    type = id;
    start = 1;
    startText = "1";
    // Dropped here so that the filter does not come back when the player leaves the clan ranking.
    if (type == "clan") gladType = 0;
    fetch();
}

// Unlike chooseType, picking the current entry again reloads the list.
void RankPage::chooseGladType(int32_t id) {
    gladType = id;
    start = 1;
    startText = "1";
    fetch();
}

// The sum is made in 64 bits so that it cannot overflow before it is capped. With a step of 50,
// going back from 30 gives -20 and so 1, and going forward from 101 gives 151.
void RankPage::page(int direction) {
    // Forward has no upper limit: what a page past the end shows is the server's answer to give.
    const int64_t next = direction < 0 ? std::max<int64_t>(int64_t(start) - step, 1) : int64_t(start) + step;
    start = int32_t(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
    startText = std::to_string(start);
    fetch();
}
