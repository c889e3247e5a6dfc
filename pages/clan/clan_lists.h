#pragma once
// What the clan page's frames look up in a snapshot's long lists (every clan on the server, the
// members of several clans): derived once per reply, on the worker that parsed it, so that no
// frame walks a list to find one clan or one member.
#include "app/json_read.h"
#include "pages/long_lists.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace clan {

struct ClanLists {
    // What they were derived from: the snapshot's two lists, its own clan and the player.
    ListIdentity clans, members;
    int32_t ownClan = 0;
    int64_t me = 0;

    std::vector<int32_t> clanIds;        // "id" of each clan
    std::vector<uint32_t> clansById;     // clan positions ordered by id, then position
    std::vector<uint32_t> otherClans;    // rows of the relations picker, in list order
    std::vector<int32_t> memberClans;    // "clan_id" of each member
    std::vector<int32_t> memberUsers;    // "user_id" of each member
    std::vector<uint32_t> membersByClan; // member positions ordered by clan, then position
    std::vector<uint32_t> membersByUser; // member positions ordered by clan, user, then position
    std::vector<uint32_t> eligible;      // the own clan's members the player may pick, in list order
    std::vector<uint32_t> removable;     // those of them who are not the chief
    // Rows of each picker with the longest texts, as positions among that picker's rows: the clan
    // picker, the relations picker, the payout picker (the own clan) and the rights picker.
    std::vector<uint32_t> widestClans, widestOthers, widestOwn, widestEligible;
    // A letter search's results, copied out of the reply here rather than by the frame.
    Json searchResults;
};

// The player's user id as the page reads it: the snapshot's "profile"."id" when it has a profile,
// else the signed-in user's.
int64_t playerUserId(const Json& snapshot, int64_t signedIn);

// Derives the lists of a snapshot for the player me. coSuffix is what a co-leader's row adds to
// his name in the rights picker.
ClanLists deriveClanLists(const Json& snapshot, int64_t me, const std::string& coSuffix);
// Whether lists were derived from this snapshot, as it is now, for the player me.
bool derivedFrom(const ClanLists& lists, const Json& snapshot, int64_t me);

// The last clan whose "id" is id; null when there is none.
const Json* clanWithId(const ClanLists& lists, const Json& snapshot, int32_t id);
// Positions of the members of clan clanId, in list order.
std::span<const uint32_t> membersOf(const ClanLists& lists, int32_t clanId);
// The last member of clan clanId with that user id; null when there is none.
const Json* memberWithId(const ClanLists& lists, const Json& snapshot, int32_t clanId, int32_t userId);

// A clan's row in the clan picker, "[tag] name (Lv.level)", and in the relations picker, where the
// level reads at least 1.
std::string clanRowText(const Json& clan);
std::string relationRowText(const Json& clan);

} // namespace clan
