// The game events the world queues, turned into their effect on the screen, and the small
// per-frame duties that run with them: deferred calls, the password check, the hole timer, the
// alloy hit batch and the expiry of floating texts.
#include "arena/session/arena_screen.h"
#include "arena/play/json_tolerant.h"
#include "arena/play/status_effects.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/world/crowd_limits.h"
#include "arena/world/world_json.h"
#include "media/clanvoice.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "app/server_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Present, not null and not an empty string.
bool jsonHas(const Json& obj, const char* key) {
    if (!jsonPresent(obj, key)) return false;
    const Json& v = obj[key];
    return !(v.is_string() && v.get_ref<const std::string&>().empty());
}

// The number is read as a double and then turned into an integer. The handlers below treat a
// result of zero or less as no id.
int64_t idOf(const Json& e, const char* key) { return toInt64(jsonDoubleOr(e, key)); }

// A text as the event writes it, a number in its JSON form (7.5 stays 7.5, 3.0 stays 3.0). What goes
// back to a server, is opened or compared with a reply's id is read whole; the rest is kept cut to
// a drawable length.
std::string wholeText(const Json& e, const char* key) { return arena::jsonString(e, key, {}); }
std::string text(const Json& e, const char* key, const std::string& def = {}) {
    return drawableText(arena::jsonString(e, key, def));
}

// A gold bomb's id goes back to the web back end with each coin's claim and is compared with the
// id of a kill reply.
std::string bombIdOf(const Json& e) { return wholeText(e, "bomb_id"); }

constexpr uint32_t kTransformTextColor = 0xFFFFD2BC; // 0xBCD2FF, opaque, packed ABGR

} // namespace

// Drains the whole queue before the per-frame duties, so the duties already see what this frame's
// events changed: a hole_open event, for instance, stops the hole timer below in the same frame.
void ArenaScreen::processEventQueue() {
    while (!world.gameEvents.empty()) {
        // The event is moved out and popped before it is dispatched, so a handler that queues
        // another event cannot disturb the one being read. Such an addition is handled in the same
        // loop.
        const Json event = std::move(world.gameEvents.front());
        world.gameEvents.pop_front();
        dispatchEvent(event);
    }
    runDeferredCalls();
    pollPasswordCheck();
    runHoleTimer();
    const double t = now();
    // Hits go out as a batch: at once when 8 are waiting, otherwise when alloyHitFlushAt is
    // reached with at least one waiting. Three hits therefore wait for the time, the eighth does
    // not.
    if (pendingAlloyHits.size() >= 8 || (!pendingAlloyHits.empty() && t >= alloyHitFlushAt)) postAlloyHits();
    while (!combatTexts.empty() && t - combatTexts.front().startedAt > combatTexts.front().duration) combatTexts.pop_front();
}

// Runs the calls whose time has come, in the order they stand in the list rather than by due time,
// and leaves the later ones in their order.
void ArenaScreen::runDeferredCalls() {
    const double t = now();
    // Most frames nothing is due: the waiting calls (and what they hold) are only read then.
    if (std::none_of(deferredCalls.begin(), deferredCalls.end(), [t](const DeferredCall& c) { return c.due <= t; })) return;
    // The due calls are moved out and erased from the member list before one of them runs. An
    // action may then defer a further call without invalidating the loop's iterators; the new call
    // is first looked at on the next run.
    std::vector<DeferredCall> due;
    auto firstLater = std::stable_partition(deferredCalls.begin(), deferredCalls.end(),
                                            [t](const DeferredCall& c) { return c.due <= t; });
    std::move(deferredCalls.begin(), firstLater, std::back_inserter(due));
    deferredCalls.erase(deferredCalls.begin(), firstLater);
    for (DeferredCall& call : due)
        if (call.action) call.action();
}

