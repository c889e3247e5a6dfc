#pragma once
// The development server's one local arena on top of the fake arena server: it takes joins with a
// join token of this server, relays each player's state to the others, streams a few wandering
// enemies and some crates, lays coins and a skill pickup near the spawn line (taken away by
// "coin_pickup" and "skill_taken"), answers pings and relays clan voice between clan mates.
// Fighting: a reported hit lowers the enemy's or crate's life and tells every player; at zero the
// enemy dies (the hitter is credited the kill) or the crate breaks into a silver coin, and both come
// back after a while. Hits between players go to the player struck; attacks, weapons, flames and
// chips are relayed. A stand-in for trying the client: it believes every damage figure a client
// reports and checks none of it.
// A living arena: enemies strike a gladiator who stands within their reach (one can die), a gold
// bomb and a gold rain fall on timers, the holes open now and then, and the player counts of the
// arena list arrive while one plays. Every other opening of the holes is a teleport into the
// Halloween arena; kills and crates are counted per gladiator for the whole run and told at each join ("reward_persisted");
// a clan mate who starts talking or leaves sends the others a new clan voice roster.
// What else a real arena tells comes at its moments too (local_arena_events.cpp): players out of
// view are taken away, a downed player lies, deaths carry their reason, refused hits and the end of
// a sleep are told, "/tp" in the chat teleports, and switches log out or clear the chat.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {
class FakeArena;
}

namespace devserver {

// Join tokens this server hands out ("join-…" at sign-in, "dev-join-…" from the token endpoint).
bool localJoinTokenValid(const std::string& token);

class LocalArena {
public:
    LocalArena(fakes::FakeArena& server, int arenaId);
    ~LocalArena();
    LocalArena(const LocalArena&) = delete;
    LocalArena& operator=(const LocalArena&) = delete;

    // Takes over the server's routing and starts moving the enemies (one step every stepMs).
    void start(int stepMs = 200);
    void stop();
    // One movement step and its "enemy_state" to every joined player (the ticker calls it).
    void step();
    // While held, the enemies stand where they are, so a throw or a strike can be lined up on one
    // however slowly the client draws.
    void holdEnemies(bool hold);
    size_t joinedCount() const;

    struct Player {
        bool joined = false;
        int64_t id = 0;
        int64_t clanId = 0;
        int arena = 0; // the arena it joined
        std::string name;
        std::string lastState; // the last relayed state, sent to players who join later
        int helm = -1;         // its last "halloween_helm" (-1: not told), carried in its states
        int skillUses = 3;     // ability uses left in this visit
        double hp = 0;         // life as its last state told it (0: not told)
        double maxHp = 0;      // full life as its join or state told it
        bool placed = false;   // a state told where it stands
        float x = 0, z = 0;
        // Where the arena put it back at its join (linger_restore): until its client says it has
        // moved, a state from where it stood before the restore reached it is taken at this place.
        bool restorePending = false;
        float restoreX = 0, restoreZ = 0;
        std::map<int, double> struckAt; // enemy id -> when it last struck this player
        double talkedAt = -1e9;         // when its last clan voice packet came
        double joinedAt = 0;            // when it joined (the arena's clock)
        bool sessionEnded = false;      // its session end was told
        bool loggedOut = false;         // its forced logout was told
        bool safe = false;              // its last state said it stands in the safe zone
        bool left = false;              // it asked to leave (a drop without it lingers)
        double mightUntil = 0;          // while ahead, its hits slow the struck ("Ewige Macht")
        std::vector<int64_t> inView;    // the players whose states it receives
        std::vector<double> hitTimes;   // when its latest hits came (the throttle counts them)
        std::vector<double> chatTimes;  // when its latest chat lines came (the bot check counts them)
        double chatBlockedUntil = 0;    // while ahead, its chat lines are refused
    };
    // How often the world's events come (seconds of the arena's clock); reach and blow of the enemies.
    struct Timers {
        double goldBombSec = 45, goldRainSec = 70, rainLifeSec = 25, holeOpenSec = 90, countsSec = 10;
        double strikeGapSec = 1.6;
        float reach = 3.2f;
        double blowShare = 0.08; // of the player's life at the join
        int teleportDest = 4;    // the arena a teleporting hole leads to
        double skillRespawnSec = 30; // until the other ability lies where one was taken
        double sessionEndSec = 0;    // after this long in the arena a player's session ends (0: never)
        double forceLogoutSec = 0;   // after this long in the arena a player is logged out (0: never)
        double chatClearSec = 0;     // this long after a player's chat line the chat is cleared (0: never)
        float viewRange = 80;        // beyond it players stop seeing each other ("stream_out"); every two spawn points are within it
        double lingerSec = 60;       // how long a dropped player's place is kept for its return
        double presenceSec = 5;      // how often the others are told who stands where ("presence")
        int hitsPerSecond = 20;      // more hits than this in a second are refused ("hit_throttled")
        size_t bombsKept = 20;       // the latest gold bombs a player who joins later is told of
        int chatLinesPerWindow = 6;  // more chat lines than this in the window block the writer's chat
        double chatWindowSec = 10, chatBlockSec = 15;
    };
    void setTimers(const Timers& timers);
    // Coins and a skill pickup laid near the spawn line; a pickup message takes them away.
    struct Coin {
        int id = 0;
        float x = 0, z = 0;
        std::string type;
    };
    struct SkillPickup {
        int id = 0;
        std::string uid, name;
        float x = 0, z = 0;
    };
    struct Enemy {
        int id = 0;
        float cx = 0, cz = 0, radius = 0, angle = 0, speed = 0;
        double maxHp = 0, hp = 0;
        double respawnAt = 0; // while dead: when it comes back (seconds of the arena's clock)
        int kills = 0;        // deaths so far, for a kill id of its own each time
    };
    struct Crate {
        int id = 0;
        float x = 0, z = 0;
        int hp = 3, maxHp = 3;
        double respawnAt = 0; // while broken: when it stands again
    };
    // Seconds a dead enemy and a broken crate stay away.
    void setRespawnDelays(double enemySeconds, double crateSeconds);

private:
    void onText(size_t connection, const std::string& text);
    void onClose(size_t connection);
    std::string enemyList(bool full) const;
    std::string objectSync() const;
    std::string coinList() const;
    double clock() const;
    using Outbox = std::vector<std::pair<size_t, std::string>>;
    void toAllJoined(Outbox& out, const std::string& text) const;
    void hitEnemy(size_t connection, const Player& me, int64_t enemyId, double damage, bool thrown, Outbox& out);
    void hitCrate(size_t connection, const Player& me, int64_t crateId, Outbox& out);
    void hitPlayer(size_t connection, const Player& me, int64_t targetId, double damage, bool thrown, Outbox& out);
    void respawnDue(Outbox& out);
    void enemiesStrike(Outbox& out);
    void worldEvents(Outbox& out);
    void sendClanRoster(Outbox& out, int64_t clanId, size_t except) const;
    void sendRewards(size_t connection, const Player& me, Outbox& out) const;
    // What a real arena also tells (local_arena_events.cpp).
    void joinExtras(size_t connection, Player& me, Outbox& out);
    void relayState(size_t connection, Player& me, Outbox& out);
    void playerFalls(size_t connection, const Player& fallen, bool byPlayer, Outbox& out);
    bool hitRejected(size_t connection, const Player& target, Outbox& out) const;
    void noteSleep(const nlohmann::json& effect);
    void sleepHit(int64_t victimId, int64_t enemyId, Outbox& out);
    void timedEvents(Outbox& out);
    bool adminCommand(size_t connection, const std::string& text, Outbox& out);
    void playerGone(const Player& gone);
    void noteChatLine(const Player& writer);
    void slowByMight(const Player& me, size_t struck, Outbox& out) const;
    void tellPresence(Outbox& out) const;
    void syncLife(size_t connection, const Player& p, Outbox& out) const;
    bool hitThrottled(size_t connection, Player& me, Outbox& out);
    bool chatBlocked(size_t connection, Player& me, Outbox& out);
    bool potionMissed(size_t connection, const Player& me, const std::string& type, const nlohmann::json& m, Outbox& out) const;
    void hintNextArena(size_t connection, const Player& me, Outbox& out) const;

