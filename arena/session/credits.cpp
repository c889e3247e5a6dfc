// Booking what the arena server says the player earned: enemy kills, player kills, crates and
// coins. A kill key is booked at most once per screen; the login's statistics count it when its
// event arrives, the finish's totals only once the back end has booked it.
#include "arena/session/credits.h"

#include "app/app_context.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/server_text.h"
#include "arena/session/arena_screen.h"
#include "arena/play/json_tolerant.h"
#include "arena/session/reply_fields.h"
#include "arena/world/arena_world.h"
#include "ui/localization.h"

#include <functional>
#include <memory>

namespace {

constexpr int kEnemyRetries = 5;
constexpr int kPvpRetries = 8;

// A retried kill: what its sends and replies share. The reply callback holds the state; the state
// holds no callback, so nothing keeps itself alive.
struct KillCredit {
    Json body;
    // How the screen, the login and the finish know the kill again: the uid itself goes back whole
    // in the body, these keep a digest of a long one.
    SeenId key;
    SeenId totalsKey;
    std::array<float, 3> at{};
    int attempt = 0;
    bool pvp = false;
};

double retryDelay(int attempt) { return attempt == 0 ? 0.0 : attempt + 1.5; }

// The window clock in whole milliseconds, in decimal: the stamp of a fallback key.
std::string clockMillis(double seconds) { return std::to_string(toInt64(seconds * 1000.0)); }

// The event's texts go back to the web back end as the arena server sent them, whole.
std::string textOrEmpty(const Json& event, const char* key) { return arena::jsonString(event, key, ""); }

// Lines about refused events: a few a minute, the rest counted.
MinuteLineLimit& refusedEventLines() {
    static MinuteLineLimit limit(5, [](size_t leftOut) {
        return "Arena-Gutschriften: " + std::to_string(leftOut) + " weitere Ereignisse mit zu langen Schlüsseln verworfen";
    });
    return limit;
}

// An event's keys (tokens, signatures, uids, sequences) are read within a key's bound: one longer
// than any a server makes is not copied into a booking, and the event books nothing. True when
// every key named is within the bound.
bool keysWithinBound(const Json& event, std::initializer_list<const char*> keys) {
    if (!event.is_object()) return true;
    for (const char* key : keys) {
        const auto it = event.find(key);
        if (it == event.end() || !it->is_string()) continue;
        const size_t size = it->get_ref<const std::string&>().size();
        if (size <= kShownTextMaxBytes) continue;
        if (refusedEventLines().admit())
            logWarn("Arena-Gutschrift verworfen: " + std::string(key) + " mit " + std::to_string(size) + " Bytes (höchstens " +
                    std::to_string(kShownTextMaxBytes) + ")");
        return false;
    }
    return true;
}

} // namespace

bool creditShouldRetry(const Json& reply, const HttpResponse& response) {
    if (response.status == 0 || !response.error.empty()) return true;
    if (jsonFlag(reply, "success")) return false;
    const std::string message = jsonStringOr(reply, "message");
    return message == "arena_ws_required" || message == "rate_limited";
}

std::string creditFailureText(const std::string& word) {
    if (word.empty()) return tr("fight.rewardFail");
    if (word == "arena_ws_required") return tr("fight.wsMissing");
    if (word == "event_token_required") return tr("fight.tokenFail");
    if (word == "rate_limited") return tr("fight.rate");
    if (word == "farm_rate_limited" || word == "activity_cooldown") return tr("fight.tooFast");
    if (word == "activity_pattern_blocked") return tr("fight.tooEven");
    return word;
}

