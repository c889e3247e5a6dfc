// The special ability on the arena screen: the key press, the web back end's confirmation, the
// start of an own activation with the "Ewige Macht" roll, pickups, the refill notice and what the
// HUD orb shows. The arena server's first answer is handled with the other arena messages.
#include "arena/play/combat_text.h"
#include "arena/play/skill_rules.h"
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/server_text.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

// Copies the screen's state into a SkillTryInput and lets checkSkillTry decide. Each refusal
// returns from the switch, so the code below it runs only for Send.
void ArenaScreen::trySkill() {
    auto notice = [&](const std::string& text) { addCombatText(playerX, 0, playerZ, text, kNoticeTextColour, 18); };
    SkillTryInput in;
    in.down = world.serverMaxHp > 0 && world.serverHp <= 0;
    in.requestPending = skillLocked;
    in.statusSet = entryMarked;
    in.haveSkill = !skillName.empty();
    // A picked-up ability does not count as the own one, so the own ability can be started while a
    // pickup runs.
    in.ownActive = skillActive && !skillUseAlt;
    in.cooldownLeft = skillCooldownLeft;
    in.usesLeft = skillUsesRemaining;
    in.socketOpen = socket.state == 2;
    switch (checkSkillTry(in)) {
    case SkillTry::Ignore:
        return;
    case SkillTry::NeedStatus:
        // Leaves a note that the activation is still wanted once the entry status is set.
        // markEntered is skipped while an entry request is already under way.
        skillAfterEntry = true;
        if (!entryMarkPending) markEntered();
        notice(tr("fight.status"));
        return;
    case SkillTry::NoSkill:
        notice(tr("fight.skillReady"));
        return;
    case SkillTry::Cooldown:
        // Rounded up, so a cooldown that still blocks never reads 0: 0.2 shows as 1.
        notice(tr("fight.skillCd") + std::to_string(static_cast<int64_t>(std::ceil(skillCooldownLeft))) + tr("fight.sec"));
        return;
    case SkillTry::NoServer:
        notice(tr("fight.noServer"));
        return;
    case SkillTry::Send:
        break;
    }
    const double t = now();
    // While this is set, checkSkillTry answers Ignore, so a second key press cannot send a second
    // request. onSkillUseReply clears it.
    skillLocked = true;
    // The clock in thousandths, cut to an integer: t = 12.3456 gives "skill_12345".
    skillRequestId = "skill_" + std::to_string(static_cast<int64_t>(t * 1000));
    skillReplyDeadline = t + 1.8;
    socket.send(Json{{"t", "skill_try_use"}, {"request_id", skillRequestId}, {"skill_name", skillName}});
}

// Ends the pending request on every path. A success starts the ability locally and then reports it
// to the arena server; a failure sends a rollback with the same request id and shows either the
// remaining cooldown or a message.
void ArenaScreen::onSkillUseReply(const Json& reply, const HttpResponse&, int uses, const std::string& requestId) {
    skillLocked = false;
    bool lenient = false;
    const bool success = skillConfirmSucceeded(reply, lenient);
    const bool open = socket.state == 2;
    if (success) {
        // Must run before the message is built, because it sets the skillUsesRemaining and
        // skillRoll that the message carries. It also runs with the socket closed; only the report
        // is then left out.
        applySkillRoll(skillConfirmUses(reply, uses), skillConfirmCooldown(reply, skillCooldownSec));
        if (open) {
            Json used{{"t", "skill_used"},
                      {"skill_name", skillName},
                      {"reserved", true},
                      {"request_id", requestId},
                      {"arena_uses_remaining", std::clamp(skillUsesRemaining, 0, 3)}};
            if (!skillRoll.empty()) used["skill_roll"] = skillRoll;
            socket.send(used);
        }
        return;
    }
    if (open) socket.send(Json{{"t", "skill_use_rollback"}, {"request_id", requestId}});
    const Json* left = jsonMember(reply, "skill_cooldown_remaining");
    // Only a positive number is taken as a running cooldown and replaces the local one. Zero, a
    // negative number or text falls through to the message below.
    if (left && left->is_number() && left->get<double>() > 0) {
        skillActive = false;
        skillActiveLeft = 0;
        skillCooldownLeft = jsonDoubleOr(reply, "skill_cooldown_remaining");
        addCombatText(playerX, 0, playerZ,
                      tr("fight.skillCd") + std::to_string(static_cast<int64_t>(std::ceil(skillCooldownLeft))) + tr("fight.sec"), kNoticeTextColour, 18);
        return;
    }
    const Json* message = jsonMember(reply, "message");
    const std::string text =
        message && message->is_string() ? drawableText(message->get_ref<const std::string&>()) : std::string(tr("fight.skillGone"));
    addCombatText(playerX, 0, playerZ, text, kNoticeTextColour, 18);
}

