// Coins, gold-bomb coins, gold-rain coins and skill spawns are collected by walking to them. A
// record that appeared under the gladiator is not collected by merely standing there: it waits
// until the gladiator has walked 0.55 away from where it stood at the first sight.
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "gfx/model.h"
#include "ui/widgets.h"

#include <cmath>

namespace {

constexpr float kCoinReach = 1.8f;
constexpr float kSkillReach = 1.5f;
constexpr float kLeaveSpot = 0.55f;
constexpr double kPickupResend = 6.0;
constexpr double kCoinLootDelay = 2.2;
constexpr float kRainFallSpeed = 14.0f;
constexpr double kRainPickableAfter = 0.28;
constexpr double kRainLies = 30.0;

// First sight and the started-under mark; true while the mark holds.
bool startedUnder(bool& seen, bool& under, float& rememberedX, float& rememberedZ, float x, float z, float px,
                  float pz, float reach) {
    // Runs once per record. Both flags live in the record, so the mark lasts across frames until
    // the gladiator has moved far enough.
    if (!seen) {
        seen = true;
        if (std::hypot(x - px, z - pz) < reach) {
            under = true;
            rememberedX = px;
            rememberedZ = pz;
        }
    }
    // Measured from where the gladiator stood, not from the item. After a step of 0.6 the mark
    // drops even if the item is still within reach, and the caller can collect it in the same
    // frame.
    if (under && std::hypot(px - rememberedX, pz - rememberedZ) >= kLeaveSpot) under = false;
    return under;
}

} // namespace

// Runs through four kinds of pickup with the same player position and time. Coin drops are
// announced to the server and their loot is fetched later, bomb and rain coins fetch loot
// directly, and skills are taken up and then reported.
void ArenaScreen::updatePickups(float dt) {
    const double t = now();
    const float px = playerX, pz = playerZ;

    for (auto& [id, d] : world.coinDrops) {
        const bool under =
            startedUnder(d.appearChecked, d.spawnedUnderPlayer, d.spawnPlayerX, d.spawnPlayerZ, d.x, d.z, px, pz, kCoinReach);
        // Sits ahead of the resend check, whose continue would otherwise skip it.
        // followUpScheduled is not cleared here, so resends do not schedule a second loot fetch.
        if (d.followUpAt > 0 && t >= d.followUpAt) {
            d.followUpAt = 0;
            const std::string uid = d.pickupKey.empty() ? "ps_" + std::to_string(id) + "_" + d.type : d.pickupKey;
            const std::string type = d.type == "gold" ? "gold" : d.type == "jackpot" ? "jackpot" : "silver";
            fetchCoinLoot(id, type, "", "", uid, d.x, 0.0f, d.z, 0, std::max(d.generation, 1));
        }
        // A sent pickup rests for 6 s. If the record still exists after that and the gladiator is
        // within reach, it is announced again.
        if (d.pickupSent && t - d.pickupSentAt < kPickupResend) continue;
        if (std::hypot(d.x - px, d.z - pz) >= kCoinReach || under) continue;
        socket.send(Json{{"t", "coin_pickup"}, {"arena", app->session.arenaId}, {"crate_id", id}, {"type", d.type}});
        d.pickupSent = true;
        d.pickupSentAt = t;
        // Made at the first pickup and kept through resends, so the loot fetch uses one stable id.
        // Drop 7 of type silver at t = 12.5 becomes ps_7_silver_12500.
        if (d.pickupKey.empty())
            d.pickupKey = "ps_" + std::to_string(id) + "_" + d.type + "_" + std::to_string(int64_t(t * 1000.0));
        if (d.generation < 1) d.generation = 1;
        if (!d.followUpScheduled) {
            d.followUpScheduled = true;
            d.followUpAt = t + kCoinLootDelay;
        }
    }

    for (GoldBombCoin& c : world.goldBombCoins) {
        if (c.pickupSent && t - c.pickupSentAt < kPickupResend) continue;
        const bool under = startedUnder(c.seen, c.startedUnder, c.seenPlayerX, c.seenPlayerZ, c.x, c.z, px, pz, kCoinReach);
        if (std::hypot(c.x - px, c.z - pz) >= kCoinReach || under) continue;
        c.pickupSent = true;
        c.pickupSentAt = t;
        fetchGoldBombLoot(c.bombId, c.index, c.x, 0.0f, c.z, 0);
    }

    auto gold = gfx::Model::get(assetPath("assets/models/items/gold.glb"));
    const bool goldReady = gold->ready();
    // A model reaching 0.2 below its origin gives 0.1 + 0.19 = 0.29. Until the model is ready,
    // each drop keeps the ground height it already has.
    const float goldGround = goldReady ? 0.1f - gold->boundsMin().y * 0.95f : 0.0f;
    // No increment in the header: after an erase the next drop slides into index i and must be
    // visited too.
    for (size_t i = 0; i < world.goldRainDrops.size();) {
        GoldRainDrop& r = world.goldRainDrops[i];
        if (goldReady) r.groundHeight = goldGround;
        if (r.falling) {
            r.height -= dt * kRainFallSpeed;
            if (r.height <= r.groundHeight) {
                r.height = r.groundHeight;
                r.falling = false;
                r.landedAt = t;
                // A drop landing at t = 10 can be collected from 10.28 and is removed at 40.
                r.pickableAt = t + kRainPickableAfter;
            }
        } else {
            r.height = r.groundHeight;
            if (r.landedAt > 0 && t - r.landedAt >= kRainLies) {
                world.goldRainDrops.erase(world.goldRainDrops.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (!r.requested && t >= r.pickableAt && std::hypot(r.x - px, r.z - pz) < kCoinReach) {
                // Not cleared in this loop, so a drop is requested once here, while the coins
                // above may retry.
                r.requested = true;
                const std::string dropId = r.dropId;
                fetchGoldRainLoot(dropId, r.x, r.groundHeight, r.z);
            }
        }
        ++i;
    }

    for (auto& [key, s] : world.skillSpawns) {
        if (s.pickupSent) {
            // pickupSentAt is compared here as the earliest time of the next try, not as the time
            // of the last one. Retries ignore the distance to the gladiator and end once
            // pickupTries exceeds 7.
            if (s.pickupTries > 7 || t < s.pickupSentAt) continue;
            sendSkillTaken(s);
            continue;
        }
        if (!s.appearChecked) {
            s.appearChecked = true;
            if (std::hypot(s.x - px, s.z - pz) < kSkillReach) {
                s.spawnedUnderPlayer = true;
                s.spawnPlayerX = px;
                s.spawnPlayerZ = pz;
            }
        }
        if (std::hypot(s.x - px, s.z - pz) >= kSkillReach) continue;
        // Same rule as startedUnder, written out with the shorter skill reach: the spawn waits
        // until the gladiator has left the spot where it stood.
        if (s.spawnedUnderPlayer && std::hypot(px - s.spawnPlayerX, pz - s.spawnPlayerZ) < kLeaveSpot) continue;
        s.spawnedUnderPlayer = false;
        pickUpSkill(s.name, 0, "");
        sendSkillTaken(s);
    }
}