// Waits for the answer without blocking the frame: get() is reached only once the task is ready.
// The request is then dropped, so one answer is handled once and a new attempt can be started.
void ArenaScreen::pollPasswordCheck() {
    if (!passwordRequest || !tasks::ready(*passwordRequest)) return;
    const HttpResponse response = passwordRequest->get();
    passwordRequest.reset();
    const Json reply = jsonParse(response.body);
    // A body that is not a JSON object counts as a refusal too. The prompt stays open with the
    // server's message or the fixed text, so the player can try again.
    if (!(reply.is_object() && jsonFlag(reply, "success"))) {
        passwordError = reply.is_object() ? text(reply, "message", "Falsches Passwort.") : "Falsches Passwort.";
        return;
    }
    passwordPromptOpen = false;
    passwordInput.fill('\0');
    // The prompt serves two cases. A level that was waiting for the password is requested again
    // and the arena stays; otherwise the password was for an arena picked from the list, and the
    // switch follows.
    if (levelAwaitingPassword) {
        levelAwaitingPassword = false;
        levelReady = false;
        levelError.clear();
        requestLevel();
        return;
    }
    arenaListOpen = false;
    if (!chosenArena.name.empty()) app->session.arenaName = chosenArena.name;
    resetProtection();
    softSwitchArena(passwordArenaId);
}

// Opens the hole once its countdown has run out. A holesOpenAt of 0 means that no countdown is
// running, so it is cleared here to keep the opening from repeating.
void ArenaScreen::runHoleTimer() {
    const double t = now();
    if (holeOpen || holeOpenedByServer || holesOpenAt <= 0 || t < holesOpenAt) return;
    holesOpenAt = 0;
    // Remembered so that a later hole_locked event does not close a hole the countdown has opened.
    holeOpenedByTimer = true;
    holeOpen = true;
    if (joinableArenaIds.empty() && !arenaListLoaded) loadArenaList();
    travelThroughHole();
}

