// The viewer's clan relations, every relation between clans and the clan tags, refreshed from the
// web back end 12 s after each reply while a level is loaded.
#include "arena/session/clan_relations.h"

#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr double kRelationsInterval = 12.0;

std::string textOf(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

} // namespace

int64_t clanIdMember(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    return v && v->is_number() ? toInt64(v->get<double>()) : 0;
}

void parseClanIdList(const Json& obj, const char* key, std::vector<int64_t>& out) {
    out.clear();
    const Json* list = jsonMember(obj, key);
    if (!list || !list->is_array()) return;
    for (const Json& v : *list) {
        int64_t id = 0;
        if (v.is_number()) {
            id = toInt64(v.get<double>());
        } else if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc()) id = 0;
        } else {
            continue;
        }
        if (id > 0) out.push_back(id);
    }
}

void parseClanWarPairs(const Json& obj, const char* key, std::vector<std::pair<int64_t, int64_t>>& out) {
    out.clear();
    const Json* list = jsonMember(obj, key);
    if (!list || !list->is_array()) return;
    for (const Json& v : *list) {
        if (!v.is_object()) continue;
        const int64_t a = clanIdMember(v, "clan_a"), b = clanIdMember(v, "clan_b");
        if (a > 0 && b > 0) out.emplace_back(a, b);
    }
}

void parseClanPairsWithTags(const Json& obj, const char* key, std::unordered_map<int64_t, std::string>& tags) {
    const Json* list = jsonMember(obj, key);
    if (!list || !list->is_array()) return;
    for (const Json& v : *list) {
        if (!v.is_object()) continue;
        const int64_t a = clanIdMember(v, "clan_a"), b = clanIdMember(v, "clan_b");
        const std::string ta = textOf(v, "clan_a_tag"), tb = textOf(v, "clan_b_tag");
        if (a > 0 && !ta.empty()) tags[a] = ta;
        if (b > 0 && !tb.empty()) tags[b] = tb;
    }
}

void ArenaScreen::fetchClanRelations() {
    if (!levelReady) return;
    const double t = now();
    if (clanRelationsReply && tasks::ready(*clanRelationsReply)) {
        const HttpResponse response = clanRelationsReply->get();
        clanRelationsReply.reset();
        const Json reply = response.ok() ? jsonParse(response.body) : Json();
        if (reply.is_object()) {
            const Json* error = jsonMember(reply, "error");
            if (!error || error->is_null() || (error->is_boolean() && !error->get<bool>())) parseClanRelations(reply);
        }
        nextClanRelationsAt = t + kRelationsInterval;
    }
    if (clanRelationsReply) return;
    if (nextClanRelationsAt > 0 && t < nextClanRelationsAt) return;
    clanRelationsReply = Http::getAsync(app->config.api_base + "get_level.php?relations_only=1");
}

void ArenaScreen::parseClanRelations(const Json& reply) {
    parseClanIdList(reply, "active_war_clan_ids", warClanIds);
    parseClanIdList(reply, "active_alliance_clan_ids", allianceClanIds);
    parseClanIdList(reply, "active_peace_clan_ids", peaceClanIds);
    parseClanIdList(reply, "active_neutral_clan_ids", neutralClanIds);
    static const char* const kGlobal[] = {"active_wars_global", "active_alliances_global", "active_peace_global",
                                          "active_neutral_global"};
    parseClanWarPairs(reply, kGlobal[0], warPairs);
    parseClanWarPairs(reply, kGlobal[1], alliancePairs);
    parseClanWarPairs(reply, kGlobal[2], peacePairs);
    parseClanWarPairs(reply, kGlobal[3], neutralPairs);
    for (const char* key : kGlobal) parseClanPairsWithTags(reply, key, clanTags);
    for (const Json& v : jsonArray(reply, "clan_tags")) {
        if (!v.is_object()) continue;
        const int64_t id = clanIdMember(v, "id");
        const std::string tag = textOf(v, "tag");
        if (id > 0 && !tag.empty()) clanTags[id] = tag;
    }
    SessionState& session = app->session;
    const std::string viewerTag = textOf(reply, "viewer_clan_tag");
    if (!viewerTag.empty()) {
        session.clanTag = viewerTag;
        if (session.clanId > 0) clanTags[session.clanId] = viewerTag;
    }
    // The back end may name the player's clan here; the arena server hears of a change.
    if (const Json* debugClan = jsonMember(reply, "clan_debug_clan_id"); debugClan && debugClan->is_number())
        sendClanIdSync(toInt64(debugClan->get<double>()));
}

int ArenaScreen::clanRelationOf(int64_t clan) const {
    const int64_t own = app->session.clanId;
    if (own <= 0 || clan <= 0) return 0;
    if (clan == own) return 1;
    auto related = [&](const std::vector<int64_t>& ids, const std::vector<std::pair<int64_t, int64_t>>& pairs) {
        if (std::find(ids.begin(), ids.end(), clan) != ids.end()) return true;
        return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
            return (p.first == own && p.second == clan) || (p.first == clan && p.second == own);
        });
    };
    if (related(warClanIds, warPairs)) return 2;
    if (related(allianceClanIds, alliancePairs)) return 3;
    if (related(peaceClanIds, peacePairs)) return 4;
    if (related(neutralClanIds, neutralPairs)) return 5;
    return 0;
}
