// Claims of coins at the web back end: crate coins, gold bomb coins and gold rain drops. Each
// pickup has a key; lootPendingKeys holds the claims in flight, lootKeys the finished ones.
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/session/credits.h"
#include "arena/world/arena_world.h"
#include "arena/session/reply_fields.h"

#include <algorithm>

namespace {

// These are the last attempt numbers, not counts: a bomb claim starting at retry 0 is sent at most
// four times, with retries 0 to 3.
constexpr int kLastCoinAttempt = 4;
constexpr int kLastBombRetry = 3;
constexpr uint32_t kFailureColor = 0xff6688ff;

// A duplicate counts as paid when it carries an amount; a success with amount 0 does not.
bool credits(const Json& reply) {
    return (jsonFlag(reply, "success") || jsonFlag(reply, "duplicate_loot_ignored")) && jsonDoubleOr(reply, "amount") > 0;
}


} // namespace

// One claim runs until it is credited, handed to applyCoinLoot as refused, or out of attempts.
// Only a credited claim enters lootKeys, so a coin that failed can be claimed again later.
void ArenaScreen::fetchCoinLoot(int32_t dbId, const std::string& coinType, const std::string& eventToken,
                                const std::string& eventUid, const std::string& pickupSeq, float x, float y, float z,
                                double attemptNumber, int32_t crateDropGen) {
    const std::array<float, 3> at{x, y, z};
    const int32_t attempt = toInt32(attemptNumber);
    // The seq goes back whole in every claim; the key sets know it by a digest when it is long.
    const std::string seq = !pickupSeq.empty() ? pickupSeq : std::to_string(dbId) + ":" + coinType;
    // Without a pickup seq the key comes from the coin itself, so coin 17 of type gold becomes
    // "17:gold". A retry passes the same arguments and arrives at the same key.
    const SeenId key(seq);
    if (lootKeys.contains(key)) return;
    if (lootPendingKeys.contains(key)) {
        // A call without an event token is dropped while a claim is in flight. One with a token is
        // sent all the same; the earlier request is not cancelled and its reply still runs the
        // handler.
        if (eventToken.empty()) return;
        lootPendingKeys.erase(key);
    }
    lootPendingKeys.insert(key);
    Json body{{"action", "loot_crate"}, {"db_id", dbId}, {"pickup_coin_type", coinType}, {"pickup_seq", seq}};
    if (crateDropGen > 0) body["crate_drop_gen"] = crateDropGen;
    if (!eventToken.empty()) body["event_token"] = eventToken;
    if (!eventUid.empty()) body["event_uid"] = eventUid;

    const bool queued = enqueueEventRequest("gameloop.php", body, [=, this](const Json& reply, const HttpResponse&) {
        // The key is released first: a retry without an event token would otherwise be turned away
        // as still pending.
        lootPendingKeys.erase(key);
        const std::string type = jsonStringOr(reply, "type");
        const bool dup = jsonFlag(reply, "duplicate_loot_ignored");
        auto retryLater = [&](double delay) {
            fetchCoinLootLater(dbId, coinType, eventToken, eventUid, pickupSeq, at, attempt + 1, delay, crateDropGen);
        };
        // A duplicate naming another coin type does not end the claim for the type asked for.
        if (dup && isCoinType(type) && type != coinType && attempt < kLastCoinAttempt) {
            // The wait grows with each attempt: 0.65 s after attempt 1, 0.95 s after attempt 2.
            retryLater(0.35 + 0.3 * attempt);
            return;
        }
        if (credits(reply)) {
            lootKeys.insert(key);
            world.coinDrops.erase(dbId);
            applyCoinLoot(reply, coinType, at);
            return;
        }
        // A duplicate without an amount may still be paid on a later try, so it is asked again up
        // to attempt 4. Then the player sees the reason as combat text.
        if (dup) {
            if (attempt >= kLastCoinAttempt)
                addCombatText(at[0], at[1], at[2], creditFailureText(jsonStringOr(reply, "message")), kFailureColor, 18);
            else
                retryLater(0.35 + 0.3 * attempt);
            return;
        }
        const std::string message = jsonStringOr(reply, "message");
        // These two refusals are retried with slightly longer waits, 0.75 s after attempt 1. On
        // the last attempt applyCoinLoot gets the refusal, as it does at once for other messages.
        if (message == "loot_token_required" || message == "loot_already_claimed") {
            if (attempt >= kLastCoinAttempt)
                applyCoinLoot(reply, coinType, at);
            else
                retryLater(0.4 + 0.35 * attempt);
            return;
        }
        applyCoinLoot(reply, coinType, at);
    }, 0);
    if (!queued) lootPendingKeys.erase(key); // not claimed: a later pickup of it may claim it
}

