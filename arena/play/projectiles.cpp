// Own and relayed projectiles, once a frame from the local player update: the armed fire flask
// leaves the hand, spears fly and strike, flasks land as burning patches, the patches burn once a
// second, and the queued hit and crate sounds play.
//
// Screen members under their session names: fireBombArmed / flameAimShown (the flask is aimed /
// its marker shows), local (a projectile is the own one), stuck / stuckUntil (lodged), arcing (a
// flask), duration (a flask's flight time), cornuKind (horn level), plainSpear (a lance),
// volleyIndex (place in an own volley), hp (the own hp as known locally).
#include "app/app_context.h"
#include "app/assets.h"
#include "arena/play/hit_messages.h"
#include "arena/play/melee_rules.h"
#include "arena/play/projectile_rules.h"
#include "arena/session/arena_screen.h"
#include "ui/localization.h"

#include <algorithm>
#include <cmath>

// Resets what armContext in spearHitsAt sets, so that a later hit does not carry the point and
// volley of an earlier spear.
void ArenaScreen::clearThrownHit() {
    thrownHit = thrownHitHasPos = false;
    thrownHitX = thrownHitZ = 0;
    thrownVolleyHit = 0;
    thrownVolleyId.clear();
}

// Tests one point in a fixed order: obstacle, enemies, crates, players. The first group with a
// match takes the spear, so an enemy in range wins even over a nearer player. Returns true when
// the projectile is finished with for this frame, whether it lodged, vanished or struck.
bool ArenaScreen::spearHitsAt(Projectile& p, float x, float z) {
    const double t = now();
    // Projectiles that do not lodge skip this test and pass obstacles.
    if (lodgesOnStop(p) && capsuleObstacleAt(x, z)) {
        lodgeProjectile(p, t);
        return true;
    }
    // Must run before the hit call: meleeHitEnemy and meleeHitPlayer are given only ids, so the
    // spear's point and volley travel through these members.
    auto armContext = [&](bool impact) {
        thrownHit = true;
        thrownHitHasPos = impact;
        thrownHitX = x;
        thrownHitZ = z;
        thrownVolleyHit = p.volleyIndex;
        thrownVolleyId = p.volleyId;
    };
    int32_t enemyId = 0;
    float best = kSpearHitRadius;
    for (auto& [id, e] : world.enemies) {
        if (e.dead || e.streamedOut || e.hp < 1) continue;
        float cx = e.drawX, cz = e.drawZ, reach = 5.5f;
        // Only the centre matters afterwards; reach is handed over, but the spear is measured
        // against kSpearHitRadius.
        enemyHitShape(id, e, cx, cz, reach);
        const float d = std::hypot(cx - x, cz - z);
        // best starts at the hit radius, so one comparison checks both range and nearness. Enemies
        // at 1.8 and 1.5 give the one at 1.5, and one at exactly 2.2 is missed.
        if (d < best) {
            best = d;
            enemyId = id;
        }
    }
    bool struck = false;
    if (enemyId != 0) {
        const ArenaEnemyDef* def = enemyDefFor(enemyId);
        // A world boss ends the flight with a text and no hit message. The projectile is switched
        // off directly, so even one that would lodge disappears.
        if (def && def->worldBoss) {
            addCombatText(x, 1.2f, z, tr("fight.noEffect"), 0xff27a2c9u, 18.0f);
            p.active = false;
            return true;
        }
        armContext(true);
        meleeHitEnemy(enemyId, 0);
        struck = true;
    }
    // Takes the first crate in range, not the nearest. A crate without a known maximum still
    // counts as whole.
    if (!struck)
        for (auto& [id, c] : world.crates) {
            if ((c.maxHp > 0 && c.hp <= 0) || std::hypot(c.x - x, c.z - z) >= kSpearHitRadius) continue;
            armContext(false);
            meleeHitEnemy(0, id);
            struck = true;
            break;
        }
    if (!struck) {
        int64_t playerId = 0;
        float nearest = kSpearHitRadius;
        for (const auto& [id, pl] : world.players) {
            // The own gladiator, the fallen, the protected, clan mates and transformed players are
            // passed over, so a spear can fly on through them.
            if (!pl.hasPosition || id == app->session.userId || fallenPlayer(pl.anim, pl.hp, pl.maxHp) || safeZoneProtected(pl) || isClanMate(id) ||
                isPlayerTransformed(id))
                continue;
            const float d = std::hypot(pl.drawX - x, pl.drawZ - z);
            if (d < nearest) {
                nearest = d;
                playerId = id;
            }
        }
        if (playerId != 0) {
            armContext(true);
            meleeHitPlayer(playerId);
            struck = true;
        }
    }
    if (!struck) return false;
    // Cleared only after the hit call has had the chance to read it.
    clearThrownHit();
    stopProjectile(p, t);
    return true;
}

