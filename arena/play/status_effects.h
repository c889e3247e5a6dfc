#pragma once
// Timed effects on fighters (sleep, poison, net, whip, blindness, dust): a repeated effect of the
// same kind, cause and target extends the running entry instead of adding a second one. Also the
// aiming ranges of the targeted potions and the roll of Halloween crate effects.
#include "app/json_read.h"
#include "arena/session/arena_records.h"
#include "arena/world/level_data.h"

#include <cstdint>
#include <string>
#include <vector>

// What the screen shows after an effect arrived.
struct EffectNotice {
    bool show = false;    // show the effect's text
    bool added = false;   // a new entry (false: a running one was extended)
};

// Marks held at once in each list, and the longest a mark lasts: real fights hold a few dozen
// marks of a few seconds each; a server sending fresh victims or endless durations cannot make
// every frame draw and search thousands. A list at its limit takes no new mark (one WARN when it
// reaches it); running marks are still extended.
constexpr size_t kMaxEffectMarks = 1024;
constexpr double kMaxEffectSec = 3600;

// When a mark given now for duration seconds ends: at least 1 s, at most kMaxEffectSec.
double effectEnd(double now, double duration);

// A sleep; durations below 1 s count as 1 s.
EffectNotice addTimedEffect(std::vector<TimedEffect>& list, int32_t enemyId, int64_t targetId, float x, float z,
                            double duration, const std::string& sourceName, int64_t ownUserId, double now);
// Ends every sleep on victimId (when >= 1) and every sleep cast by enemyId (when >= 1).
void clearSleeps(std::vector<TimedEffect>& list, int64_t victimId, int32_t enemyId);

// kind 0 poison, 1 net, 2 whip, 3 blind, 4 dust. Blindness on the own gladiator moves blindUntil.
// show: the net text (own gladiator, new or named by another caster), the blind and poison texts
// (new entries only).
EffectNotice applyStatusEffect(std::vector<StatusEffect>& list, int32_t kind, int32_t enemyId, int64_t targetId, float x,
                               float z, double duration, float radius, const std::string& sourceName, int64_t ownUserId,
                               double now, double& blindUntil);

bool effectRunning(const std::vector<StatusEffect>& list, int32_t kind, int64_t targetId, double now);
bool asleep(const std::vector<TimedEffect>& list, int64_t targetId, double now);

struct PotionRanges {
    float sleep = 17;
    float blend = 17;
    float net = 12;
};
// `range_sleep_apply_m`, `range_blend_apply_m`, `range_net_throw_m`: taken when 1..100 (numbers
// or numeric text), else the old range stays.
void applyPotionRanges(PotionRanges& ranges, const Json& doc);

// Integers as they are, floats truncated; text and anything else 0 (unlike jsonInt64, which
// reads text: the arena server's ids are numbers, and text there is a fault).
int64_t jsonInt64Number(const Json& obj, const char* key);

// The indices of the chosen table entries: one draw of the shared random state per entry with a
// chance; an entry is chosen when its chance reaches the draw (0..100).
std::vector<size_t> rollCrateEffects(const std::vector<CrateEffect>& table, uint32_t& randomState);

// The arena message type and icon of a crate effect; a net for anything unknown.
const char* crateEffectMessageType(const std::string& effect);
const char* crateEffectIcon(const std::string& effect);
// The message that asks the arena server to apply a rolled effect to the own gladiator.
Json crateEffectMessage(const CrateEffect& e, float x, float z, int64_t ownUserId);
