// Status effects, sleeps, aiming ranges and Halloween crate effects on the arena screen: the
// lists are kept by the rules in status_effects, the texts shown here.
#include "arena/play/status_effects.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

namespace {

// Sleeps and status effects are stored by free rule functions that return a notice; the methods
// here only turn that notice into a floating text with its wording, place and colour. Potion
// ranges take the same way through a small record. Crate effects are different: the client that
// destroyed the crate rolls them itself, shows them and sends each one to the arena server, with a
// cooldown for each crate.
constexpr uint32_t kSleepColor = 0xff6bff7c;
constexpr uint32_t kNetColor = 0xffffb366;

// The source is named only to the sleeper himself; a sleep seen on someone else gets the general
// text.
std::string asleepOverlayText(const std::string& source, bool onSelf) {
    return onSelf && !source.empty() ? std::string(tr("fight.sleepBy")) + source : std::string(tr("fight.asleep"));
}
std::string nettedOverlayText(const std::string& source) {
    return source.empty() ? std::string(tr("fight.netted")) : std::string(tr("fight.netBy")) + source;
}

} // namespace

void ArenaScreen::addTimedEffect(int32_t enemyId, int64_t victim, float x, float z, double duration, const std::string& source) {
    const int64_t own = app->session.userId;
    const EffectNotice n = ::addTimedEffect(timedEffects, enemyId, victim, x, z, duration, source, own, now());
    if (!n.show) return;
    // The test for a positive id keeps a victim of 0 from matching an own user id that is still 0.
    const bool onSelf = victim > 0 && victim == own;
    // The gladiator sees the text each time the rule asks for it, at his own position. For others
    // it appears only when the effect is new, so a renewal does not repeat it.
    if (onSelf)
        addCombatText(playerX, 0, playerZ, asleepOverlayText(source, true), kSleepColor, 18);
    else if (n.added)
        addCombatText(x, 0, z, asleepOverlayText(source, false), kSleepColor, 18);
}

void ArenaScreen::applyStatusEffect(int kind, int32_t enemyId, int64_t victim, float x, float z, double duration, float range,
                                    const std::string& source) {
    const int64_t own = app->session.userId;
    const EffectNotice n = ::applyStatusEffect(statusEffects, kind, enemyId, victim, x, z, duration, range, source, own, now(), blindUntil);
    // Counted before the notice is tested, so a change without a text still moves the version.
    ++statusEffectsVersion;
    if (!n.show) return;
    if (kind == 1)
        addCombatText(playerX, 0, playerZ, nettedOverlayText(source), kNetColor, 18);
    else if (kind == 3)
        addCombatText(x, 0, z, tr("fight.blind"), 0xff66eeff, 18);
    else if (kind == 0)
        addCombatText(x, 0, z, tr("fight.poison"), 0xff6aff39, 18);
}

void ArenaScreen::applyPotionRanges(const Json& document) {
    // Index 0 belongs to the fire bomb and is left alone here; 1 to 3 are sleep, blend and net, in
    // the same order for reading and writing.
    PotionRanges r{throwRanges[1], throwRanges[2], throwRanges[3]};
    ::applyPotionRanges(r, document);
    throwRanges[1] = r.sleep;
    throwRanges[2] = r.blend;
    throwRanges[3] = r.net;
}

void ArenaScreen::applyCrateEffects(const Json& message) {
    if (!(halloweenEvent || crateModel.find("kuerbis") != std::string::npos) || crateEffects.empty()) return;
    if (jsonFlag(message, "resync")) return;
    const int64_t own = app->session.userId;
    const int64_t destroyer = jsonInt64Number(message, "destroyer_id");
    // Only the client whose player destroyed the crate goes on; otherwise each client that got the
    // message would roll its own effects.
    if (destroyer <= 0 || destroyer != own) return;
    const int32_t crate = toInt32(jsonDoubleOr(message, "id"));
    const double t = now();
    if (auto it = crateEffectCooldowns.find(crate); it != crateEffectCooldowns.end() && it->second > t) return;
    const std::vector<size_t> chosen = rollCrateEffects(crateEffects, effectRng);
    if (chosen.empty()) return;
    // Set only after a roll that gave something, so an empty roll starts no cooldown. A crate
    // rolled at 100 is blocked until 108 and may roll again at exactly 108.
    crateEffectCooldowns[crate] = t + 8;
    float bx = jsonCoordOr(message, "x", playerX), bz = jsonCoordOr(message, "z", playerZ);
    // A crate the world still knows overrides the message's coordinates, which in turn fall back
    // to the player's position.
    if (auto c = world.crates.find(crate); c != world.crates.end()) {
        bx = c->second.x;
        bz = c->second.z;
    }
    crateEffectPoints.push_back({bx, bz, t});
    // The roll is the client's own: the arena server applies what it is told here. It is a trust
    // the protocol places in the client, kept as the server expects it.
    for (size_t i = 0; i < chosen.size(); ++i) {
        const CrateEffect& e = crateEffects[chosen[i]];
        // Each text sits 0.45 above the one before, at 1.2, 1.65 and 2.1 for three effects, so
        // they don't cover each other.
        addCombatText(playerX, 1.2f + 0.45f * static_cast<float>(i), playerZ, e.label.empty() ? e.effect : e.label, 0xff47b3ff, 18,
                      crateEffectIcon(e.effect));
        if (socket.state == 2) socket.send(crateEffectMessage(e, playerX, playerZ, own));
    }
}
