#pragma once
#include "app/seen_ids.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// The gains of the arena session that the next "finish_arena_session" books: kept across arena
// screens, switches and refused finishes, and set back only by a finish the back end confirmed.
struct SessionCounters {
    int32_t kills = 0;
    int32_t crates = 0;
    double sp = 0, silver = 0, gold = 0;
    std::array<int64_t, 5> totals{};
    int32_t extraA = 0;
    int32_t extraB = 0;
    double jackpot = 0;
    double lastSilverLoot = 0; // the largest single silver loot of the visit
};

// What the whole login has earned in the arenas, from sign-in to logout: the arena server's own
// figures ("reward_persisted") and the kills and crates counted once each. Never booked, so never
// mixed into the finish's totals above.
struct LoginStatistics {
    SeenIds countedKillKeys;
    SeenIds countedCrateIds;
    int32_t kills = 0;
    int32_t crates = 0;
    double silver = 0, gold = 0;
};

// The signed-in player and everything that outlives one screen. Reset to a fresh default
// record whenever the client returns to the login screen.
struct SessionState {
    bool loggedIn = false;
    int64_t userId = 0;
    std::string username;
    int64_t characterId = 0;
    std::string characterName;
    std::string playerName;
    int32_t level = 1;
    double xp = -1.0;
    int32_t trainingTier = 1;
    int64_t clanId = 0;
    int32_t arenaId = 0;
    std::string arenaCarryText;
    double lastCombatTime = 0;
    bool arenaToggle = false;
    std::string wsJoinToken;
    std::string sessionId;
    std::string clientToken;
    bool arrivalPending = false;
    bool arrivalExact = false;
    float arrivalX = 0, arrivalZ = 0, arrivalAngle = 0;
    std::string arrivalSide;
    std::string arrivalTarget;
    std::array<float, 3> arrivalVector{};
    bool hubSnapshotSeen = false;
    double silver = 0;
    double gold = 0;
    // The purse is written by the replies of several pages, which may be taken long after they
    // came in. Each request that may bring it takes a stamp when sent, and its reply writes the
    // purse only when no reply to a later request has written it already.
    uint64_t purseStamps = 0;    // stamps handed out
    uint64_t purseWrittenBy = 0; // the stamp of the request whose reply wrote the purse last
    uint64_t stampPurseRequest() { return ++purseStamps; }
    // True when the reply to the request stamped so may write the purse; it is then the newest.
    bool takePurse(uint64_t stamp) {
        if (stamp < purseWrittenBy) return false;
        purseWrittenBy = stamp;
        return true;
    }
    int32_t rank = 0;
    std::string clanTag;
    std::string playerTitle;
    bool eventActive = false;
    int32_t eventCandy = 0;
    std::string nameColor;
    bool nameColorSet = false;
    bool isAdmin = false;
    std::string loaderReplyText;
    std::string preloadedLevel;
    int32_t preloadedLevelLeague = 0;
    bool arenaCarryFlag = false;
    int64_t arenaCarryA = 0;
    int64_t arenaCarryB = 0;
    bool weaponCarrySet = false;
    int32_t weaponCarrySlot = 1;
    int32_t weaponCarryValue = 100;
    double weaponCarryTime = 0;
    // Protection the hub knew when it sent the gladiator into the arena (current and maximum).
    bool protectionCarrySet = false;
    double protectionCarryCur = 0;
    double protectionCarryMax = 0;
    bool lifeCarrySet = false;
    int32_t lifeCarryCount = 3;
    std::string arenaCarryText2;
    std::string arenaCarryText3;
    SessionCounters sessionCounters;
    LoginStatistics loginStatistics;
    std::map<std::string, std::string> sessionSetA;
    std::map<std::string, std::string> sessionSetB;
    // What the finish's totals have taken in: "kill:<key>" and "crate:<id>".
    SeenIds arenaLookup;
    bool soundOn = true;
    // Lower-cased names whose chat lines are hidden; loaded from chat_blocked.json per arena screen.
    std::set<std::string> blockedChatNames;

    // Arena session: the token handed over by the loading screen is fresh; the camp replies that
    // the arena waits for before its first join; names and the character kind sent in "join".
    bool joinTokenFresh = false;
    bool campFrameLoaded = false;
    bool campExtrasLoaded = false; // also "camp data loaded": the gate opened without the reply
    std::string arenaName;
    std::string characterKind;
    // The weapon coats of the last arena screen ({"<slot>": {"type", "hits_left"}}) and the coat
    // in hand, restored by the next one.
    std::string alloySnapshot;
    std::string alloyType;
};
