// The league page's requests and replies: the view GET, the mercenary action POST, the per-frame
// polling and the rules by which a reply becomes the snapshot, the texts and the selections.
#include "pages/league/league_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_json.h"
#include "ui/translate.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

using league_json::intAt;
using league_json::stringAt;

// The view strings are request values as well as tab keys: isLeagueView accepts exactly these, and
// fetch sends them. Changing one changes what the server is asked for.
const LeagueTab leagueTabs[5] = {
    {"gladiator", "GLADIATOREN-LIGEN"}, {"clan", "CLAN-LIGEN"}, {"missions", "MISSIONEN"},
    {"turnier", "TURNIER"},             {"soeldner", "SÖLDNER"},
};

namespace {

// ImGui::GetTime needs a current context; the fallback lets fetch run without one.
double uiTime() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// The first "page=" counts only at the start or after '&' or '?'.
std::string pageKey(const std::string& query) {
    const size_t at = query.find("page=");
    if (at == std::string::npos || (at > 0 && query[at - 1] != '&' && query[at - 1] != '?')) return {};
    // The value runs to the next '&' or to the end: in "page=soeldner&x=1" it starts at 5 and
    // stops at 13.
    const size_t from = at + 5, end = query.find('&', from);
    return query.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace

bool isLeagueView(const std::string& v) {
    for (const LeagueTab& t : leagueTabs)
        if (v == t.view) return true;
    return false;
}

std::string queryValue(const std::string& query, const std::string& key) {
    const std::string needle = key + "=";
    size_t at = query.find(needle);
    // A hit inside a longer key fails the boundary test and the search goes on one character
    // later, so "preview=a&view=clan" yields "clan" for "view".
    while (at != std::string::npos) {
        if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?') {
            const size_t from = at + needle.size(), end = query.find('&', from);
            return query.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
        at = query.find(needle, at + 1);
    }
    return {};
}

// An entry without an id reads as 0 and therefore matches a search for 0.
bool replyHasChar(const Json& reply, int id) {
    for (const Json& c : arrayAt(reply, "chars"))
        if (intAt(c, "id", 0) == id) return true;
    return false;
}

LeaguePage::LeaguePage(AppContext& a) : app(&a) {}

LeaguePage::~LeaguePage() = default;

// A page key of "soeldner" takes precedence over "view", and an unknown view falls back to the
// gladiator leagues.
void LeaguePage::activate(const std::string& query) {
    std::string next = pageKey(query) == "soeldner" ? std::string("soeldner") : queryValue(query, "view");
    if (!isLeagueView(next)) next = "gladiator";
    // loaded is set once a reply has been applied, so opening the same view again after a failed
    // first load asks the server again.
    if (next == view && loaded) return;
    view = next;
    fetch();
}

// The mercenary view has its own endpoint. The other names travel in the query and are encoded,
// because view may hold any name the server sent.
void LeaguePage::fetch() {
    if (request) return;
    requestIsAction = false;
    const std::string path = view == "soeldner" ? "client/soeldner.php" : "client/liga.php?view=" + Http::urlEncode(view);
    request = getParsedAsync(app->config.api_base + path);
    lastFetchTime = uiTime();
}

// While a request runs the call is dropped, not queued, and the caller is not told.
// requestIsAction tells pollReplies how to read the answer.
void LeaguePage::postAction(const std::vector<std::pair<std::string, std::string>>& fields) {
    if (request) return;
    requestIsAction = true;
    request = postFormParsedAsync(app->config.api_base + "client/soeldner.php", fields);
}

void LeaguePage::pollReplies() {
    // get() would block on an unfinished future, so a frame goes further only once the reply is
    // ready.
    if (!request || !tasks::ready(*request)) return;
    JsonReply parsed;
    try {
        parsed = request->get();
    } catch (const std::exception& e) {
        // get() rethrows what the worker threw; stored as a transport error, it takes the same
        // path as a failed connection.
        parsed.http.error = e.what();
    }
    // Must be cleared before the reply is handled: the fetch after an action returns at once while
    // request is set.
    request.reset();
    const HttpResponse& response = parsed.http;
    const bool wasAction = requestIsAction;
    requestIsAction = false;
    if (!response.error.empty()) {
        error = trTextString("Verbindung fehlgeschlagen: ") + response.error;
        return;
    }
    const Json& reply = parsed.json;
    // A discarded value marks text that could not be parsed. The snapshot stays as it was, and the
    // HTTP status goes into the message.
    if (reply.is_discarded()) {
        logWarn("Kampfplätze: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
        error = trTextString("Kampfplätze nicht ladbar (HTTP ") + std::to_string(response.status) + ")";
        return;
    }
    if (wasAction) {
        if (reply.is_object() && boolAt(reply, "ok")) {
            notice = stringAt(reply, "message");
            error.clear();
        } else {
            error = stringAt(reply, "message");
            if (error.empty()) error = trTextString("Aktion fehlgeschlagen.");
            notice.clear();
        }
        // Whether the action succeeded or not, the question is closed and the view is fetched
        // again, so that the snapshot follows the server's state.
        confirmCancel = false;
        fetch();
        return;
    }
    // A reply for a view the player has left meanwhile is applied all the same: its "view" names
    // the view it answers.
    applyArenas(reply);
}

// A refused reply changes nothing but the error text. Otherwise the order matters: the view
// decides whether there are selections to repair, and the gladiator must be settled before the
// arena, which is picked from that gladiator's list.
void LeaguePage::applyArenas(const Json& reply) {
    if (!reply.is_object() || !boolAt(reply, "ok")) {
        error = stringAt(reply, "message");
        if (error.empty()) error = trTextString("Kampfplätze nicht ladbar.");
        return;
    }
    error.clear();
    snapshot = reply;
    loaded = true;
    // The server names the view it answered; a name the tabs do not know is kept too, and whole:
    // it goes back in the next request.
    const std::string sent = wholeStringAt(reply, "view");
    if (!sent.empty()) view = sent;
    // A locked view keeps its snapshot and shows the server's message; the selections are left
    // alone.
    if (boolAt(reply, "locked")) {
        notice = stringAt(reply, "message");
        return;
    }
    const auto chars = reply.find("chars");
    if (view != "soeldner" || chars == reply.end() || !chars->is_array()) return;

    // A selection still in the reply is kept. Otherwise the first gladiator who is not busy is
    // taken, or the first of all when that gives no positive id: with 4 busy and 7 free it is 7,
    // with both busy it is 4.
    if (!replyHasChar(reply, selectedCharId)) {
        selectedCharId = 0;
        for (const Json& c : *chars)
            if (!boolAt(c, "busy")) {
                selectedCharId = intAt(c, "id", 0);
                break;
            }
        if (selectedCharId <= 0 && !chars->empty()) selectedCharId = intAt((*chars)[0], "id", 0);
    }
    if (!replyHasChar(reply, rewardCharId)) rewardCharId = selectedCharId;

    // candidate becomes the selected gladiator's first positive arena id and replaces a selection
    // that is not in the list. With arenas 3 and 5, a selected 5 stays and a 9 becomes 3; with no
    // arenas the result is 0.
    int32_t candidate = 0;
    bool found = false;
    for (const Json& c : *chars) {
        if (!c.is_object() || intAt(c, "id", 0) != selectedCharId) continue;
        const auto arenas = c.find("arenas");
        if (arenas == c.end() || !arenas->is_array()) continue;
        for (const Json& a : *arenas) {
            const int32_t id = intAt(a, "id", 0);
            if (candidate <= 0) candidate = id;
            if (id == selectedArenaId) found = true;
        }
    }
    if (!found) selectedArenaId = candidate;

    // Fills in a duration only when the field is empty, so typed text survives a refresh. A budget
    // of 0.5 hours gives "0.5", one of 4 gives "1", and a missing budget counts as 1.
    if (hoursText.empty()) {
        // operator[] on a const Json must not be given a missing key, hence the contains test
        // first.
        const Json& budget = reply.contains("budget") ? reply["budget"] : Json::object();
        double x = 1;
        if (budget.is_object() && budget.contains("hours_max") && budget["hours_max"].is_number())
            x = budget["hours_max"].get<double>();
        hoursText = x >= 1 ? "1" : "0.5";
    }
}

// The pointer leads into snapshot, so it must not be kept beyond the next applied reply.
const Json* LeaguePage::selectedChar() const {
    const Json* found = nullptr;
    for (const Json& c : arrayAt(snapshot, "chars"))
        if (c.is_object() && intAt(c, "id", 0) == selectedCharId) found = &c;
    return found;
}

void LeaguePage::trainUpgrade() {
    postAction({{"merc_action", "train_upgrade"}, {"character_id", std::to_string(selectedCharId)}});
}

// Sends the current selections as form text. Without a reward gladiator (an id below 1), the
// selected one also receives the loot.
void LeaguePage::startMission() {
    // The duration goes as typed: the server checks it against the budget.
    postAction({{"merc_action", "start"},
                {"character_id", std::to_string(selectedCharId)},
                {"reward_character_id", std::to_string(rewardCharId >= 1 ? rewardCharId : selectedCharId)},
                {"arena_id", std::to_string(selectedArenaId)},
                {"contract_type", contractType},
                {"crate_loot_type", lootType},
                {"duration_hours", hoursText},
                {"sp_reward_enabled", "1"}});
}

// Claiming and cancelling differ only in merc_action; a mission without an id is sent as contract
// 0.
void LeaguePage::claimMission(const Json& mission) {
    postAction({{"merc_action", "claim"}, {"contract_id", std::to_string(intAt(mission, "id", 0))}});
}

void LeaguePage::cancelMission(const Json& mission) {
    postAction({{"merc_action", "cancel"}, {"contract_id", std::to_string(intAt(mission, "id", 0))}});
}

std::string oneDecimal(double value) {
    char buffer[64];
    // to_chars ignores the locale and writes no terminating null, so end bounds the string. A
    // value too long for the buffer, such as 1e100, yields "0.0".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0.0");
}

std::string missionLootText(const Json& mission) {
    std::string text;
    for (const Json& item : arrayAt(mission, "loot")) {
        if (!item.is_string()) continue;
        // The separator goes in only once there is text, so skipped entries leave no stray dots:
        // "A", 7, "B" becomes "A · B".
        if (!text.empty()) text += " · ";
        text += item.get<std::string>();
    }
    return text.empty() ? trTextString("Noch keine Beute") : text;
}

std::string missionPercentText(const Json& mission) {
    double p = 0;
    if (mission.is_object()) {
        const auto it = mission.find("progress");
        if (it != mission.end() && it->is_number()) p = it->get<double>();
    }
    p = p > 100 ? 100 : p >= 0 ? p : 0; // NaN reads 0 too
    std::string text = oneDecimal(p);
    // oneDecimal writes a point, which is swapped here for the German comma: 37.5 becomes "37,5
    // %".
    for (char& c : text)
        if (c == '.') c = ',';
    return text + " %";
}

std::string missionRemainingText(const Json& mission) {
    // A negative time reads as zero. Hours are not wrapped into days: 90061 seconds give 25 hours,
    // 1 minute and 1 second.
    const int s = std::max(intAt(mission, "remaining_sec", 0), 0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}