void ArenaScreen::updateFlames(float dt) {
    const double t = now();
    const int64_t ownId = app->session.userId;
    // The throw is released at flameThrowAt, and the flag is dropped first so that one throw makes
    // one flask.
    if (flameThrowPending && t >= flameThrowAt) {
        flameThrowPending = false;
        Projectile flask;
        flask.arcing = true;
        // The flask leaves the burning hand where the last frame drew it; without one, the gladiator.
        flask.startX = flameVisual.on ? flameVisual.x : playerX;
        flask.startZ = flameVisual.on ? flameVisual.z : playerZ;
        // flameAim holds the direction in its first two values and the distance in the third. From
        // (2, 3), direction (0, 1) and distance 10 give a landing point of (2, 13).
        flask.dirX = flameAim[0];
        flask.dirZ = flameAim[1];
        flask.range = flameAim[2];
        flask.travelled = 0;
        flask.duration = flaskFlightTime(flameAim[2]);
        flask.local = true;
        // Without an open socket the flask still flies and burns locally; only the message is left
        // out.
        if (socket.state == 2)
            socket.send(Json{{"t", "flame_throw"},
                             {"sx", flask.startX},
                             {"sz", flask.startZ},
                             {"tx", flask.startX + flameAim[0] * flameAim[2]},
                             {"tz", flask.startZ + flameAim[1] * flameAim[2]}});
        markHostileAct();
        projectiles.push_back(std::move(flask));
    }

    // Nothing below adds projectiles, so the references stay valid through the hit senders.
    for (Projectile& p : projectiles) {
        // Finished projectiles are only marked inside the loop and erased after it, which keeps
        // the iteration valid.
        if (!p.active) continue;
        if (p.stuck) {
            if (t >= p.stuckUntil) p.active = false;
            continue;
        }
        if (p.arcing) {
            p.elapsed += dt;
            if (p.local) {
                float x = 0, z = 0, bx = 0, bz = 0;
                flaskPoint(p, x, z);
                if (decorNear(x, z, 1.4f, bx, bz)) birdSwarm(bx, bz, true);
            }
            if (p.elapsed < p.duration) continue;
            p.active = false;
            // A relayed flask just disappears here; only the own one lays a burning patch and
            // reports it.
            if (!p.local) continue;
            // The same point flaskPoint reaches at progress 1, taken from the full range so that a
            // late frame does not shift the landing.
            const float lx = p.startX + p.dirX * p.range, lz = p.startZ + p.dirZ * p.range;
            spawnFlameZone(lx, lz, ownId);
            // The aiming state ends when the flask lands, not when it leaves the hand.
            fireBombArmed = flameAimShown = flameThrown = false;
            if (socket.state == 2) socket.send(Json{{"t", "flame_spawn"}, {"x", lx}, {"z", lz}});
            continue;
        }
        float x = 0, z = 0;
        advanceThrownWeapon(p, dt, x, z);
        // The birds a spear scares up are told before whatever it strikes at the same point.
        if (p.local) {
            float bx = 0, bz = 0;
            if (decorNear(x, z, 1.4f, bx, bz)) birdSwarm(bx, bz, true);
        }
        // Tested before the range check, so a spear can still strike on its last frame. Only the
        // point reached in this frame counts: with dt = 0.05 the spear moves 1.1, well within the
        // hit radius of 2.2.
        if (testsForHits(p) && spearHitsAt(p, x, z)) continue;
        if (p.travelled >= p.range) stopProjectile(p, t);
    }

    std::erase_if(projectiles, [](const Projectile& p) { return !p.active; });
    // Expired patches go before applyFlameHits, so they deal no last tick, while a patch laid in
    // this frame can burn at once.
    std::erase_if(flameZones, [t](const FlameZone& z) { return t >= z.endTime; });
    applyFlameHits();

    for (auto& [id, e] : world.enemies) {
        // An enemy that keeps attacking queues a sound every 1.48 s. Once it stops, its entry is
        // erased, so its next attack sounds without waiting.
        if (!e.dead && !e.streamedOut && e.anim == "attack" && e.hp >= 1) {
            auto it = enemyAttackSoundAt.find(id);
            if (it != enemyAttackSoundAt.end() && t - it->second < kEnemyAttackSoundGapSec) continue;
            enemyAttackSoundAt[id] = t;
            queueCapped(pendingHitSounds, kMaxQueuedHitSounds);
        } else {
            enemyAttackSoundAt.erase(id);
        }
    }
    // The loop above visits only enemies still in the world, so entries of removed ones have to be
    // dropped separately.
    std::erase_if(enemyAttackSoundAt, [this](const auto& entry) { return !world.enemies.count(entry.first); });
    playQueuedSound(pendingCrateSounds, "assets/audio/kiste.mp3");
    playQueuedSound(pendingHitSounds, "assets/audio/hit.mp3");
}

