// Feeds arbitrary bytes as arena server messages to the world decoder and as a level document to
// the level reader, and checks the world's limits hold. Seeds: tests/fuzz/arena_seeds and the
// generated seeds/arena_world.
#include "app/json_read.h"
#include "arena/world/arena_world.h"
#include "arena/world/crowd_limits.h"
#include "arena/world/level_data.h"

#include "arena/world/world_json.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int64_t fixedNow() { return 1'700'000'000'000; }

// Every number the readers store is finite and within the arena's limit.
bool bounded(double v) { return std::isfinite(v) && std::fabs(v) <= kArenaDoubleLimit; }
bool boundedFloat(float v) { return std::isfinite(v) && std::fabs(v) <= kArenaCoordLimit; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json doc = jsonParse(text);
    if (doc.is_discarded()) return 0;

    static ArenaWorld world = [] {
        ArenaWorld w;
        w.clock = fixedNow;
        return w;
    }();
    world.handleEvent(doc, 7);
    if (doc.is_array())
        for (const Json& m : doc) world.handleEvent(m, 7);
    world.smoothRemotes(0.016f);
    if (world.chat.size() > kChatKept || world.killFeed.size() > kKillFeedKept ||
        world.recentChatIds.size() > kRecentChatIdsKept || world.players.count(7) ||
        world.players.size() > kMaxRemotePlayers || world.coinDrops.size() > kMaxCoinDrops ||
        world.skillSpawns.size() > kMaxSkillSpawns)
        std::abort();
    for (const Json& ev : world.gameEvents) {
        if (ev.value("t", "") == "gold_bomb_spawn" && ev.value("count", 0.0) > kMaxGoldBombCoins) std::abort();
    }
    world.gameEvents.clear();
    for (const auto& [id, p] : world.players)
        if (!boundedFloat(p.x) || !boundedFloat(p.z) || !boundedFloat(p.ry) || !bounded(p.hp) || !bounded(p.maxHp))
            std::abort();
    if (world.players.size() == kMaxRemotePlayers) world.reset();

    // The level as the screen reads it: the reply's text, on the worker.
    const LevelReply reply = readLevelReply(std::string(text), 200);
    if (reply.isLevel != doc.is_object()) std::abort();
    const LevelData& level = reply.level;
    for (const ArenaDecor& d : level.decor)
        if (!boundedFloat(d.posX) || !boundedFloat(d.posZ) || !boundedFloat(d.scale) || !boundedFloat(d.rotation))
            std::abort();
    for (const ArenaDecor& d : level.decor)
        if (d.hasMask && d.mask.size() < uint64_t(d.maskWidth) * uint64_t(d.maskHeight)) std::abort();
    if (level.enemyDefs.size() > kMaxLevelEnemyDefs) std::abort();
    return 0;
}
