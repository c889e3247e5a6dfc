#pragma once
// The client's picture of the current arena as the arena server describes it: other players,
// enemies, crates, coins, skill pickups, chat, kill feed, and the queue of game events that the
// screen's dispatcher acts on. Filled by handleEvent (world_events.cpp), eased once a frame by
// smoothRemotes. Main thread only.
#include "app/json_read.h"
#include "app/seen_ids.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// Wall-clock milliseconds since 1970: the clock of transformation ends and enemy deaths.
int64_t nowMillis();

// Limits on what one server message may make the client hold. Real arenas stay far below them;
// a hostile or broken server cannot make the client allocate without bound.
constexpr size_t kChatKept = 100;
constexpr size_t kKillFeedKept = 6;
constexpr size_t kRecentChatIdsKept = 400;
constexpr int kMaxGoldBombCoins = 64;       // coins of one gold bomb
constexpr size_t kMaxGoldRainDrops = 256;   // gold rain drops lying at once / in one message
// Bytes of the ids of the drops lying together: a drop's claim carries its id whole, so the ids are
// kept whole, and a server that sends ids of megabytes cannot make the drops hold them without end.
// Real ids are a few dozen bytes.
constexpr size_t kMaxGoldRainIdBytesLying = size_t(8) << 20;
constexpr size_t kMaxFlameProjectiles = 64; // flasks and flame zones of other players in flight

struct RemotePlayer;
using GameEventQueue = std::deque<Json>;

struct RemotePlayer {
    int64_t id = 0;
    std::string name;
    std::string title;
    std::string character;
    std::string nameColor;
    int32_t level = 0;
    int32_t trainingTier = 1;
    int64_t clanId = 0;
    int64_t lastHurtAt = 0; // wall-clock ms
    float x = 0, z = 0;
    float ry = 0;
    float drawX = 0, drawZ = 0;
    bool hasPosition = false;
    bool moving = false;
    bool mapSafe = false;
    std::string anim = "idle";
    double hp = 100;
    double maxHp = 100;
    std::string weaponModel;
    std::string weaponName;
    std::string weaponBone;
    std::string dust;
    float weaponOffsetX = 0, weaponOffsetY = 0.08f, weaponOffsetZ = 0.02f;
    float weaponRotX = 1.57f, weaponRotY = 0, weaponRotZ = 0;
    float weaponScale = 1;
    bool hasWeaponTransform = false;
    bool hpKnown = false;
    int64_t transformUntil = 0; // wall-clock ms; 0 = none
    bool transformShown = false;
    bool transformPending = false;
    bool halloweenHelm = false;
    bool transformEnded = false;
    int64_t lastTransformEnd = 0;
    float transformStartX = 0, transformStartZ = 0, transformStartRy = 0;
    int64_t transformStartAt = 0;
    bool leftWhileDead = false;
    double deathSeenAt = 0; // window clock
    bool lionActive = false, bearActive = false;
    double lionUntil = 0, bearUntil = 0; // window clock
    std::string skillName;
    bool skillActive = false;

    // Ends the transformation; queues one "end" transform_vis when it was visible.
    void endTransform(GameEventQueue& queue, int64_t now);
    static void readWeaponVisual(RemotePlayer& p, const Json& message);
};

struct ChatEntry {
    std::string name;
    std::string text;
    std::string nameColor;
    bool system = false;
    std::string scope = "world";
    std::string lang;
    int64_t senderId = 0;
    int64_t clanId = 0;
    bool bold = false;
};

struct ArenaEnemy {
    int32_t id = 0;
    std::string type;
    std::string name;
    float x = 0, z = 0;
    float ry = 0;
    float drawX = 0, drawZ = 0;
    double hp = 0;
    double maxHp = 0;
    std::string anim = "idle";
    bool spearHit = false;
    bool dead = false;
    int64_t deathAt = 0; // wall-clock ms
    bool streamedOut = false;
    std::string modelPath;
    std::string scaleText;
    bool redTint = false;
    bool elephantNewModel = false;
    bool lionNewModel = false;
    bool hasYawOffset = false;
    float yawOffset = 0; // degrees
    int32_t level = 1;
    std::string difficulty;

    // A second call keeps the first deathAt.
    void markDead(int64_t now);
};

// How long a dead enemy stays for its death animation.
constexpr int64_t kEnemyCorpseMs = 3200;

struct ArenaCrate {
    int32_t id = 0;
    float x = 0, z = 0;
    double hp = 0;
    double maxHp = 0;
};

struct CoinDrop {
    int32_t id = 0;
    float x = 0, z = 0;
    std::string type;
    float spin = 0;
    bool pickupSent = false;
    double pickupSentAt = 0;
    bool appearChecked = false;
    bool spawnedUnderPlayer = false;
    float spawnPlayerX = 0, spawnPlayerZ = 0;
    std::string pickupKey;
    int32_t generation = 1;
    double followUpAt = 0;
    bool followUpScheduled = false;

