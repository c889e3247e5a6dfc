#pragma once
// The level document of "get_level.php" read into plain records. parseLevel is a pure function
// of the document (plus log lines for what it refuses): the screen decides what to do with the
// refusal, error and password fields and copies the rest into its level members.
#include "app/json_read.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One burning ground patch.
struct FireZone {
    float x = 0;
    float z = 0;
    float radius = 4;
};

// One decor object of the level: a model, or a picture laid flat or standing upright.
struct ArenaDecor {
    float posX = 0, posZ = 0;
    float scale = 1;
    float rotation = 0;
    float stretch = 1;
    float posY = -1; // negative: the renderer picks the height
    std::string modelPath; // as written; never climbs out of the asset root
    bool isImage = false;
    bool upright = false;
    bool blocksWalk = false;
    bool isHole = false;
    int maskWidth = 0, maskHeight = 0;
    std::vector<uint8_t> mask; // maskWidth x maskHeight cells from the image's top row; non-zero blocks
    bool hasMask = false;
    bool maskTried = false; // a mask from the picture's alpha was tried (built, or refused for good)
};

// One kind of enemy, keyed by its id in LevelData::enemyDefs.
struct ArenaEnemyDef {
    std::string modelPath;
    std::string scale;
    std::string type;
    std::string name;
    std::string difficulty;
    std::string weaponModel;
    bool noWeaponModel = false;
    bool elefantNewFile = false;
    bool loeweNewFile = false;
    bool redTint = false;
    bool worldBoss = false;
    bool hasYawOffset = false;
    float yawOffset = 0; // degrees
    int level = 1;
    bool hasAttach = false;
    float attachX = 0, attachY = 0.08f, attachZ = 0.02f;
    float attachRx = 1.57f, attachRy = 0, attachRz = 0;
    float attachScale = 1;
    std::string attachBone;
};

struct SpawnPoint {
    float x = 0;
    float z = 0;
};

// A line along which players enter; at least two points.
struct SpawnLine {
    std::vector<SpawnPoint> points;
};

// One Halloween crate effect.
struct CrateEffect {
    std::string effect;
    std::string label;
    float chance = 0; // percent
    float rangeM = 0;
    int durationSec = 5;
    int hits = 1;
};

struct AlloySlot {
    std::string type; // "tin", "fire" or "poison"
    int hitsLeft = 0;
};

// Everything one level document says. Members that a document may leave out so that the screen
// keeps its current value are optional; the rest carry the document's defaults.
struct LevelData {
    // Refusal, errors and password (the screen's load flow acts on them).
    bool passwordRequired = false;   // only the boolean true
    std::optional<int64_t> arenaId;  // "arena_id" when present
    bool hasError = false;           // "error" present and not null/false, or "success" false
    std::string errorText;           // the text of "error" ("" when it is no text)
    std::string message;
    bool forbidden = false;          // "league_forbidden": true or a non-zero number

    // Item ranges and skill factors, only when given and valid.
    std::optional<float> rangeSleepApply, rangeBlendApply, rangeNetThrow;
    std::optional<double> skillVersusAttackMult, skillVersusSpeedMult;

    std::optional<std::string> floorTexture; // leading '/' removed; never climbs out of the asset root
    std::string weatherEffect;               // lower case; empty = none
    int windDir = 1;
    std::string arenaName;                   // "arena_name", else "name"
    std::string passwordArenaName;           // "arena_name" alone: the password prompt names it
    std::string levelLabel;                  // empty = keep the current one

    std::vector<FireZone> fireZones;
    std::optional<float> flameDamagePct, companionPveDamagePct, companionPvpDamagePct;

    std::optional<float> crateScale, crateRotationYDeg;
    std::string crateModel;
    bool halloweenEvent = false;
    bool halloweenHelm = false;
    bool halloweenHelmAdmin = false;
    bool halloweenHelmWorn = true;
    int halloweenCandy = 0;
    std::vector<CrateEffect> crateEffects;

    float safeZoneLeft = 65, safeZoneRight = 65, safeZoneTop = 65, safeZoneBottom = 65;
    float mapMinX = -70, mapMaxX = 70, mapMinZ = -67, mapMaxZ = 67;

    std::vector<ArenaDecor> decor;      // to append to the screen's decor
    std::string walkBlockOverlay;       // as written; empty = leave the overlay as it is
    std::map<int, ArenaEnemyDef> enemyDefs; // a later element with the same id replaces an earlier one
    std::vector<SpawnLine> spawnLines;

    bool hasAlloySlots = false;         // "arena_alloy_slots" is an object: replace all slots
    std::map<int, AlloySlot> alloySlots;
    std::string currentAlloyType;       // fallback without the object: one slot, no cap
    int alloyHitsLeft = 0;
};

// Caps on what one level may hold. Real levels stay far below them; a hostile document is cut
// there with a log line instead of exhausting memory. The decor has none: an arena holds what its
// editor let the player place, and the reply's byte limit bounds it.
constexpr size_t kMaxLevelEnemyDefs = 1024;
constexpr size_t kMaxLevelFireZones = 256;
constexpr size_t kMaxLevelCrateEffects = 64;
constexpr size_t kMaxLevelSpawnLines = 64;
constexpr size_t kMaxSpawnLinePoints = 256;
constexpr uint64_t kMaxWalkMaskCells = 4096ull * 4096ull;

// Reads a level document. A value that is not an object gives the defaults of an empty level.
LevelData parseLevel(const Json& doc);

// A level reply read where it was fetched (a worker), so that a large level never holds a frame:
// the screen only applies the records.
struct LevelReply {
    long status = 200;
    bool isLevel = false;  // the body was a JSON object
    std::string excerpt;   // for a body that is no level: its start, redacted and printable, for the log
    LevelData level;
};
LevelReply readLevelReply(const std::string& body, long status);

// Steps of the document reading, shared with the screen and tests.
bool jsonTruthy(const Json& obj, const char* key);
float safeBound(const Json& sides, const char* key, float limit);
std::vector<uint8_t> base64DecodeLoose(const std::string& text);
bool isImagePath(const std::string& path);
// A level path (cut at '?' or '#', leading '/' removed, lower-cased) naming a pit image.
bool isHolePath(const std::string& path);
