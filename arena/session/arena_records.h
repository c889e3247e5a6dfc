#pragma once
// Small records the arena screen keeps in its lists. The play, effect and HUD code fill most of
// them; the session code here only creates the few it needs (speakers, users, projectiles from
// other players, deferred calls).
#include "arena/world/effect_records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Animation state of one character: current and previous clip with their times and the blend.
struct AnimState {
    std::string anim = "idle";
    std::string prevAnim;
    float time = 0, prevTime = 0;
    float blend = 1.0f;
    bool flag = false;
    float speed = 1.0f;
    bool attackDone = false;
};

// The local player's lion or bear companion.
struct CompanionState {
    bool active = false;
    double activeUntil = 0;
    float x = 0, z = 0;
    float facing = 0;
    double attackUntil = 0;
    double nextAttackAt = 0;
    AnimState anim;
};

// The capsule a decor model blocks with, in the model's own space (x, z), and the transforms
// between world and model (column-major 4x4).
struct ObstacleShape {
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float centerX = 0, centerZ = 0;
    float radius = 0, halfLength = 0;
    bool alongX = true;
};

// Where the arena's sounds go; the program's default is the sound effects module, tests record.
struct ArenaSound {
    std::function<void(const std::string& file, float volume)> play;
    std::function<void(const std::string& file, float volume)> playMusic;
    std::function<void(bool muted)> setMuted;
};

// A spear or flame throw in flight.
struct Projectile {
    bool arcing = false;
    float startX = 0, startZ = 0;
    float dirX = 1, dirZ = 0;
    float travelled = 0;
    float range = 14.0f;
    float elapsed = 0;
    float duration = 1.2f;
    bool active = true;
    int32_t cornuKind = 0;
    bool plainSpear = false;
    bool local = true;
    bool stuck = false;
    double stuckUntil = 0;
    int32_t volleyIndex = 0;
    std::string volleyId;
    std::string modelPath;
};

// An action run by the event dispatcher once the window clock reaches due.
struct DeferredCall {
    double due = 0;
    std::function<void()> action;
};

// A clan member heard over clan voice.
struct VoiceRosterEntry {
    int64_t userId = 0;
    std::string name;
    bool talking = false;
    double talkingUntil = 0;
};

struct OnlineUser {
    std::string name;
    std::string nameColor;
    std::string leagueLabel;
};

// One row of the clan roster (userId, owner and co-leader flags) or of the chat team (role).
struct RosterMember {
    int64_t userId = 0;
    std::string name;
    bool online = false;
    bool isOwner = false, isCoLeader = false;
    std::string role; // "admin", "mod" or "chatmod"
};

// One arena of the arena list.
struct ArenaListEntry {
    int32_t id = 0;
    std::string name, author, clan, imagePath;
    int32_t players = 0;
    int32_t maxPlayers = 35;
    int32_t minLevel = 1;
    bool passwordRequired = false;
};

// A floating text over the world (damage, rewards, notices).
struct CombatText {
    float x = 0, y = 0, z = 0;
    std::string text;
    uint32_t color = 0xFFFFFFFF;
    float size = 18.0f;
    std::string image;
    double startedAt = 0;
    double duration = 1.5;
    bool sp = false; // an SP reward: drawn gold with the SP icon
};

// A floating damage number of one entity ("self", "p<id>", "e<id>").
struct DamageNumber {
    int64_t amount = 0;
    bool crit = false;
    bool incoming = false;
    double shownAt = 0;
    std::string text;           // "-1.234"
    uint32_t color = 0xffffffff;
    double endTime = 0;         // window clock
};

// Poison, net, whip, blindness or dust on a player or an enemy.
struct StatusEffect {
    int32_t kind = 0; // 0 poison, 1 net, 2 whip, 3 blind, 4 dust
    int32_t enemyId = 0;
    int64_t playerId = 0;
    float x = 0, z = 0;
    float radius = 3.5f;
    double startedAt = 0, expiresAt = 0;
    std::string source;
};

// A sleep mark.
struct TimedEffect {
    int32_t enemyId = 0;
    int64_t playerId = 0;
    float x = 0, z = 0;
    double expiresAt = 0;
    std::string source;
};

// A spear throw waiting for the web back end's stock answer: what flies once it is granted.
struct SpearLaunch {
    int32_t count = 1;       // spears: 1, or 3..4 for a volley
    float dirX = 0, dirZ = 1; // heading at the press
    int32_t horn = 0;        // 0 none, 1 horn, 2 golden horn
    bool lance = false;
    std::string volleyId;    // the press time in milliseconds
    std::string model;       // the weapon's model
    int32_t slot = 1;        // the slot in hand at the press
};

struct ArenaWeapon {
    int32_t slot = 1;
    int64_t inventoryId = 0;
    std::string name;
    std::string image;
    int32_t durability = 100;
    double damage = 0;
};

// One belt entry of the HUD state reply: slot 1..10, the inventory row it uses, and how many are left.
struct BeltItem {
    int32_t slot = 0;
    int64_t inventoryId = 0;
    std::string name;
    std::string type;
    std::string image;
    int32_t quantity = 1;
    int32_t durability = 100;
};

// What an aimed belt use was sent with; its reply works from these values.
struct BeltAim {
    std::string kind; // "net", "sleep", "blend", "dust" or "kleopatra"
    BeltItem item;
    int32_t slot = 0;
    int32_t enemyId = 0;      // below 1: not an enemy
    int64_t targetUserId = 0; // 0: no player
    float aimX = 0, aimZ = 0;
    float applyRange = 0;
    float faceX = 0, faceZ = 1;
    bool freeThrow = false;
};

// One event of the events calendar.
struct CalendarEvent {
    std::string name, description, start, end, startDate, endDate;
    std::string effects; // joined by " · "
    bool active = false;
};

// One offer of the arena vendor: the id sent when buying, what is shown, and the coins it grants.
struct VendorOffer {
    std::string offer; // the id sent when buying
    std::string label;
    std::string qtyLabel, icon, priceLabel;
    std::string currency; // "gold", "candy" or another
    double coin = 0;
    std::string coinCurrency; // "gold" or "silver"
};

// A weapon item as the HUD state reply shows it: the model and where it sits on the body.
struct HudWeapon {
    int64_t inventoryId = 0;
    std::string name;
    std::string model;
    std::string bone;
    float x = 0, y = 0.08f, z = 0.02f;
    float rx = 0, ry = 0, rz = 0;
    float scale = 1;
};

// One worn platinum piece and the bonus it gives.
struct PlatinPiece {
    std::string name;
    int32_t level = 1;
    double bonusPct = 0;
};

// One blood splash stuck to the screen or a drop running off it (screen pixels, seconds).
struct ScreenBloodDrop {
    float x = 0, y = 0;
    float startX = 0, startY = 0;
    float endX = 0, endY = 0;
    float vx = 0, vy = 0;
    float radius = 0;
    float drip = 0, dripMax = 0, dripSpeed = 0;
    float age = 0, life = 0;
    float flyTime = 0;
    float phase = 0;
    int32_t falling = 0; // 0 splash, 1 falling drop
};

struct CrateEffectBurst {
    float x = 0, z = 0;
    double at = 0;
};
