/*
 * Turns a snapshot's clan and member arrays into sorted position indexes, so that a clan, a clan's
 * members or one member is found by binary search. deriveClanLists copies the ids into columns,
 * sorts positions by them and then picks the own clan's rows, which already needs the finished
 * member index. The lookups hand out positions in the snapshot or pointers into it, so lists and
 * snapshot must belong together; derivedFrom tests that. Row texts are built on demand, while
 * their lengths are compared in advance to choose the widest rows.
 */
#include "pages/clan/clan_lists.h"

#include "pages/clan/clan_readers.h"
#include "pages/page_json.h"

#include <algorithm>
#include <numeric>
#include <utility>

using clan_json::stringAt;

namespace clan {

namespace {

std::vector<uint32_t> positions(size_t count) {
    std::vector<uint32_t> out(count);
    std::iota(out.begin(), out.end(), 0u);
    return out;
}

size_t digits(int32_t value) { return std::to_string(value).size(); }

// Characters of a clan's picker row, without building it: what the widest rows are chosen by.
size_t clanRowLength(const Json& clan, int32_t level) {
    // Tag, name and level digits decide which row is longer; the punctuation adds the same amount
    // to each row and cannot change the ranking.
    return shownLength(stringAt(clan, "tag")) + shownLength(stringAt(clan, "name")) + digits(level) +
           std::char_traits<char>::length("[] (Lv.)");
}

// The positions, of those ordered by key and then position, whose key is key.
template <class KeyOf, class Key>
std::span<const uint32_t> withKey(const std::vector<uint32_t>& ordered, KeyOf keyOf, const Key& key) {
    // Two binary searches bound the run of equal keys. For keys 3, 5, 5, 9 and key 5 they stop at
    // 1 and 3, giving two positions; for key 7 both stop at 3 and the span is empty. ordered must
    // be sorted by the same key, and the span lives no longer than that vector.
    const auto first = std::partition_point(ordered.begin(), ordered.end(), [&](uint32_t p) { return keyOf(p) < key; });
    const auto last = std::partition_point(first, ordered.end(), [&](uint32_t p) { return !(key < keyOf(p)); });
    return {ordered.data() + (first - ordered.begin()), size_t(last - first)};
}

} // namespace

int64_t playerUserId(const Json& snapshot, int64_t signedIn) {
    if (snapshot.is_object() && snapshot.contains("profile")) return intAt(jsonObject(snapshot, "profile"), "id");
    return signedIn;
}

ClanLists deriveClanLists(const Json& snapshot, int64_t me, const std::string& coSuffix) {
    ClanLists out;
    const Json& clans = arrayAt(snapshot, "clans");
    const Json& members = arrayAt(snapshot, "members");
    out.clans = listIdentity(clans);
    out.members = listIdentity(members);
    out.ownClan = intAt(snapshot, "clan_id");
    out.me = me;

    out.clanIds.reserve(clans.size());
    for (const Json& c : clans) out.clanIds.push_back(intAt(c, "id"));
    out.clansById = positions(clans.size());
    // Equal ids are ordered by position, so the last entry of a run is the last one in the list,
    // which clanWithId relies on.
    std::sort(out.clansById.begin(), out.clansById.end(), [&](uint32_t a, uint32_t b) {
        return out.clanIds[a] != out.clanIds[b] ? out.clanIds[a] < out.clanIds[b] : a < b;
    });
    // Ids below 1 are left out because the relations picker uses 0 for its "none" row.
    for (uint32_t i = 0; i < clans.size(); ++i)
        if (out.clanIds[i] > 0 && out.clanIds[i] != out.ownClan) out.otherClans.push_back(i);
    out.widestClans = widestRows(clans.size(), [&](size_t i) { return clanRowLength(clans[i], intAt(clans[i], "level")); });
    // Here i counts rows of the relations picker, not clans. The level is raised to at least 1, as
    // relationRowText shows it.
    out.widestOthers = widestRows(out.otherClans.size(), [&](size_t i) {
        const Json& c = clans[out.otherClans[i]];
        return clanRowLength(c, std::max(intAt(c, "level"), 1));
    });

    out.memberClans.reserve(members.size());
    out.memberUsers.reserve(members.size());
    for (const Json& m : members) {
        out.memberClans.push_back(intAt(m, "clan_id"));
        out.memberUsers.push_back(intAt(m, "user_id"));
    }
    out.membersByClan = positions(members.size());
    std::sort(out.membersByClan.begin(), out.membersByClan.end(), [&](uint32_t a, uint32_t b) {
        return out.memberClans[a] != out.memberClans[b] ? out.memberClans[a] < out.memberClans[b] : a < b;
    });
    // Starts from the order by clan and sorts stably, so entries with the same clan and user keep
    // their list order. Members (2,9), (1,5), (2,4), (2,9) give 1, 0, 2, 3 by clan and 1, 2, 0, 3
    // by user.
    out.membersByUser = out.membersByClan;
    std::stable_sort(out.membersByUser.begin(), out.membersByUser.end(), [&](uint32_t a, uint32_t b) {
        if (out.memberClans[a] != out.memberClans[b]) return out.memberClans[a] < out.memberClans[b];
        return out.memberUsers[a] < out.memberUsers[b];
    });
    // Needs memberClans and membersByClan complete. The span looks into membersByClan, which must
    // not change while it is in use.
    const std::span<const uint32_t> own = membersOf(out, out.ownClan);
    for (const uint32_t m : own) {
        const int32_t user = out.memberUsers[m];
        if (user <= 0 || user == me) continue;
        out.eligible.push_back(m);
        if (!boolAt(members[m], "is_owner")) out.removable.push_back(m);
    }
    out.widestOwn = widestRows(own.size(), [&](size_t i) { return shownLength(stringAt(members[own[i]], "username")); });
    const size_t coLength = shownLength(coSuffix);
    // Counts the co-leader's suffix too, since the rights picker shows it after the name.
    out.widestEligible = widestRows(out.eligible.size(), [&](size_t i) {
        const Json& m = members[out.eligible[i]];
        return shownLength(stringAt(m, "username")) + (boolAt(m, "is_co_leader") ? coLength : 0);
    });

    const Json& search = jsonObject(snapshot, "search");
    if (search.is_object()) {
        const auto results = search.find("results");
        if (results != search.end() && results->is_array()) out.searchResults = *results;
    }
    return out;
}

// Compares the two lists' identities, the own clan and the player; the search results and the
// co-leader suffix take no part.
bool derivedFrom(const ClanLists& lists, const Json& snapshot, int64_t me) {
    return lists.clans == listIdentity(arrayAt(snapshot, "clans")) &&
           lists.members == listIdentity(arrayAt(snapshot, "members")) && lists.ownClan == intAt(snapshot, "clan_id") &&
           lists.me == me;
}

const Json* clanWithId(const ClanLists& lists, const Json& snapshot, int32_t id) {
    const std::span<const uint32_t> found = withKey(lists.clansById, [&](uint32_t p) { return lists.clanIds[p]; }, id);
    return found.empty() ? nullptr : &arrayAt(snapshot, "clans")[found.back()];
}

std::span<const uint32_t> membersOf(const ClanLists& lists, int32_t clanId) {
    return withKey(lists.membersByClan, [&](uint32_t p) { return lists.memberClans[p]; }, clanId);
}

const Json* memberWithId(const ClanLists& lists, const Json& snapshot, int32_t clanId, int32_t userId) {
    // Pairs compare by clan first and then by user, the order membersByUser was sorted in. Of
    // several matches the last is returned.
    const std::span<const uint32_t> found = withKey(
        lists.membersByUser, [&](uint32_t p) { return std::make_pair(lists.memberClans[p], lists.memberUsers[p]); },
        std::make_pair(clanId, userId));
    return found.empty() ? nullptr : &arrayAt(snapshot, "members")[found.back()];
}

std::string clanRowText(const Json& clan) {
    return "[" + stringAt(clan, "tag") + "] " + stringAt(clan, "name") + " (Lv." + std::to_string(intAt(clan, "level")) +
           ")";
}

std::string relationRowText(const Json& clan) {
    return "[" + stringAt(clan, "tag") + "] " + stringAt(clan, "name") + " (Lv." +
           std::to_string(std::max(intAt(clan, "level"), 1)) + ")";
}

} // namespace clan
