#pragma once
// The development server's one local arena on top of the fake arena server: it takes joins with a
// join token of this server, relays each player's state to the others, streams a few wandering
// enemies and some crates, lays coins and a skill pickup near the spawn line (taken away by
// "coin_pickup" and "skill_taken"), answers pings and relays clan voice between clan mates. A stand-in for
// trying the client, with no game rules of its own.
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
    size_t joinedCount() const;

    struct Player {
        bool joined = false;
        int64_t id = 0;
        int64_t clanId = 0;
        std::string name;
        std::string lastState; // the last relayed state, sent to players who join later
        int skillUses = 3;     // ability uses left in this visit
    };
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
    };

private:
    void onText(size_t connection, const std::string& text);
    void onClose(size_t connection);
    std::string enemyList(bool full) const;
    std::string objectSync() const;
    std::string coinList() const;

    fakes::FakeArena& server_;
    int arenaId_;
    int64_t chatCount_ = 0;
    mutable std::mutex mutex_;
    std::map<size_t, Player> players_;
    std::vector<Enemy> enemies_;
    std::vector<Coin> coins_;
    std::vector<SkillPickup> skills_;
    std::atomic<bool> running_{false};
    std::thread ticker_;
    int stepMs_ = 200;
};

} // namespace devserver
