#pragma once
// Rules of the special abilities: which ability a name means, its icons and spawn models, the
// checks before an activation is asked for, the confirmation reply, the "Ewige Macht" roll and
// the progress ring. The screen keeps the state and does the sending.
#include "app/json_read.h"

#include <cstdint>
#include <random>
#include <string>

// Lower-cases ASCII letters only (UTF-8 umlauts stay as they are) and looks for word; an empty
// word always matches.
bool skillNameHas(const std::string& name, const std::string& word);

// The name the ability tests look at: the rolled ability, else the pickup, else the own one;
// empty when nothing is active.
std::string activeSkillName(bool active, double activeLeft, const std::string& roll, const std::string& pickupName,
                            const std::string& skillName);

// Icon of an ability named by the server; empty when the name is none of the four.
std::string abilityIconForSkill(const std::string& name);

// Lower-cased ASCII, and ä ö ü ß written out (ae, oe, ue, ss); capital umlauts stay.
std::string foldSkillName(const std::string& name);
// Icon of a skill spawn; the strength icon when nothing else fits.
std::string skillIconFor(const std::string& name);
// Model of a skill spawn; false when it has none (the icon is drawn instead).
bool skillModelFor(const std::string& name, std::string& model, float& scale);

// The own ability a character carries when the reply names none.
std::string skillNameForCharacter(const std::string& characterName);

// One of "Akute Stärke", "Mutige Abwehr", "Intuitive Agilität", equally likely.
std::string rollEwigeMacht(std::mt19937& rng);

// Why an ability key press sends nothing, in the order the checks run.
enum class SkillTry {
    Send,         // ask the arena server
    Ignore,       // down, a request pending, or the own ability already running
    NeedStatus,   // the arena-entry status is not set yet: set it and activate afterwards
    NoSkill,      // "fight.skillReady": no ability, or no uses left
    Cooldown,     // "fight.skillCd" + seconds
    NoServer,     // "fight.noServer"
};
struct SkillTryInput {
    bool down = false;
    bool requestPending = false;
    bool statusSet = false;
    bool haveSkill = false;
    bool ownActive = false; // active and not a pickup
    double cooldownLeft = 0;
    int32_t usesLeft = 0;
    bool socketOpen = false;
};
SkillTry checkSkillTry(const SkillTryInput& in);

// The web back end's confirmation counts as success unless `success` is missing, false or 0;
// lenient is set when it was text or null (taken as success, worth a warning).
bool skillConfirmSucceeded(const Json& reply, bool& lenient);
// Uses after a confirmation: `arena_uses_remaining` when a number, else the default; 0..3.
int32_t skillConfirmUses(const Json& reply, int32_t defaultUses);
// Cooldown after a confirmation: `skill_cooldown`, else `skill_cooldown_remaining`, else the
// current one; a positive value is held to 1..3600.
double skillConfirmCooldown(const Json& reply, double current);

struct SkillClock {
    bool active = false;
    bool pickupActive = false;
    double pickupDuration = 0;
    double activeLeft = 0;
    double duration = 21;
    double cooldownLeft = 0;
    double cooldown = 60;
};
// The HUD orb's ring, 0..1: what is left of an active ability, else how far the cooldown is.
float skillProgress(const SkillClock& c);
