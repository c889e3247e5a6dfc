// The viewer's clan relations, every relation between clans and the clan tags, refreshed from the
// web back end 12 s after each reply while a level is loaded.
#include "arena/session/clan_relations.h"

#include "app/app_context.h"
#include "app/json_reply.h"
#include "app/log.h"
#include "app/server_text.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <charconv>

namespace {

// Polls the back end without blocking and answers how any clan stands to the viewer's.
// fetchClanRelations collects a finished reply and starts the next request; parseClanRelations
// turns a usable reply into four id lists, four pair lists and the tag table, and raises
// clanRelationsVersion. clanRelationOf answers from an index built over those lists, which it
// rebuilds when the version, the viewer's clan or the lists differ from those it was built for.
// Code that changes the lists elsewhere must raise the version too.
constexpr double kRelationsInterval = 12.0;

// A tag or other text of the reply: a label, kept within the shown-text bound.
std::string textOf(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    // Members that are not text give an empty string, which the callers take as no tag and so keep
    // the one already stored.
    return v && v->is_string() ? drawableText(v->get_ref<const std::string&>()) : std::string();
}

} // namespace

// Known ids are updated before the limit is tested, so a full table still takes renamed tags.
void storeClanTag(std::unordered_map<int64_t, std::string>& tags, int64_t id, const std::string& tag) {
    if (auto it = tags.find(id); it != tags.end()) {
        it->second = tag;
        return;
    }
    if (tags.size() >= kMaxClanTags) return;
    tags.emplace(id, tag);
    // Tested right after an insertion, so the line appears when the last free place is filled and
    // not for each clan turned away later.
    if (tags.size() == kMaxClanTags)
        logWarn("Arena: " + std::to_string(kMaxClanTags) + " Clan-Kürzel erreicht, weitere nicht übernommen");
}

int64_t clanIdMember(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    // 0 works as the marker for no clan, since callers accept only ids above zero.
    return v && v->is_number() ? toInt64(v->get<double>()) : 0;
}

