// Replies of the alloy, vendor and pig reward actions, the batched post of alloy hits, and the
// per-frame skill timers with the watchdog of the skill request.
#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/session/reply_fields.h"
#include "ui/localization.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Dust stock counts ("tin", "poison", "fire") of a reply; a missing count stays as it is.
void applyDustStock(ArenaScreen& s, const Json& reply) {
    const Json& stock = jsonObject(reply, "dust_inventory");
    if (jsonPresent(stock, "tin")) s.dustTin = toInt32(jsonDoubleOr(stock, "tin"));
    if (jsonPresent(stock, "poison")) s.dustPoison = toInt32(jsonDoubleOr(stock, "poison"));
    if (jsonPresent(stock, "fire")) s.dustFire = toInt32(jsonDoubleOr(stock, "fire"));
}

// Range and NaN are tested before the cast because converting such a double to int32_t is
// undefined behaviour. Too large a value also gives INT32_MIN, so onAlloyReply turns 5e9 into 1
// hit, not into the maximum.
int32_t hitsOf(double v) { return v >= 2147483648.0 || v < -2147483648.0 || std::isnan(v) ? INT32_MIN : int32_t(v); }

} // namespace

// Handles manual coatings and automatic renewals alike. weaponSlot is the slot the request was
// made for, which need not be the one in hand when the answer arrives.
void ArenaScreen::onAlloyReply(const std::string& alloyType, bool autoRefresh, int32_t weaponSlot, const Json& reply,
                               const HttpResponse&) {
    if (jsonFlag(reply, "success")) {
        int32_t hits = alloyHitsMax;
        const double left = jsonDoubleOr(reply, "alloy_hits_left"), max = jsonDoubleOr(reply, "alloy_hits_max");
        // A positive alloy_hits_left wins over alloy_hits_max, and the result is held within
        // 1..alloyHitsMax. With a local maximum of 40, left 0 and max 50 give 40, while left 0.4
        // truncates to 0 and is raised to 1.
        if (left > 0 || max > 0) hits = std::max(std::min(hitsOf(left > 0 ? left : max), alloyHitsMax), 1);
        alloySlots[weaponSlot] = AlloySlot{alloyType, hits};
        // alloyHitsLeft and activeAlloy mirror the slot in hand, so a reply for another slot must
        // leave them alone.
        if (weaponSlot == activeWeaponSlot) {
            alloyHitsLeft = hits;
            activeAlloy = alloyType;
        }
        if (!autoRefresh) alloyPanelOpen = false;
        applyDustStock(*this, reply);
        syncAlloyHits();
        if (socket.state == 2) socket.send(Json{{"t", "alloy_refresh"}});
        sendWeaponVisual();
        sendState(false, true);
        return;
    }
    // A refused renewal strips the coating from the slot. A refused manual attempt leaves an
    // existing coating as it was.
    if (autoRefresh && dustPermanent) {
        alloySlots.erase(weaponSlot);
        if (weaponSlot == activeWeaponSlot) {
            alloyHitsLeft = 0;
            activeAlloy.clear();
        }
        syncAlloyHits();
    }
    applyDustStock(*this, reply);
    logInfo("Staub konnte nicht aktiviert werden: " + printableForLog(jsonStringOr(reply, "message")));
}

void ArenaScreen::onVendorReply(const std::string& offerId, const Json& reply, const HttpResponse&) {
    if (!jsonFlag(reply, "success")) {
        vendorMessage = jsonStringOr(reply, "message", "Kauf fehlgeschlagen");
        vendorState = opaqueColor(0xff6b6b);
        return;
    }
    vendorMessage = jsonStringOr(reply, "message", "Gekauft.");
    vendorState = opaqueColor(0x9fe89f);
    if (const Json* candy = jsonMember(reply, "halloween_candy"); candy && candy->is_number())
        halloweenCandy = app->session.eventCandy = toInt32(candy->get<double>());
    if (jsonFlag(reply, "halloween_helm")) {
        halloweenHelm = halloweenHelmWorn = true;
        halloweenHelmSent = false;
    }
    const std::string dust = jsonStringOr(reply, "dust_type");
    // The vendor reply names one kind of dust and no stock, so the count goes up by one here. The
    // next alloy reply that carries dust_inventory overwrites it with the server's figure.
    if (dust == "tin") dustTin += 1;
    if (dust == "fire") dustFire += 1;
    if (dust == "poison") dustPoison += 1;
    if (socket.state == 2) socket.send(Json{{"t", "arena_vendor_bought"}, {"offer", offerId}, {"arena", app->session.arenaId}});
}