namespace {

// What the finish's totals have taken in lives in the session's arena lookup table, which
// outlives arena screens, switches and finishes: "kill:<key>" and "crate:<id>". True the first
// time, so a booking the back end confirms again (a repeat, a later screen) adds nothing.
bool countOnce(SessionState& session, const SeenId& entry) { return session.arenaLookup.insert(entry); }

// The finish's totals take a kill only once the back end confirmed the booking: a transport
// failure or a refusal books nothing, so the finish must not claim it.
void countKill(SessionState& session, const KillCredit& credit) {
    if (countOnce(session, credit.totalsKey)) session.sessionCounters.kills += 1;
}

// The login's statistics count a kill as soon as its event arrives, each key once per login.
void countKillForLogin(SessionState& session, const KillCredit& credit) {
    if (session.loginStatistics.countedKillKeys.insert(credit.key)) session.loginStatistics.kills += 1;
}

// The credit of the kill key; null when the screen has booked that key already.
std::shared_ptr<KillCredit> newKillCredit(const ArenaScreen& screen, const std::string& key) {
    auto credit = std::make_shared<KillCredit>();
    credit->key = key;
    if (screen.creditedKills.contains(credit->key)) return nullptr;
    credit->totalsKey = "kill:" + key;
    return credit;
}

// The login's statistics count a crate unless the back end refused it, each crate once per login.
void countCrateForLogin(SessionState& session, int32_t id) {
    if (session.loginStatistics.countedCrateIds.insert(std::to_string(id))) session.loginStatistics.crates += 1;
}

} // namespace

static void sendKillCredit(ArenaScreen& screen, std::shared_ptr<KillCredit> credit) {
    screen.enqueueEventRequest(
        "gameloop.php", credit->body,
        [&screen, credit](const Json& reply, const HttpResponse& response) {
            // The body decides: a booking confirmed under any status is booked.
            const bool booked = arena::jsonBool(reply, "success") ||
                                arena::jsonBool(reply, credit->pvp ? "duplicate_kill" : "duplicate_kill_ignored");
            if (booked) {
                screen.creditedKills.insert(credit->key);
                countKill(screen.app->session, *credit);
            } else {
                const bool retry = credit->pvp ? true : creditShouldRetry(reply, response);
                if (retry && credit->attempt < (credit->pvp ? kPvpRetries : kEnemyRetries)) {
                    credit->attempt += 1;
                    sendKillCredit(screen, credit);
                    return;
                }
            }
            screen.applyKillReward(reply, credit->at);
        },
        retryDelay(credit->attempt));
}

void ArenaScreen::onKillCredit(const Json& event) {
    if (!jsonHasValue(event, "enemy_id") || !keysWithinBound(event, {"kill_uid", "event_token", "kill_sig"})) return;
    const int64_t id = jsonIntOr(event, "enemy_id");
    const std::string uid = textOrEmpty(event, "kill_uid");
    auto credit = newKillCredit(*this, !uid.empty() ? "enemy:" + uid : "enemy_db:" + std::to_string(id));
    if (!credit) return;
    countKillForLogin(app->session, *credit);
    float x = playerX, z = playerZ;
    if (auto enemy = world.enemies.find(static_cast<int32_t>(id)); enemy != world.enemies.end()) {
        x = enemy->second.x;
        z = enemy->second.z;
    }
    credit->at = {x, 0.0f, z};
    credit->body = Json{{"action", "kill_enemy"},
                        {"db_id", id},
                        {"kill_uid", uid},
                        {"event_token", textOrEmpty(event, "event_token")},
                        {"kill_sig", textOrEmpty(event, "kill_sig")},
                        {"x", x},
                        {"z", z}};
    sendKillCredit(*this, credit);
}