// Applies one event, chosen by its word in "t"; an unknown word falls through without effect. A
// return in a branch ends only this event, and processEventQueue goes on with the next.
void ArenaScreen::dispatchEvent(const Json& e) {
    const std::string t = text(e, "t");
    const double clock = now();
    SessionState& session = app->session;
    const int64_t ownId = session.userId;
    // Poison, net, sleep, blindness and dust pass by a gladiator who is down, death-locked or
    // transformed.
    auto statusEffectSkipped = [&](int64_t victim) {
        // Without a victim id there is nobody to check, so the effect is not skipped.
        if (victim <= 0) return false;
        if (isPlayerTransformed(victim)) return true;
        // Our own state comes from the server's figures, that of others from the player list. A
        // maximum of 0 means the hit points are not known yet, so 0 of 0 does not count as down.
        if (victim == ownId) return (world.serverMaxHp > 0 && world.serverHp <= 0) || deathLocked();
        const auto it = world.players.find(victim);
        return it != world.players.end() && it->second.maxHp > 0 && it->second.hp <= 0;
    };
    // The clan roster waits for the arena server's word on who is online, from either answer.
    auto markClanOnline = [this](const std::unordered_set<int64_t>& online) {
        // Once one answer has filled in the roster the flag is down, and later answers leave the
        // online marks alone until something raises it again.
        if (!clanRosterWaitsForOnline) return;
        for (RosterMember& m : clanRoster) m.online = online.count(m.userId) > 0;
        clanRosterWaitsForOnline = false;
        clanRosterReady = true;
    };

    if (t == "skill_taken") {
        if (idOf(e, "taken_by") != ownId) return;
        const std::string name = shownText(text(e, "name", text(e, "skill_name")));
        const double duration = jsonDoubleOr(e, "duration_sec", 0);
        // A pickup still running is only lengthened by a longer one; the pickup's clock is the
        // ability clock (skillActiveLeft) while skillUseAlt marks it as a pickup.
        SkillTimers& st = skillTimers;
        const bool pickupRunning = skillActive && skillUseAlt && skillActiveLeft > 0;
        if (!pickupRunning) {
            pickUpSkill(name, duration, wholeText(e, "skill_roll"));
        } else if (duration >= 1 && st.pickedDuration > 0 && duration > st.pickedDuration + 0.25) {
            // Only the difference is added, so time already used stays used: a 10 s pickup with 4
            // s left that meets one of 15 s goes to 9 s. The margin of 0.25 s keeps nearly equal
            // durations from adding anything.
            skillActiveLeft += duration - st.pickedDuration;
            st.pickedDuration = duration;
        }
        sendState(false, true);
    } else if (t == "transform_vis") {
        const float x = jsonCoordOr(e, "x"), z = jsonCoordOr(e, "z");
        emitTransformSmoke(x, z);
        const bool end = text(e, "phase") == "end";
        addCombatText(x, 3.2f, z, end ? tr("fight.transEnd") : tr("fight.trans"), kTransformTextColor, end ? 26.0f : 18.0f);
    } else if (t == "attack") {
        const int64_t id = idOf(e, "id");
        // Our own attack is left out here, as are events without a usable id.
        if (id <= 0 || id == ownId) return;
        auto known = world.players.find(id);
        const RemotePlayer* player = known != world.players.end() ? &known->second : nullptr;
        float soundX = jsonCoordOr(e, "x"), soundZ = jsonCoordOr(e, "z");
        // The sound comes from where the player is drawn, so it fits what is on screen; the
        // event's own position serves for players not known or not yet placed.
        if (player && player->hasPosition) {
            soundX = player->drawX;
            soundZ = player->drawZ;
        }
        playHitSound(soundX, soundZ);
        if (known != world.players.end()) {
            known->second.anim = "attack";
            // A fresh AnimState replaces the old one, so an attack that follows another starts its
            // animation from the beginning.
            playerAnimStates[id] = AnimState{};
            playerAnimStates[id].anim = "attack";
        }
        if (!jsonFlag(e, "spear")) return;
        const bool triple = jsonFlag(e, "triple");
        // A triple throw gives at least 3 spears, and no throw gives more than 4. Triple with a
        // volley_count of 1 becomes 3, triple with 9 becomes 4, and a plain throw with 0 becomes
        // 1.
        int count = toInt32(jsonDoubleOr(e, "volley_count", triple ? 3 : 1));
        count = triple && count < 3 ? 3 : std::clamp(count, 1, 4);
        const float ry = jsonCoordOr(e, "ry");
        // Without a direction in the event, it is taken from the facing angle: ry = 0 gives (0,
        // 1), which is straight along z.
        const float dirX = jsonCoordOr(e, "dir_x", std::sin(ry)), dirZ = jsonCoordOr(e, "dir_z", std::cos(ry));
        const bool cornu = jsonFlag(e, "cornu");
        // 0 is an ordinary throw, 1 a cornu and 2 a golden one. cornuGold counts only together
        // with cornu, and cornu wins over lanze.
        const int kind = cornu ? 1 + (jsonFlag(e, "cornuGold") ? 1 : 0) : 0;
        const bool lance = !cornu && jsonFlag(e, "lanze");
        float range = jsonFloatOr(e, "range_max_m", 14.0f);
        // The test is written as a negation so that a NaN fails it as well. A range of 5 becomes
        // 14, not 6, while 30 is cut to 24 on the next line.
        if (!(range >= 6)) range = 14.0f;
        range = std::min(range, 24.0f);
        const float ox = jsonCoordOr(e, "x", player ? player->x : 0.0f), oz = jsonCoordOr(e, "z", player ? player->z : 0.0f);
        // The model of the weapon the thrower is known to carry goes first; the kind of throw
        // decides only when that is unknown or empty.
        std::string model = player ? player->weaponModel : std::string();
        if (model.empty()) model = kind == 2 ? "assets/models/cornug.glb" : kind == 1 ? "assets/models/cornu.glb"
                                 : lance     ? "assets/models/lanze.glb"
                                             : "";
        spawnSpears(ox, oz, dirX, dirZ, range, count, kind, lance, false, "", model);
    } else if (t == "enemy_kill_credit") {
        onKillCredit(e);
    } else if (t == "crate_destroy_credit") {
        onCrateCredit(e);
    } else if (t == "coin_pickup_credit") {
        onCoinPickupCredit(e);
    } else if (t == "reward_persisted") {
        // The arena's figures for the whole login; the finish's totals are the client's own.
        LoginStatistics& c = session.loginStatistics;
        // Only figures that arrive as numbers overwrite the old ones; a missing or null field
        // keeps its last value.
        auto number = [&](const char* key) { return e.contains(key) && e[key].is_number(); };
        if (number("session_kills")) c.kills = toInt32(e["session_kills"].get<double>());
        if (number("session_crates")) c.crates = toInt32(e["session_crates"].get<double>());
        if (number("session_silver")) c.silver = jsonDoubleOr(e, "session_silver");
        if (number("session_gold")) c.gold = jsonDoubleOr(e, "session_gold");
    } else if (t == "hole_open") {
        // The server's word ends a running countdown, so runHoleTimer does not open the hole a
        // second time.
        holeOpen = holeOpenedByServer = true;
        holesOpenAt = 0;
        if (joinableArenaIds.empty() && !arenaListLoaded) loadArenaList();
        travelThroughHole();
    } else if (t == "hole_locked") {
        // A lock does not take back a hole that the server or the countdown has already opened.
        if (holeOpenedByServer || holeOpenedByTimer) return;
        holeOpen = standingOnHole = false;
        // Only the first lock starts the countdown. Repeated locks find it running and cannot push
        // the opening further away. The wait is held between 5 s and an hour, so a holeOpenSec of
        // 2 waits 5 s.
        if (holesOpenAt <= 0) {
            holeTimerStart = clock;
            holesOpenAt = clock + std::clamp(holeOpenSec, 5.0, 3600.0);
        }
    } else if (t == "gold_bomb_spawn") {
        int count = toInt32(jsonDoubleOr(e, "count", 6));
        if (count < 1) count = 6;
        // A hostile count cannot make the client place unbounded coins.
        spawnGoldBomb(bombIdOf(e), std::min(count, kMaxGoldBombCoins), jsonCoordOr(e, "x"), jsonCoordOr(e, "z"));
    } else if (t == "arena_gold_rain_clear") {
        world.goldRainDrops.clear();
    } else if (t == "gold_rain_spawn") {
        addGoldRainDrop(wholeText(e, "drop_id"), jsonCoordOr(e, "x"), jsonCoordOr(e, "z"), jsonDoubleOr(e, "amount"));
    } else if (t == "gold_rain_pickup" || t == "gold_rain_expire") {
        removeGoldRainDrop(wholeText(e, "drop_id"));
    } else if (t == "arena_gold_rain_drops") {
        // The list is added drop by drop without emptying the old one first; that is the work of
        // arena_gold_rain_clear. Here a drop's id stands under "id", in the single events under
        // "drop_id".
        const Json& drops = jsonArray(e, "drops");
        for (const Json& d : drops)
            addGoldRainDrop(wholeText(d, "id"), jsonCoordOr(d, "x"), jsonCoordOr(d, "z"), jsonDoubleOr(d, "amount"));
    } else if (t == "hole_teleport") {
        const int32_t dest = toInt32(jsonDoubleOr(e, "dest"));
        // A missing destination, or the arena we are in, leaves the earlier target as it was; the
        // travel is tried either way.
        if (dest > 0 && dest != session.arenaId) holeTargetArena = dest;
        travelThroughHole();
    } else if (t == "walk_block_overlay") {
        setWalkBlockOverlay(wholeText(e, "url"));
    } else if (t == "arena_counts") {
        // Each message replaces the whole table, so an arena it does not name drops out.
        arenaCounts.clear();
        arenaCountsReceived = true;
        const Json& counts = jsonObject(e, "counts");
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            const std::string& key = it.key();
            int64_t arena = 0;
            const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), arena);
            // The key must be a number from its first to its last character: "12" passes, "12a"
            // and "" do not. It is parsed as 64 bits so that the range can be checked before
            // narrowing to int32_t.
            if (ec != std::errc() || end != key.data() + key.size() || arena < 1 || arena > INT32_MAX) continue;
            if (!it.value().is_number()) continue;
            const int32_t players = toInt32(it.value().get<double>());
            // Arenas without players are not stored; a missing entry stands for nobody there.
            if (players < 1) continue;
            arenaCounts[static_cast<int32_t>(arena)] = players;
        }
        refreshArenaCounts();
    } else if (t == "clan_voice") {
        if (!app->config.clan_voice || session.clanId <= 0) return;
        const int64_t id = idOf(e, "id");
        if (id <= 0 || id == ownId) return;
        // The packet is passed on before the list is looked at, so a voice is handed over even
        // when its speaker has no name or the list is full.
        clanvoice::onPacket(id, wholeText(e, "p"));
        const std::string name = shownText(text(e, "name"));
        auto speaker = std::find_if(clanVoiceSpeakers.begin(), clanVoiceSpeakers.end(),
                                    [id](const VoiceRosterEntry& v) { return v.userId == id; });
        if (speaker != clanVoiceSpeakers.end()) {
            speaker->talking = true;
            // Each packet renews the mark, so it stays lit while packets come less than 0.6 s
            // apart.
            speaker->talkingUntil = clock + 0.6;
            if (!name.empty()) speaker->name = name;
        } else if (!name.empty() && clanVoiceSpeakers.size() < clanvoice::kMaxPeers) {
            clanVoiceSpeakers.push_back({id, name, true, clock + 0.6});
        }
    } else if (t == "clan_voice_roster") {
        // Cleared before the checks, so a message without a member array, or one that arrives with
        // voice switched off, leaves an empty list rather than an old one.
        clanVoiceSpeakers.clear();
        if (!app->config.clan_voice || !e.contains("members") || !e["members"].is_array()) return;
        for (const Json& m : e["members"]) {
            const int64_t id = idOf(m, "id");
            const std::string name = shownText(text(m, "name"));
            if (id <= 0 || name.empty() || clanVoiceSpeakers.size() >= clanvoice::kMaxPeers) continue;
            const bool talking = jsonFlag(m, "talk");
            clanVoiceSpeakers.push_back({id, name, talking, talking ? clock + 0.8 : 0.0});
        }
    } else if (t == "users_list") {
        onlineUsers.clear();
        std::unordered_set<int64_t> online;
        for (const Json& p : jsonArray(e, "players")) {
            OnlineUser user{shownText(text(p, "name")), text(p, "name_color"), shownText(text(p, "league_label"))};
            // Without a label the league is named by its id: a league_id of 3 shows as "Liga 3".
            if (user.leagueLabel.empty() && jsonPresent(p, "league_id")) user.leagueLabel = shownText("Liga " + text(p, "league_id"));
            const int64_t id = idOf(p, "id");
            // The id counts for the clan roster even if the entry has no name and so does not
            // reach the shown list.
            if (id > 0) online.insert(id);
            if (!user.name.empty()) onlineUsers.push_back(std::move(user));
        }
        onlineUsersLoaded = true;
        markClanOnline(online);
    } else if (t == "clan_online_roster") {
        std::unordered_set<int64_t> online;
        for (const Json& id : jsonArray(e, "online_ids"))
            if (const int64_t user = jsonValueInt(id); user > 0) online.insert(user);
        markClanOnline(online);
    } else if (t == "enemy_dmg") {
        const int32_t id = toInt32(jsonDoubleOr(e, "id"));
        const int64_t damage = toInt64(std::floor(jsonDoubleOr(e, "dmg")));
        // The number is shown before the enemy is looked up, so it appears even for a hit on an
        // enemy that is already dead or not in the world here. The key "e" plus id keeps it apart
        // from players' "p" keys.
        if (damage > 0) showDamageNumber("e" + text(e, "id"), damage, jsonFlag(e, "crit"), false);
        auto enemy = world.enemies.find(id);
        if (enemy == world.enemies.end() || enemy->second.dead || enemy->second.hp < 1) return;
        // Only a spear hit provokes the enemy and makes it flash; another hit takes the provoked
        // mark away again.
        if (jsonFlag(e, "spear")) {
            aggroEnemy(enemy->second);
            hitFlashUntil[id] = clock + 0.16;
        } else {
            enemy->second.spearHit = false; // the provoked flag aggroEnemy sets
        }
    } else if (t == "pvp_hit") {
        if (text(e, "to") != "self") return;
        double& serverHp = world.serverHp;
        const double max = world.serverMaxHp;
        // Where the map is safe the hit is not applied. The client reports its own hit points
        // instead, so that the server's figure can be brought back in line.
        if (mapSafeActive) {
            if (socket.state == 2) socket.send(Json{{"t", "sync_my_hp"}, {"hp", serverHp > 0 ? serverHp : 0.0}, {"max", max}});
            return;
        }
        if (deathLocked()) return;
        // Without the flag, the ids decide: no attacker_id but an enemy_id of 12 means an enemy
        // struck. With neither id the hit counts as a player's.
        const bool fromEnemy = jsonFlag(e, "from_enemy") || (idOf(e, "attacker_id") <= 0 && idOf(e, "enemy_id") > 0);
        // A hit on someone already down costs nothing more, but one from a player still marks the
        // death as a player's doing, which is what pollLostSp needs to start asking.
        if (max > 0 && serverHp <= 0) {
            if (!fromEnemy) {
                pvpDeath = true;
                noteSpAtDeath();
            }
            return;
        }
        const int64_t damage = std::max<int64_t>(toInt64(std::floor(jsonDoubleOr(e, "dmg"))), 0);
        const auto blocked = e.find("blocked");
        // Damage is rounded down, so 0.9 counts as none. Only a real boolean true in "blocked"
        // stops the hit; a text or a number there does not.
        if (damage <= 0 || (blocked != e.end() && blocked->is_boolean() && blocked->get<bool>())) return;
        lastHitTakenAt = combatTimers.lastHitTakenAt = clock;
        // Hit points stop at 0: 30 left and a hit of 45 gives 0, not -15.
        serverHp = std::max(serverHp - double(damage), 0.0);
        showDamageNumber("self", damage, false, true);
        noteArmorWear();
        if (serverHp <= 0) {
            // The cause and the SP are noted before the death book begins; the death_reason and
            // pvp_down branches keep the same order.
            pvpDeath = !fromEnemy;
            if (!fromEnemy) noteSpAtDeath();
            beginDeathBook();
        }
    } else if (t == "pvp_hit_reject") {
        damageNumbers.erase("p" + text(e, "target"));
    } else if (t == "pvp_kill") {
        onPvpKill(e);
    } else if (t == "death_reason") {
        // Reasons other than those named below leave pvpDeath as an earlier hit set it, but the
        // death itself still takes effect.
        const std::string r = toLower(text(e, "reason"));
        if (r == "pvp") {
            pvpDeath = true;
            noteSpAtDeath();
        } else if (r == "enemy" || r == "flame_beam" || r == "pve") {
            pvpDeath = false;
        }
        if (world.serverMaxHp > 0) world.serverHp = 0;
        beginDeathBook();
    } else if (t == "pvp_down") {
        if (idOf(e, "id") != ownId) return;
        pvpDeath = true;
        noteSpAtDeath();
        if (world.serverMaxHp > 0) world.serverHp = 0;
        beginDeathBook();
    } else if (t == "hp_delta") {
        const std::string key = "p" + text(e, "id");
        // Only a target that still has a damage number gets the new figure. After pvp_hit_reject
        // has erased that number, a late hp_delta does not bring it back.
        if (!damageNumbers.count(key)) return;
        const int64_t damage = toInt64(std::floor(jsonDoubleOr(e, "dmg")));
        if (damage > 0) showDamageNumber(key, damage, false, false);
    } else if (t == "self_clan_id") {
        const int64_t clan = idOf(e, "clan_id");
        // An id of 0 does not take the clan away; it is simply not used.
        if (clan > 0) session.clanId = clan;
    } else if (t == "combat_stats") {
        // Each figure changes only if the event carries it. The two skill tree values are also
        // held in range, so a chance of 150 becomes 100.
        if (jsonHas(e, "skill_tree_ranged_range_m"))
            tripleThrow.rangedRangeBonus = std::clamp(jsonFloatOr(e, "skill_tree_ranged_range_m"), 0.0f, 4.0f);
        if (jsonHas(e, "skill_tree_triple_quad_chance_pct"))
            tripleThrow.tripleQuadChancePct = std::clamp(jsonFloatOr(e, "skill_tree_triple_quad_chance_pct"), 0.0f, 100.0f);
        if (jsonHas(e, "static_base_damage")) staticBaseDamage = jsonDoubleOr(e, "static_base_damage");
        if (jsonHas(e, "active_weapon_damage")) activeWeaponDamage = jsonDoubleOr(e, "active_weapon_damage");
    } else if (t == "item_used") {
        const int64_t id = idOf(e, "id");
        if (id <= 0 || id == ownId) return;
        // There may be no slot for the player, and the effect is then dropped.
        RemotePlayer* slot = playerSlot(world, id);
        if (!slot) return;
        RemotePlayer& p = *slot;
        const std::string effect = text(e, "effect");
        if (effect == "activate_companion_lion" || effect == "activate_companion_bear") {
            const bool lion = effect == "activate_companion_lion";
            const double duration = std::max(jsonDoubleOr(e, "companion_duration_sec", lion ? 60 : 30), 1.0);
            (lion ? p.lionActive : p.bearActive) = true;
            (lion ? p.lionUntil : p.bearUntil) = clock + duration;
        } else if (effect == "heal" || effect == "repair_weapon") {
            if (p.hasPosition) noteHealEffect(p.drawX, p.drawZ);
        } else if (effect == "transform") {
            int64_t until = toInt64(jsonDoubleOr(e, "transformed_until"));
            if (until < 1) {
                const double seconds = std::max(jsonDoubleOr(e, "duration_sec", 60), 1.0);
                // transformUntil counts in milliseconds of the world clock. If the event gives no
                // end, it is made from the duration in whole seconds: 7.9 s adds 7000 ms.
                until = world.clock() + 1000 * static_cast<int64_t>(seconds);
            }
            p.transformUntil = until;
            p.transformEnded = false;
            p.transformPending = false;
            // The pose is taken once, at the start of the transformation. A second event while it
            // is shown moves the end but keeps the starting place and time. A player without a
            // position is left for later.
            if (p.hasPosition && !p.transformShown) {
                p.transformShown = true;
                p.transformStartX = p.x;
                p.transformStartZ = p.z;
                p.transformStartRy = p.ry;
                p.transformStartAt = world.clock();
            }
            emitTransformSmoke(p.drawX, p.drawZ);
            addCombatText(p.drawX, 3.2f, p.drawZ, tr("fight.trans"), kTransformTextColor, 18.0f);
        }
    } else if (t == "kleopatra_poison" || t == "player_blind" || t == "player_dust") {
        const int64_t victim = idOf(e, "victim_id");
        if (statusEffectSkipped(victim)) return;
        // The kinds share one numbering with the branches below: 0 poison, 1 net, 2 whip, 3
        // blindness, 4 dust.
        const int kind = t == "kleopatra_poison" ? 0 : t == "player_blind" ? 3 : 4;
        const double duration = jsonDoubleOr(e, "duration_sec", kind == 3 ? 12 : 5);
        // Dust on ourselves clears the time set for the next turn, so an older value does not
        // carry over into the effect.
        if (kind == 4 && victim == ownId) moveState.nextTurnAt = 0;
        applyStatusEffect(kind, toInt32(jsonDoubleOr(e, "enemy_id")), victim, jsonCoordOr(e, "x"), jsonCoordOr(e, "z"), duration, 0,
                          "");
    } else if (t == "net_apply") {
        const int64_t victim = idOf(e, "victim_id"), caster = idOf(e, "caster_id");
        // Noted before the skip test, so a net counts for the timer even when its victim is down,
        // and for us as caster as well as victim.
        if (ownId > 0 && (victim == ownId || caster == ownId)) combatTimers.lastNetAt = clock;
        if (statusEffectSkipped(victim)) return;
        applyStatusEffect(1, toInt32(jsonDoubleOr(e, "enemy_id")), victim, jsonCoordOr(e, "x"), jsonCoordOr(e, "z"),
                          jsonDoubleOr(e, "duration_sec", 15), 0, victim == ownId ? playerNameById(caster) : "");
    } else if (t == "magnus_whip") {
        const int64_t caster = idOf(e, "caster_id");
        if (caster > 0)
            applyStatusEffect(2, 0, caster, playerX, playerZ, jsonDoubleOr(e, "duration_sec", 5), jsonCoordOr(e, "range_m", 3.5f), "");
    } else if (t == "sleep_spawn") {
        const int64_t victim = idOf(e, "victim_id");
        if (statusEffectSkipped(victim)) return;
        // The victim's position is used only when both coordinates are there; a single one is
        // never mixed with the event's own x or z.
        const bool atVictim = jsonPresent(e, "victim_x") && jsonPresent(e, "victim_z");
        const float x = atVictim ? jsonCoordOr(e, "victim_x") : jsonCoordOr(e, "x");
        const float z = atVictim ? jsonCoordOr(e, "victim_z") : jsonCoordOr(e, "z");
        addTimedEffect(toInt32(jsonDoubleOr(e, "enemy_id")), victim, x, z, jsonDoubleOr(e, "duration_sec", 8),
                       victim == ownId ? playerNameById(idOf(e, "id")) : "");
    } else if (t == "sleep_clear") {
        const int32_t enemy = toInt32(jsonDoubleOr(e, "enemy_id"));
        const int64_t victim = idOf(e, "victim_id");
        // Either id alone ends sleeps: all on the victim, or all cast by the enemy.
        clearSleeps(timedEffects, victim, enemy);
    } else if (t == "flame_spawn") {
        const int64_t id = idOf(e, "id");
        if (id != ownId) spawnFlameZone(jsonCoordOr(e, "x"), jsonCoordOr(e, "z"), id);
    } else if (t == "object_chip") {
        if (idOf(e, "id") == ownId) return;
        emitObjectChips(jsonCoordOr(e, "x"), jsonCoordOr(e, "z"), jsonCoordOr(e, "scale", 1), jsonCoordOr(e, "y", 1.6f),
                        toInt32(jsonDoubleOr(e, "count")), jsonDoubleOr(e, "amount"));
    } else if (t == "flame_throw") {
        if (idOf(e, "id") == ownId) return;
        const float sx = jsonCoordOr(e, "sx"), sz = jsonCoordOr(e, "sz");
        const float dx = jsonCoordOr(e, "tx") - sx, dz = jsonCoordOr(e, "tz") - sz;
        const float length = std::sqrt(dx * dx + dz * dz);
        // A throw this short has no dependable direction, and the division below needs a length
        // above zero. The test also drops NaN and infinite lengths.
        if (!(length > 0.2f) || !std::isfinite(length)) return;
        // Throws of other players beyond the cap are dropped: a flood cannot grow the list.
        const auto inFlight = std::count_if(projectiles.begin(), projectiles.end(), [](const Projectile& p) { return !p.local; });
        // Only projectiles of others are counted, so our own throws do not use up this limit.
        if (static_cast<size_t>(inFlight) >= kMaxFlameProjectiles) return;
        Projectile p;
        p.arcing = true;
        p.startX = sx;
        p.startZ = sz;
        p.dirX = dx / length;
        p.dirZ = dz / length;
        p.range = length;
        // Flight time grows with distance within limits: 10 m takes 0.78 s, while 25 m would take
        // 1.38 s and is held at 1.15 s.
        p.duration = std::clamp(0.04f * length + 0.38f, 0.4f, 1.15f);
        p.local = false;
        projectiles.push_back(std::move(p));
    } else if (t == "object_destroyed") {
        if (text(e, "kind") != "enemy" || !jsonPresent(e, "x") || !jsonPresent(e, "z")) return;
        const float x = jsonCoordOr(e, "x"), z = jsonCoordOr(e, "z");
        // insert reports whether the id is new, so a repeated message for the same enemy does not
        // bleed twice.
        if (bloodEmittedEnemies.insert(toInt32(jsonDoubleOr(e, "id"))).second) {
            emitBlood(x, 1.55f, z);
            emitBloodPool(x, z, false);
        }
    } else if (t == "object_spawn") {
        // The id is in use again, so its old entry goes; otherwise a kill of the new enemy would
        // look already credited.
        creditedKills.erase("enemy_db:" + text(e, "id"));
    }
}