void ArenaScreen::onPigRewardReply(std::array<float, 3> at, const std::string& text, const std::string& image, int32_t amount,
                                   const Json& reply, const HttpResponse&) {
    const uint32_t color = opaqueColor(0x66ff99);
    if (jsonFlag(reply, "success"))
        addCombatText(at[0], at[1], at[2], text, color, 18, image);
    else
        addCombatText(at[0], at[1], at[2], "+ " + std::to_string(amount) + " " + tr("fight.skill"), color, 18);
}

void ArenaScreen::postAlloyHits() {
    if (pendingAlloyHits.empty()) return;
    Json hits = Json::array();
    for (Json& h : pendingAlloyHits) hits.push_back(std::move(h));
    // Emptied before the post, so hits counted while the request runs start a new batch and none
    // is sent twice.
    pendingAlloyHits.clear();
    // Sent once: a batch that fails is lost on this side.
    postRequest("gameloop.php", Json{{"action", "alloy_hit_batch"}, {"hits", std::move(hits)}}, {});
}

bool ArenaScreen::windowFocused() const {
    if (windowHasFocus) return windowHasFocus();
    GLFWwindow* w = app->window;
    return w && !glfwGetWindowAttrib(w, GLFW_ICONIFIED) && glfwGetWindowAttrib(w, GLFW_FOCUSED);
}

void ArenaScreen::updateSkillTimers(float dt) {
    const double t = now();
    // A deadline of 0 means no request is being watched. Clearing the request id and the lock
    // together lets the player try again after a lost answer.
    if (skillReplyDeadline > 0 && t >= skillReplyDeadline) {
        skillReplyDeadline = 0;
        skillRequestId.clear();
        skillLocked = false;
        addCombatText(playerX, 0, playerZ, tr("fight.noReply"), opaqueColor(0xffaa44), 18);
    }
    // The step comes from the clock between two calls. dt serves only for the first call or when
    // the clock has not advanced, so the fixed 0.1 passed while minimised does not distort the
    // timers.
    double step = skillTimerTick > 0 && t > skillTimerTick ? t - skillTimerTick : dt;
    skillTimerTick = t;
    step = std::max(step, 0.0);
    if (step > 0.1 && step < 0.5 && windowFocused()) step = 0.1; // a hitch, not a pause
    if (skillActive) {
        // The cooldown stands still while a normal skill runs, hence the return. With skillUseAlt
        // set it keeps running below.
        if (step < skillActiveLeft) {
            skillActiveLeft -= step;
            if (!skillUseAlt) return;
        } else {
            // What the skill did not use of the step already counts towards its cooldown: with
            // 0.03 s left and a step of 0.1 s, the new cooldown starts 0.07 s shorter. The
            // skillUseAlt branch keeps the whole step, as the cooldown was running all along.
            const double rest = step - skillActiveLeft;
            skillActiveLeft = 0;
            skillActive = false;
            skillRoll.clear();
            if (skillUseAlt) {
                skillUseAlt = false;
                skillNameAlt.clear();
                skillStartAt = 0;
                skillTimers.pickedDuration = 0;
            } else {
                skillCooldownLeft = skillCooldownSec;
                step = rest;
            }
            sendState(false, true);
        }
    }
    if (skillCooldownLeft > 0 && step > 0) skillCooldownLeft = std::max(skillCooldownLeft - step, 0.0);
}