void ArenaScreen::fetchCoinLootLater(int32_t dbId, const std::string& coinType, const std::string& eventToken,
                                     const std::string& eventUid, const std::string& pickupSeq, std::array<float, 3> at,
                                     int32_t attempt, double delay, int32_t crateDropGen) {
    // The call keeps copies of its arguments, since the references belong to a reply handler that
    // is gone by then. During the wait the key is not pending, so another pickup can claim the
    // coin first.
    deferredCalls.push_back({now() + delay, [=, this] {
                                 fetchCoinLoot(dbId, coinType, eventToken, eventUid, pickupSeq, at[0], at[1], at[2], attempt,
                                               crateDropGen);
                             }});
}

// The key and the coin go together: with the coin gone but the key open, a repeated event could
// claim it again.
void ArenaScreen::removeGoldBombLoot(const SeenId& key, const std::string& bombId, int32_t index) {
    lootKeys.insert(key);
    std::erase_if(world.goldBombCoins, [&](const GoldBombCoin& c) { return c.bombId == bombId && c.index == index; });
}

void ArenaScreen::fetchGoldBombLoot(const std::string& bombId, int32_t index, float x, float y, float z, double retryNumber) {
    const std::array<float, 3> at{x, y, z};
    const int32_t retry = toInt32(retryNumber);
    // The prefix keeps bomb coins apart from rain drops in the shared key sets: coin 2 of bomb b7
    // is "gb:b7:2". The request names only the bomb; the index serves this side alone.
    const SeenId key("gb:" + bombId + ":" + std::to_string(index));
    if (lootKeys.contains(key)) return;
    // Only a first call gives way to a claim in flight; a retry continues even if another pickup
    // claimed the key during its wait.
    if (retry == 0 && lootPendingKeys.contains(key)) return;
    lootPendingKeys.insert(key);
    const bool queued = enqueueEventRequest("gameloop.php", Json{{"action", "loot_gold_bomb"}, {"bomb_id", bombId}},
                [=, this](const Json& reply, const HttpResponse&) {
                    lootPendingKeys.erase(key);
                    if (credits(reply)) {
                        removeGoldBombLoot(key, bombId, index);
                        applyCoinLoot(reply, "gold", at);
                        return;
                    }
                    if (jsonStringOr(reply, "message") != "gold_bomb_empty_or_unknown") {
                        // Back on the floor: the walk-over pickup may claim it again.
                        for (GoldBombCoin& c : world.goldBombCoins)
                            if (c.bombId == bombId && c.index == index) {
                                c.pickupSent = false;
                                c.pickupSentAt = 0;
                            }
                        return;
                    }
                    // An empty or unknown bomb is asked again after 0.3, 0.5 and 0.7 s. After the
                    // fourth such answer the coin is removed without gain.
                    if (retry >= kLastBombRetry) {
                        removeGoldBombLoot(key, bombId, index);
                        return;
                    }
                    deferredCalls.push_back(
                        {now() + 0.3 + 0.2 * retry, [=, this] { fetchGoldBombLoot(bombId, index, at[0], at[1], at[2], retry + 1); }});
                }, 0);
    if (!queued) {
        // Back on the floor, as after a failed claim.
        lootPendingKeys.erase(key);
        for (GoldBombCoin& c : world.goldBombCoins)
            if (c.bombId == bombId && c.index == index) {
                c.pickupSent = false;
                c.pickupSentAt = 0;
            }
    }
}

// A drop is claimed once, whatever comes back: a call that broke on the way finishes it without
// gain as well.
static bool postGoldRainClaim(ArenaScreen& screen, const std::string& dropId, const SeenId& key, std::array<float, 3> at) {
    // The handler copies the drop id, key and position because it runs after the caller has
    // returned; the screen is held by reference and must outlive the request.
    return screen.enqueueEventRequest("gameloop.php", Json{{"action", "loot_gold_rain_drop"}, {"drop_id", dropId}},
                                      [&screen, dropId, key, at](const Json& reply, const HttpResponse&) {
                                          screen.lootPendingKeys.erase(key);
                                          screen.lootKeys.insert(key);
                                          screen.removeGoldRainDrop(dropId);
                                          if (credits(reply)) screen.applyCoinLoot(reply, "gold", at);
                                      },
                                      0);
}

void ArenaScreen::fetchGoldRainLoot(const std::string& dropId, float x, float y, float z) {
    const std::array<float, 3> at{x, y, z};
    if (dropId.empty()) return;
    const SeenId key("gr:" + dropId);
    if (lootKeys.contains(key) || lootPendingKeys.contains(key)) return;
    lootPendingKeys.insert(key);
    // The arena server is told before the web claim is queued, and also when the queue then
    // refuses it. In that case the key is released and the drop stays, so a later call can claim
    // it.
    if (socket.state == 2) socket.send(Json{{"t", "gold_rain_pickup"}, {"arena", app->session.arenaId}, {"drop_id", dropId}});
    if (!postGoldRainClaim(*this, dropId, key, at)) lootPendingKeys.erase(key);
}