void parseClanIdList(const Json& obj, const char* key, std::vector<int64_t>& out) {
    // Cleared before the checks, so a missing or malformed member empties the list instead of
    // leaving the previous relations in force.
    out.clear();
    const Json* list = jsonMember(obj, key);
    if (!list || !list->is_array()) return;
    for (const Json& v : *list) {
        int64_t id = 0;
        if (v.is_number()) {
            id = toInt64(v.get<double>());
        } else if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            // The text "42" gives 42; text without leading digits or too large for 64 bits gives 0
            // and is dropped below.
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

// Unlike the list readers this one adds to its target without clearing it, so tags from earlier
// replies stay. The two sides are judged separately: one with a valid id and tag is stored even if
// the other is unusable.
void parseClanPairsWithTags(const Json& obj, const char* key, std::unordered_map<int64_t, std::string>& tags) {
    const Json* list = jsonMember(obj, key);
    if (!list || !list->is_array()) return;
    for (const Json& v : *list) {
        if (!v.is_object()) continue;
        const int64_t a = clanIdMember(v, "clan_a"), b = clanIdMember(v, "clan_b");
        const std::string ta = textOf(v, "clan_a_tag"), tb = textOf(v, "clan_b_tag");
        if (a > 0 && !ta.empty()) storeClanTag(tags, a, ta);
        if (b > 0 && !tb.empty()) storeClanTag(tags, b, tb);
    }
}

// Collects first, then decides whether to ask again. At most one request is pending, and a call
// that finds it unfinished returns at once.
void ArenaScreen::fetchClanRelations() {
    if (!levelReady) return;
    const double t = now();
    if (clanRelationsReply && tasks::ready(*clanRelationsReply)) {
        JsonReply fetched = clanRelationsReply->get();
        clanRelationsReply.reset();
        // A failed request becomes a null value, which is not an object, so the relations already
        // known stay in place.
        const Json reply = fetched.http.ok() ? std::move(fetched.json) : Json();
        if (reply.is_object()) {
            const Json* error = jsonMember(reply, "error");
            // An error member that is null or false counts as no error; true, a text or a number
            // discards the reply.
            if (!error || error->is_null() || (error->is_boolean() && !error->get<bool>())) parseClanRelations(reply);
        }
        // Set after failures as well, so these also wait the full interval: a reply collected at
        // 100 s allows the next request at 112 s.
        nextClanRelationsAt = t + kRelationsInterval;
    }
    if (clanRelationsReply) return;
    // Zero means no reply has been collected yet, so the first request is not held back.
    if (nextClanRelationsAt > 0 && t < nextClanRelationsAt) return;
    clanRelationsReply = getParsedAsync(app->config.api_base + "get_level.php?relations_only=1");
}

void ArenaScreen::parseClanRelations(const Json& reply) {
    // Needed because refilled lists can keep their address and length: if {5} becomes {9}, only
    // the version tells the index that it is out of date.
    ++clanRelationsVersion;
    parseClanIdList(reply, "active_war_clan_ids", warClanIds);
    parseClanIdList(reply, "active_alliance_clan_ids", allianceClanIds);
    parseClanIdList(reply, "active_peace_clan_ids", peaceClanIds);
    parseClanIdList(reply, "active_neutral_clan_ids", neutralClanIds);
    // The order war, alliance, peace, neutral must match the four calls below.
    static const char* const kGlobal[] = {"active_wars_global", "active_alliances_global", "active_peace_global",
                                          "active_neutral_global"};
    parseClanWarPairs(reply, kGlobal[0], warPairs);
    parseClanWarPairs(reply, kGlobal[1], alliancePairs);
    parseClanWarPairs(reply, kGlobal[2], peacePairs);
    parseClanWarPairs(reply, kGlobal[3], neutralPairs);
    for (const char* key : kGlobal) parseClanPairsWithTags(reply, key, clanTags);
    // Read after the pairs, so a tag given here replaces one that a pair named for the same clan.
    for (const Json& v : jsonArray(reply, "clan_tags")) {
        if (!v.is_object()) continue;
        const int64_t id = clanIdMember(v, "id");
        const std::string tag = textOf(v, "tag");
        if (id > 0 && !tag.empty()) storeClanTag(clanTags, id, tag);
    }
    SessionState& session = app->session;
    const std::string viewerTag = textOf(reply, "viewer_clan_tag");
    // A reply without a tag leaves the session's present one untouched.
    if (!viewerTag.empty()) {
        session.clanTag = viewerTag;
        if (session.clanId > 0) storeClanTag(clanTags, session.clanId, viewerTag);
    }
    // The back end may name the player's clan here; the arena server hears of a change.
    if (const Json* debugClan = jsonMember(reply, "clan_debug_clan_id"); debugClan && debugClan->is_number())
        sendClanIdSync(toInt64(debugClan->get<double>()));
}

// Returns 0 for no known relation or no valid clan, 1 for the viewer's own clan, then 2 war, 3
// alliance, 4 peace and 5 neutral.
int ArenaScreen::clanRelationOf(int64_t clan) const {
    const int64_t own = app->session.clanId;
    if (own <= 0 || clan <= 0) return 0;
    if (clan == own) return 1;
    const std::vector<int64_t>* ids[] = {&warClanIds, &allianceClanIds, &peaceClanIds, &neutralClanIds};
    const std::vector<std::pair<int64_t, int64_t>>* pairs[] = {&warPairs, &alliancePairs, &peacePairs, &neutralPairs};
    decltype(ClanRelationIndex::lists) lists;
    for (size_t k = 0; k < 4; ++k) {
        // Even places hold the id lists and odd ones the pair lists, so alliances (k = 1) fill
        // places 2 and 3.
        lists[2 * k] = {ids[k]->data(), ids[k]->size()};
        lists[2 * k + 1] = {pairs[k]->data(), pairs[k]->size()};
    }
    ClanRelationIndex& index = clanRelationIndex;
    if (index.own != own || index.version != clanRelationsVersion || index.lists != lists) {
        index = ClanRelationIndex{own, clanRelationsVersion, lists, {}};
        // War first: a clan found in several lists counts as the first of them.
        for (size_t k = 0; k < 4; ++k) {
            const int relation = int(k) + 2;
            // emplace leaves an existing entry alone, which is what gives the earlier list
            // precedence. With own clan 7, a war pair (7, 9) stores 2 for clan 9, and a later
            // peace entry for 9 changes nothing.
            for (const int64_t id : *ids[k]) index.relation.emplace(id, relation);
            for (const auto& [a, b] : *pairs[k]) {
                if (a == own) index.relation.emplace(b, relation);
                if (b == own) index.relation.emplace(a, relation);
            }
        }
    }
    const auto it = index.relation.find(clan);
    return it == index.relation.end() ? 0 : it->second;
}