    fakes::FakeArena& server_;
    int arenaId_;
    int64_t chatCount_ = 0;
    mutable std::mutex mutex_;
    std::map<size_t, Player> players_;
    std::vector<Enemy> enemies_;
    std::vector<Crate> crates_;
    double enemyRespawnSec_ = 8, crateRespawnSec_ = 20;
    int killSeq_ = 0;
    Timers timers_;
    double nextBombAt_ = 0, nextRainAt_ = 0, nextHoleAt_ = 0, nextCountsAt_ = 0, nextPresenceAt_ = 0;
    double rainEndsAt_ = 0; // when the running rain ends and takes what still lies
    int eventSeq_ = 0;
    bool rainFalling_ = false;
    std::map<int, double> chatClearAt_; // arena -> when its chat is cleared (after a player's line)
    int holeOpenings_ = 0;
    struct Tally {
        int kills = 0, crates = 0;
    };
    std::map<int64_t, Tally> tallies_; // user id -> kills and crates of this run
    std::vector<std::pair<std::string, double>> rainDrops_; // drop id -> when it expires (at the rain's end or before)
    struct RainDrop {
        std::string id;
        float x = 0, z = 0;
        int amount = 0;
    };
    std::vector<RainDrop> rainLying_; // the drops of the running rain, for a player who joins during it
    // The latest gold bombs burst here (those of the arena's timer in every arena, a player's in his
    // own), told again to a player who joins later unless he has taken all of a bomb's coins.
    struct Bomb {
        std::string id;
        std::string spawn; // its gold_bomb_spawn message
        int arena = 0;     // 0: every arena
        int count = 6;
    };
    std::vector<Bomb> bombs_;
    void noteBomb(const nlohmann::json& spawn, int arena);
    struct Sleep {
        int64_t victimId = 0, enemyId = 0;
        double until = 0;
        int hitsLeft = 3;
    };
    std::vector<Sleep> sleeps_;
    struct Linger {
        float x = 0, z = 0;
        double hp = 0, until = 0;
    };
    std::map<int64_t, Linger> lingering_; // user id -> where it dropped
    std::vector<Coin> coins_;
    std::vector<SkillPickup> skills_;
    std::vector<std::pair<SkillPickup, double>> pendingSkills_; // laid when the clock passes the time
    int skillSeq_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> enemiesHeld_{false};
    std::thread ticker_;
    int stepMs_ = 200;
};

} // namespace devserver