// Starts the own ability and drops what a pickup left behind, so that skillProgress and
// skillIconPath go by the own name and duration again.
void ArenaScreen::applySkillRoll(int uses, double cooldown) {
    skillUseAlt = false;
    skillNameAlt.clear();
    skillTimers.pickedDuration = 0;
    // The count and its floor start from the same value, held to 0..3.
    skillUsesRemaining = skillUsesFloor = std::clamp(uses, 0, 3);
    skillUsesChanged = true;
    skillActive = true;
    skillActiveLeft = skillDurationSec;
    // No cooldown runs while the ability is active. The confirmed length is only stored in
    // skillCooldownSec, and a value of 0 or less keeps the previous length.
    skillCooldownLeft = 0;
    if (cooldown > 0) skillCooldownSec = cooldown;
    // Cleared first, so an ability that does not roll cannot inherit the last result, which would
    // win in skillIconPath.
    skillRoll.clear();
    if (skillNameHas(skillName, "ewige")) skillRoll = rollEwigeMacht(skillRollRng);
    // The name goes back to the servers whole; only what the frame draws is cut.
    const std::string shown = drawableText(skillName);
    addCombatText(playerX, 0, playerZ, skillRoll.empty() ? shown : shown + ": " + skillRoll, 0xff70e0ff, 18);
    sendState(false, true);
}

// Starts a picked-up ability over whatever is active. The own uses and cooldown are left alone.
void ArenaScreen::pickUpSkill(const std::string& name, double duration, const std::string& roll) {
    const std::string display = name.empty() ? std::string(tr("fight.skill")) : name;
    skillNameAlt = display;
    skillActive = true;
    skillUseAlt = true;
    // Lengths under 1 are passed over: a duration of 0.5 with skillDurationSec at 30 gives 30, and
    // with skillDurationSec at 0 it gives 21.
    const double length = duration >= 1 ? duration : skillDurationSec >= 1 ? skillDurationSec : 21;
    skillTimers.pickedDuration = length;
    skillActiveLeft = length;
    // A roll handed in is used as it stands; the client rolls only when there is none.
    if (roll.empty()) {
        skillRoll.clear();
        if (skillNameHas(display, "ewige")) skillRoll = rollEwigeMacht(skillRollRng);
    } else {
        skillRoll = roll;
    }
    addCombatText(playerX, 0, playerZ,
                  display + tr("fight.pickupPre") + std::to_string(static_cast<int64_t>(std::ceil(length))) + tr("fight.pickupPost"),
                  0xff88ff00, 18);
    sendState(false, true);
}

// Reports the current count without changing it, so the new count must be set before the call.
// With the socket not open, nothing is sent or kept for later.
void ArenaScreen::applyPigRefill() {
    // Also before "join": the entry reply may land between the opening and the join, and the
    // notice would not come again.
    if (socket.state == 2) socket.send(Json{{"t", "arena_skill_pig_refill"}, {"uses_remaining", std::clamp(skillUsesRemaining, 0, 3)}});
}

float ArenaScreen::skillProgress() const {
    // The leading :: is needed because the member of the same name hides the free function. The
    // values fill SkillClock by position, so their order must follow its fields; two swapped
    // doubles would still compile.
    return ::skillProgress(SkillClock{skillActive, skillUseAlt, skillTimers.pickedDuration, skillActiveLeft, skillDurationSec,
                                      skillCooldownLeft, skillCooldownSec});
}

std::string ArenaScreen::skillIconPath() const {
    // While active, a roll decides the icon, so "Ewige Macht" shows the ability it turned into.
    if (skillActive && !skillRoll.empty()) {
        const std::string icon = abilityIconForSkill(skillRoll);
        if (!icon.empty()) return icon;
    }
    const std::string icon = abilityIconForSkill(!skillNameAlt.empty() && skillUseAlt ? skillNameAlt : skillName);
    if (!icon.empty()) return icon;
    // Reached when the name is none of the four known abilities.
    if (!skillIcon.empty()) return skillIcon;
    return "assets/images/icons/strength_ability.png";
}
