/*
 * Keeps the arena picture moving between server messages and clears it with reset. Once a frame
 * smoothRemotes eases drawn positions towards the reported ones, starts and ends transformations
 * and removes old corpses. Transformation changes leave here as "transform_vis" entries in
 * gameEvents, whether queued by endTransform or by pushActionEvent.
 */
#include "arena/world/arena_world.h"

#include <chrono>
#include <cmath>

int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void ArenaEnemy::markDead(int64_t now) {
    hp = 0;
    anim = "dead";
    // Only the first call stamps deathAt, since smoothRemotes counts the corpse time from it; a
    // repeated death message would otherwise keep the body lying longer.
    if (!dead) {
        dead = true;
        deathAt = now;
    }
}

void RemotePlayer::endTransform(GameEventQueue& queue, int64_t now) {
    // Read before the fields below are cleared, or the "end" event would never be queued.
    const bool visible = transformShown || transformPending || now < transformUntil;
    transformShown = false;
    transformPending = false;
    const int64_t old = transformUntil;
    transformUntil = 0;
    transformStartAt = 0;
    // With no end time set, old is 0, so the maximum keeps the earlier value.
    lastTransformEnd = std::max(lastTransformEnd, old);
    transformEnded = true;
    if (visible) queue.push_back(Json{{"t", "transform_vis"}, {"phase", "end"}, {"x", drawX}, {"z", drawZ}});
}

void ArenaWorld::reset() {
    players.clear();
    enemies.clear();
    crates.clear();
    coinDrops.clear();
    goldBombCoins.clear();
    goldBombIds.clear();
    goldRainDrops.clear();
    skillSpawns.clear();
    killFeed.clear();
    gameEvents.clear();
    serverHp = -1;
    serverMaxHp = -1;
    denyReason.clear();
    endReason.clear();
    forceLogout = false;
    nextArenaHint = 0;
    expectedEnemies = 0;
    expectedCrates = 0;
}

void ArenaWorld::pushChat(ChatEntry entry) {
    chat.push_back(std::move(entry));
    while (chat.size() > kChatKept) chat.pop_front();
}

void ArenaWorld::removeById(int32_t id) {
    // 0 is the default id of a SkillSpawn, so it must not match here.
    if (id <= 0) return;
    std::erase_if(skillSpawns, [id](const auto& kv) { return kv.second.id == id; });
}

void ArenaWorld::pushActionEvent(const std::string& phase, float x, float z) {
    gameEvents.push_back(Json{{"t", "transform_vis"}, {"phase", phase}, {"x", x}, {"z", z}});
}

void ArenaWorld::startShowingTransform(RemotePlayer& p, int64_t now) {
    p.transformStartX = p.x;
    p.transformStartZ = p.z;
    p.transformStartRy = p.ry;
    p.transformShown = true;
    p.transformStartAt = now;
    pushActionEvent("start", p.drawX, p.drawZ);
}

void ArenaWorld::smoothRemotes(float dt) {
    // Exponential easing makes the result independent of frame rate: at dt = 1/60 a is about 0.18,
    // and two half steps cover as much as one whole.
    const float a = 1.0f - std::exp(-12.0f * dt);
    for (auto& [id, p] : players) {
        const int64_t now = clock();
        if (p.transformUntil > 0 && now >= p.transformUntil) p.endTransform(gameEvents, now);
        if (now < p.transformUntil && p.hasPosition && !p.transformShown && !p.transformEnded)
            startShowingTransform(p, now);
        p.drawX += (p.x - p.drawX) * a;
        p.drawZ += (p.z - p.drawZ) * a;
    }
    const int64_t now = clock();
    for (auto it = enemies.begin(); it != enemies.end();) {
        ArenaEnemy& e = it->second;
        if (e.dead) {
            // A body that died at 10000 goes at 13200; with deathAt 0 it stays.
            if (e.deathAt > 0 && now - e.deathAt >= kEnemyCorpseMs) {
                it = enemies.erase(it);
                continue;
            }
        } else {
            e.drawX += (e.x - e.drawX) * a;
            e.drawZ += (e.z - e.drawZ) * a;
        }
        ++it;
    }
}

std::string ArenaWorld::playerNameById(int64_t id, int64_t ownUserId) const {
    if (id <= 0 || id == ownUserId) return {};
    auto it = players.find(id);
    return it == players.end() ? std::string() : it->second.name;
}

std::string stripToAssetsPath(std::string path) {
    // "assets/" has 7 characters, so a shorter path cannot contain it.
    if (path.size() <= 6) return path;
    size_t at = path.find("assets/");
    return at == std::string::npos ? path : path.substr(at);
}

bool isCoinType(const std::string& text) { return text == "gold" || text == "silver" || text == "jackpot"; }