// Empties one queue once its file is available. State 0 plays the sound once for each queued hit,
// state 1 keeps the count for a later frame, and other states discard it.
void ArenaScreen::playQueuedSound(int32_t& count, const std::string& asset) {
    if (count <= 0) return;
    std::string file;
    const int state = requestAsset(assets::normalizePath(app->config, asset), file);
    if (state == 1) return; // still downloading: the sounds wait
    if (state == 0)
        for (int32_t i = 0; i < count; ++i) sound.play(file, 1.0f);
    count = 0;
}

// Deals one tick of the own patches to enemies, players and the own gladiator. All patches share
// the tick, so a target standing in two of them is hit twice in the same tick.
void ArenaScreen::applyFlameHits() {
    if (flameZones.empty()) return;
    const double t = now();
    // Called after the empty check because a due tick is used up by asking; with no patches the
    // stored time stays untouched.
    if (!flameTickDue(t, flameTickAt)) return;
    const int64_t ownId = app->session.userId;
    const bool open = socket.state == 2;
    auto struck = [this] {
        noteCombat();
        markSwing();
        markHostileAct();
        dropSafeStatus();
    };
    // A copy per zone: the calls below never add zones, but a copy costs nothing.
    for (size_t zi = 0; zi < flameZones.size(); ++zi) {
        const FlameZone zone = flameZones[zi];
        // Patches of other players are skipped entirely, so here they neither send hits nor burn
        // the own gladiator.
        if (zone.ownerId != ownId) continue;
        if (open) {
            for (auto& [id, e] : world.enemies) {
                if (e.dead || e.streamedOut || e.hp < 1 || std::hypot(e.drawX - zone.x, e.drawZ - zone.z) > kFlameRadius) continue;
                socket.send(flameEnemyHitMessage(app->session.arenaId, id, playerX, playerZ, world.serverMaxHp));
                struck();
            }
            for (auto& [id, p] : world.players) {
                if (id <= 0 || id == ownId || !p.hasPosition || fallenPlayer(p.anim, p.hp, p.maxHp) || safeZoneProtected(p) || isClanMate(id) ||
                    isPlayerTransformed(id) || std::hypot(p.drawX - zone.x, p.drawZ - zone.z) > kFlameRadius)
                    continue;
                socket.send(flamePvpHitMessage(id, playerX, playerZ, world.serverMaxHp));
                p.lastHurtAt = world.clock();
                struck();
            }
        }
        // Being outside the combat rectangle protects from the own fire only while mapSafeActive
        // is set.
        const bool protectedHere = mapSafeActive && !inCombatRect(combatRect(), playerX, playerZ);
        // The negated comparisons also catch NaN. The check on serverHp stops further patches from
        // burning a gladiator already at 0, so beginDeathBook is called at most once per tick from
        // here.
        if (isTransformed() || protectedHere || !(world.serverMaxHp > 0) || !(world.serverHp > 0) ||
            std::hypot(playerX - zone.x, playerZ - zone.z) > kFlameRadius)
            continue;
        const int64_t damage = ownBurnDamage(flameDamagePct, world.serverMaxHp);
        // Rounding down can leave nothing: 3 percent of 20 is 0.6, which becomes 0 and sends no
        // update.
        if (damage <= 0) continue;
        // Lowered at once, so the next patch in the loop works from the reduced value: 10 hp with
        // 7 damage from each of two patches goes to 3, then 0.
        world.serverHp = std::max(world.serverHp - static_cast<double>(damage), 0.0);
        markHostileAct();
        if (world.serverHp <= 0) beginDeathBook();
        if (socket.state == 2)
            socket.send(Json{{"t", "sync_my_hp"}, {"hp", world.serverHp}, {"max", world.serverMaxHp}});
    }
}