void ArenaScreen::onPvpKill(const Json& event) {
    const int64_t target = jsonIntOr(event, "target_id");
    if (target <= 0 || target == app->session.userId) return;
    if (!keysWithinBound(event, {"kill_uid", "killed_at", "event_token", "kill_sig", "dust_used"})) return;
    std::string uid = textOrEmpty(event, "kill_uid");
    if (uid.empty()) {
        std::string stamp = textOrEmpty(event, "killed_at");
        if (stamp.empty()) stamp = clockMillis(now());
        uid = "pvpk_fb_" + std::to_string(target) + "_" + stamp;
    }
    auto credit = newKillCredit(*this, "pvp:" + uid);
    if (!credit) return;
    credit->pvp = true;
    countKillForLogin(app->session, *credit);
    credit->at = {playerX, 0.0f, playerZ};

    std::string weapon;
    for (const ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) weapon = w.name;
    Json dust = nullptr;
    std::string dustText = textOrEmpty(event, "dust_used");
    if (dustText.empty() && alloyHitsLeft >= 1) dustText = activeAlloy;
    if (!dustText.empty()) dust = dustText;
    auto numberOrNull = [&](const char* key) -> Json {
        return jsonPresent(event, key) ? Json(jsonDoubleOr(event, key)) : Json(nullptr);
    };
    credit->body = Json{{"action", "pvp_kill"},
                        {"target_user_id", target},
                        {"target_id", target},
                        {"kill_uid", uid},
                        {"event_token", textOrEmpty(event, "event_token")},
                        {"kill_sig", textOrEmpty(event, "kill_sig")},
                        {"weapon_name", weapon},
                        {"damage_done", numberOrNull("damage_done")},
                        {"dust_used", dust},
                        {"item_used", nullptr},
                        {"target_protection", numberOrNull("target_protection")}};
    sendKillCredit(*this, credit);
}

void ArenaScreen::onCrateCredit(const Json& event) {
    if (!jsonHasValue(event, "crate_id") || !keysWithinBound(event, {"event_token", "event_uid"})) return;
    const int32_t id = toInt32(jsonDoubleOr(event, "crate_id"));
    std::array<float, 3> at{playerX, 0.0f, playerZ};
    if (auto crate = world.crates.find(id); crate != world.crates.end()) at = {crate->second.x, 0.0f, crate->second.z};

    Json body{{"action", "crate_destroyed"}, {"db_id", id}};
    if (jsonPresent(event, "event_token")) body["event_token"] = textOrEmpty(event, "event_token");
    if (jsonPresent(event, "event_uid")) body["event_uid"] = textOrEmpty(event, "event_uid");
    const int64_t generation = toInt64(jsonDoubleOr(event, "drop_gen"));
    if (generation > 0) body["crate_drop_gen"] = generation;
    if (auto coin = world.coinDrops.find(id); coin != world.coinDrops.end() && isCoinType(coin->second.type))
        body["drop_type"] = coin->second.type;

    enqueueEventRequest("gameloop.php", body, [this, id, at](const Json& reply, const HttpResponse& response) {
        SessionState& session = app->session;
        // The login's statistics take the crate unless the back end says no; the finish's totals
        // only on a confirmed booking, never on a reply without "success" or a failed call.
        if (!(reply.is_object() && reply.contains("success")) || jsonFlag(reply, "success"))
            countCrateForLogin(session, id);
        if (response.ok() && jsonFlag(reply, "success")) {
            if (countOnce(session, "crate:" + std::to_string(id))) session.sessionCounters.crates += 1;
        }
        const Json& drops = jsonArray(reply, "drops");
        if (!drops.empty()) {
            showItemDrops(drops, at);
            Json rest = reply;
            rest.erase("drops");
            applyKillReward(rest, at);
        } else {
            applyKillReward(reply, at);
        }
    }, 0);
}

void ArenaScreen::onCoinPickupCredit(const Json& event) {
    const int32_t crate = toInt32(jsonDoubleOr(event, "crate_id"));
    if (crate <= 0 || !keysWithinBound(event, {"pickup_seq", "event_token", "event_uid"})) return;
    std::string coin = jsonStringOr(event, "type", "silver");
    if (!isCoinType(coin)) coin = "silver";
    int32_t generation = toInt32(jsonDoubleOr(event, "drop_gen", 1));
    if (generation < 2) generation = 1;
    std::string seq = textOrEmpty(event, "pickup_seq");
    if (seq.empty()) seq = "ps_" + std::to_string(crate) + "_" + coin + "_" + clockMillis(now());
    const SeenId key(seq);
    if (lootKeys.contains(key)) return;
    const std::string token = textOrEmpty(event, "event_token");
    if (lootPendingKeys.contains(key)) {
        if (token.empty()) return;
        lootPendingKeys.erase(key);
    }
    fetchCoinLoot(crate, coin, token, textOrEmpty(event, "event_uid"), seq, playerX, 0.0f, playerZ, 0, generation);
}