    static void initPickupKey(CoinDrop& drop, int32_t id, int32_t generation, int64_t now);
};

struct SkillSpawn {
    int32_t id = 0;
    std::string pickupUid;
    float x = 0, z = 0;
    std::string name;
    float scale = 1.85f;
    float spin = 0;
    bool appearChecked = false, spawnedUnderPlayer = false;
    float spawnPlayerX = 0, spawnPlayerZ = 0;
    bool pickupSent = false;
    double pickupSentAt = 0;
    int32_t pickupTries = 0;
    // Order of arrival (or of the uid's arrival): the oldest gives way when the ground is full.
    uint64_t arrival = 0;
};

// Coins of a gold bomb; placed and picked up by the gold bomb code of the play side.
struct GoldBombCoin {
    std::string bombId;
    int32_t index = 0;
    float x = 0, z = 0;
    float spin = 0;
    bool seen = false;
    bool startedUnder = false;
    float seenPlayerX = 0, seenPlayerZ = 0;
    bool pickupSent = false;
    double pickupSentAt = 0;
};

// A drop of a gold rain; it falls, lands and is picked up by the gold rain code of the play side.
struct GoldRainDrop {
    std::string dropId; // sent back whole with the claim
    SeenId key;         // what a repeated or removed id is known by, however long
    float x = 0, z = 0;
    float height = 0;
    float groundHeight = 0.75f;
    float phase = 0;
    float amount = 0;
    bool falling = true;
    double landedAt = 0;
    double pickableAt = 0;
    bool requested = false;
};

struct ArenaWorld {
    std::unordered_map<int64_t, RemotePlayer> players;
    std::unordered_map<int32_t, ArenaEnemy> enemies;
    std::unordered_map<int32_t, ArenaCrate> crates;
    std::unordered_map<int32_t, CoinDrop> coinDrops;
    // Where the gladiator stands (the world render tells it every frame): when a capped list is
    // full, what comes nearer to it than the farthest held takes that one's place.
    float focusX = 0, focusZ = 0;
    bool playersFullLogged = false;
    std::vector<GoldBombCoin> goldBombCoins;
    std::vector<SeenId> goldBombIds;
    std::vector<GoldRainDrop> goldRainDrops;
    // Keyed by the pickup uid (or "id:" + id); the record keeps the uid whole for skill_taken.
    std::unordered_map<SeenId, SkillSpawn> skillSpawns;
    uint64_t skillSpawnArrivals = 0;
    bool skillSpawnsTrimmed = false; // the world had to drop a skill spawn once: logged then
    std::deque<ChatEntry> chat;
    std::deque<std::string> killFeed;
    GameEventQueue gameEvents;
    double serverHp = -1;
    double serverMaxHp = -1;
    std::string denyReason;
    std::string endReason;
    bool forceLogout = false;
    int32_t currentArenaId = 0;
    int32_t nextArenaHint = 0;
    int32_t expectedEnemies = 0;
    int32_t expectedCrates = 0;
    std::deque<SeenId> recentChatIds;

    // The wall clock the world reads; tests set their own.
    int64_t (*clock)() = nowMillis;

    // Empties everything but the chat, the recent chat ids and the current arena id.
    void reset();
    // Decodes one server message (world_events.cpp); a message that is not an object is dropped.
    void handleEvent(const Json& message, int64_t ownUserId);
    void readPlayer(const Json& message, int64_t ownUserId);
    void readEnemy(const Json& message, bool full);
    void readSkillSpawn(int32_t id, const std::string& pickupUid, float x, float z, const std::string& name,
                        float scale);
    void pushChat(ChatEntry entry);
    // Removes every skill spawn with that id.
    void removeById(int32_t id);
    // Per-frame easing of drawn positions, transformation ends and removal of old corpses.
    void smoothRemotes(float dt);
    void pushActionEvent(const std::string& phase, float x, float z);
    // The name of a known other player; empty for ids <= 0, the own id and unknown ids.
    std::string playerNameById(int64_t id, int64_t ownUserId) const;

private:
    void startShowingTransform(RemotePlayer& p, int64_t now);
    void readTransform(RemotePlayer& p, const Json& message, bool wasShown);
};

// "true" when an enemy or player message says the body is dead ("anim" dead/die, or hp below 1).
bool messageSaysDead(const Json& message);

// The part of path from the first "assets/" on (any address or folder in front is dropped);
// paths of 6 characters or fewer and paths without "assets/" stay as they are.
std::string stripToAssetsPath(std::string path);

// "gold", "silver" or "jackpot".
bool isCoinType(const std::string& text);
