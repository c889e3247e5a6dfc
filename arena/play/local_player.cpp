// The local gladiator's frame: keyboard, mouse and pad become actions of other parts (attack,
// weapon and belt slots, skill, windows); tank steering with keys or stick, or click-to-move;
// the bounds and obstacles; hole requests; state messages; then the pickups.
//
// The play code reads some screen members under their older names: spawnPlaced (the gladiator
// is placed), playerMoving (it moved last frame), attacking / attackEndAt (the attack clip runs),
// attackHitPending / attackHitAt (a strike is due), beltMode, keyDown / slotKeyDown
// (press latches), keyCapture (a key binding is being captured), sidePanelToggle (side panel
// hidden), moveState (the confusion walk), fireBombArmed (the fire bomb is aimed), aimPointX/Z
// (its target), standingOnHole (hole travel requested), switchInProgress (a switch runs).
#include "app/gamepad.h"
#include "app/gamepad_bindings.h"
#include "app/app_context.h"
#include "arena/play/holes.h"
#include "arena/session/arena_screen.h"
#include "gfx/model.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

using gamepad::kArenas, gamepad::kAttack, gamepad::kBar, gamepad::kCancel, gamepad::kChat, gamepad::kItemHold, gamepad::kNext,
    gamepad::kPrev, gamepad::kSettings, gamepad::kSkill, gamepad::kVendor;

constexpr float kWalkSpeed = 8.7f;
constexpr float kTurnSpeed = 3.0f;
// Slowed walking is 8.7 * 0.08, about 0.7 units per second.
constexpr float kSlowedFactor = 0.08f;
constexpr float kStickDeadZone = 0.2f;
// A click walk ends this far from its target, and its last step is cut to match, so the gladiator
// does not swing back and forth over the point.
constexpr float kClickArrive = 0.12f;
// Longest single move tested against obstacles: below the thinnest wall (a capsule of radius
// 0.22), so a slow frame (up to 0.1 s, 0.87 units of walking) cannot step through one.
constexpr float kMaxSubStep = 0.2f;

bool uiKeyDown(int key) { return ImGui::IsKeyDown(key); }
// The false turns key repeat off, so a held key reports one press.
bool keyPressed(int key) { return ImGui::IsKeyPressed(key, false); }

} // namespace

// Turns the polled key state into a press by comparing it with the state stored at the last call.
// The latch is updated by the call itself, so a second call for the same key in one frame returns
// false. The range check keeps the key a valid index into keyDown.
bool ArenaScreen::boundKeyPressed(int key) {
    if (key < 1 || key > 511) return false;
    // Only real key codes reach the window: other codes would raise GLFW errors.
    const bool down = key >= GLFW_KEY_SPACE && key <= GLFW_KEY_LAST && glfwKeyDown && glfwKeyDown(key);
    const bool pressed = down && !keyDown[size_t(key)];
    keyDown[size_t(key)] = down;
    return pressed;
}

// Works like boundKeyPressed, but the latch is a small number of its own: 0 to 9 for the digits
// and 10 for minus. Two keys must not share a latch, or one would overwrite the state of the
// other.
bool ArenaScreen::slotKeyPressed(int key, int latch) {
    if (latch < 0 || latch > 10) return false;
    const bool down = key >= GLFW_KEY_SPACE && key <= GLFW_KEY_LAST && glfwKeyDown && glfwKeyDown(key);
    const bool pressed = down && !slotKeyDown[size_t(latch)];
    slotKeyDown[size_t(latch)] = down;
    return pressed;
}

// True when the button serves a slot in the given mode. The item-hold button is refused even if it
// is also bound to a slot, because holding it is what selects the mode.
bool ArenaScreen::padSlotButtonUsable(int button, bool itemMode) const {
    if (button < 0 || button == gamepad::actionButton(kItemHold)) return false;
    const int slots = itemMode ? gamepad::kItemSlots : gamepad::kWeaponSlots;
    for (int n = 1; n <= slots; ++n)
        if ((itemMode ? gamepad::itemSlotButton(n) : gamepad::weaponSlotButton(n)) == button) return true;
    return false;
}

// Tells whether a slot binding currently owns the action's button, in which case the general
// action must stay quiet. The answer changes with item-hold: a button bound to both the skill and
// an item slot, but to no weapon slot, fires the skill while item-hold is up and the belt item
// while it is down.
bool ArenaScreen::padActionShadowed(int action) const {
    const int button = gamepad::actionButton(action);
    if (button < 0) return false;
    if (button == gamepad::actionButton(kItemHold)) return true;
    if (gamepad::actionHeld(kItemHold)) {
        for (int n = 1; n <= gamepad::kItemSlots; ++n)
            if (gamepad::itemSlotButton(n) == button) return true;
    } else {
        for (int n = 1; n <= gamepad::kWeaponSlots; ++n)
            if (gamepad::weaponSlotButton(n) == button) return true;
    }
    return false;
}

// Casts a ray through a screen point and cuts it with the floor plane y = 0. The outputs are
// written only on success, so callers can keep their own defaults on false.
bool ArenaScreen::pickFloorPoint(float px, float py, float& x, float& y, float& z) const {
    const float left = viewRectMin.first, top = viewRectMin.second, right = viewRectMax.first, bottom = viewRectMax.second;
    const float w = right - left, h = bottom - top;
    // Written as !(w > 0) so that a NaN size is refused as well as an empty view.
    if (!(w > 0) || !(h > 0) || px < left || px > right || py < top || py > bottom) return false;
    // Screen y grows downwards and clip space y upwards, hence the reversed sign for ndcY.
    const float ndcX = 2.0f * (px - left) / w - 1.0f, ndcY = 1.0f - 2.0f * (py - top) / h;
    const glm::mat4 m = glm::inverse(glm::make_mat4(projMatrix.data()) * glm::make_mat4(viewMatrix.data()));
    glm::vec4 nearP = m * glm::vec4(ndcX, ndcY, -1.0f, 1.0f), farP = m * glm::vec4(ndcX, ndcY, 1.0f, 1.0f);
    // The inverse projection leaves a w other than 1; dividing by it gives real world positions.
    nearP /= nearP.w;
    farP /= farP.w;
    // A ray parallel to the floor has no crossing, and the division below would blow up.
    if (std::fabs(farP.y - nearP.y) < 0.000001f) return false;
    // The share of the way from near to far at which y reaches 0: with near at y = 10 and far at y
    // = -90, t is -10 / -100 = 0.1.
    const float t = -nearP.y / (farP.y - nearP.y);
    const glm::vec4 p = nearP + t * (farP - nearP);
    x = p.x;
    y = 0.0f;
    z = p.z;
    return true;
}

// Aims at the floor under the mouse, or straight ahead when the mouse is over a window or off the
// view. With a range of 10, a point 25 units away is pulled in to 10 along the same line, while
// one 4 units away is taken as it is.
void ArenaScreen::computeAimPoint(float& aimX, float& aimZ, float& dirX, float& dirZ, float& distance) const {
    const float range = std::clamp(throwRanges[0], 1.0f, 100.0f);
    float tx = playerX + std::sin(playerYaw) * range, tz = playerZ + std::cos(playerYaw) * range;
    float fx = 0, fy = 0, fz = 0;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (!ImGui::GetIO().WantCaptureMouse && pickFloorPoint(mouse.x, mouse.y, fx, fy, fz)) tx = fx, tz = fz;
    const float dx = tx - playerX, dz = tz - playerZ, len = std::hypot(dx, dz);
    // A point this close to the gladiator gives no steady direction, so the facing and the full
    // range are used instead.
    if (len < 0.4f) {
        dirX = std::sin(playerYaw);
        dirZ = std::cos(playerYaw);
        distance = range;
    } else {
        dirX = dx / len;
        dirZ = dz / len;
        distance = std::min(range, len);
    }
    aimX = playerX + dirX * distance;
    aimZ = playerZ + dirZ * distance;
}

// Both name fragments must match the running skill, otherwise the factor is 1. The clamp keeps a
// multiplier of 0 from freezing the gladiator, who still walks at a tenth of the speed.
float ArenaScreen::moveSpeedFactor() const {
    if (skillActive && activeSkillHas("intuitive") && activeSkillHas("agilit"))
        return float(std::clamp(skillVersusSpeedMult, 0.1, 10.0));
    return 1.0f;
}

// Tests a spot for the local gladiator. The answer depends on playerX/playerZ as well as on the
// spot, because the distance to others is compared with the present one, so the position must be
// updated between the sub-steps of a walk.
bool ArenaScreen::positionBlocked(float x, float z) {
    if (x < mapMinX || x > mapMaxX || z < mapMinZ || z > mapMaxZ) return true;
    if (obstacleAt(x, z)) return true;
    // Only closing in is refused, so a gladiator pressed against someone can always step away.
    for (const auto& [id, e] : world.enemies) {
        if (e.dead || e.streamedOut || e.hp < 1) continue;
        const float d = std::hypot(e.drawX - x, e.drawZ - z);
        // Standing 1.2 units from an enemy, a step to 1.3 is allowed and one to 1.1 is refused.
        if (d < 1.5f && d < std::hypot(e.drawX - playerX, e.drawZ - playerZ)) return true;
    }
    for (const auto& [id, p] : world.players) {
        // A maxHp of 0 means no health is known yet; such a player still blocks the way.
        if (id == app->session.userId || (p.maxHp > 0 && p.hp <= 0)) continue;
        const float d = std::hypot(p.drawX - x, p.drawZ - z);
        if (d < 1.0f && d < std::hypot(p.drawX - playerX, p.drawZ - playerZ)) return true;
    }
    return false;
}

// One frame of the local gladiator. The order matters: a due strike lands first, then input starts
// actions, then the position changes, and the state message goes out last so that it reports the
// final position. Until the gladiator is placed nothing runs, not even the key latches.
void ArenaScreen::updateLocalPlayer(float dt) {
    if (!spawnPlaced) return;
    // The position at the start of the frame, compared near the end to find a click walk that got
    // nowhere.
    const float x0 = playerX, z0 = playerZ;
    ImGuiIO& io = ImGui::GetIO();
    SessionState& session = app->session;
    const int64_t ownId = session.userId;

    const bool textInput = io.WantTextInput;
    // Typing counts as a block here too. Pad actions and sticks obey this flag, while most keys
    // below check textInput alone, so the keyboard still works with a window open.
    const bool windowsBlock = anyWindowOpen() || textInput;

    // Escape that ends a key or button capture leaves the settings window open.
    const bool escapeCloses =
        windowsBlock && ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false) && keyCapture == 0 && !gamepad::isCapturing();
    // Comes after the Escape test, which has to see keyCapture as it was before this call could
    // end the capture.
    if (settingsOpen) captureKeyBinding();

    // Both bound-key latches advance every frame.
    const bool minimapKey = boundKeyPressed(app->config.key_minimap);
    const bool arenaListKey = boundKeyPressed(app->config.key_arena_list);
    const double t0 = now();
    // The latches above have already advanced, so a key that went down while typing does not fire
    // when the typing ends with the key still held.
    if (!textInput && !settingsOpen && keyCapture == 0) {
        if (minimapKey) sidePanelToggle = !sidePanelToggle;
        if (arenaListKey) {
            arenaListOpen = !arenaListOpen;
            if (arenaListOpen) {
                loadArenaList();
                overlayTimes = t0 + 15.0;
            }
        }
    }

    gamepad::setCursorMode(windowsBlock);

    const double t = now();
    // Depends on the clock and not on input, so a strike already begun still lands while a window
    // is open.
    if (attackHitPending && t >= attackHitAt) performAttack();

    if (attacking) {
        // Stands in for the clip's length until the model is loaded and reports one.
        float length = 0.6f;
        if (!animAttack.empty()) {
            auto clip = gfx::Model::get(assetPath(animAttack));
            if (clip->ready() && clip->duration() > 0) length = clip->duration();
        }
        // Whichever comes first ends the strike. The 0.02 s margin keeps a clip that stops just
        // short of its end from holding the gladiator in the attack.
        if (attackClipFinished || localAnimState.time >= length - 0.02f || t >= attackEndAt) {
            attacking = false;
            localAnimState.speed = 1.0f;
            // Left set for the state message at the end of this method, which reports the end of
            // the strike and clears it.
            attackClipFinished = true;
        }
    }

    // With serverMaxHp at 0 the health is not known yet, so the gladiator does not count as dead.
    const bool dead = world.serverMaxHp > 0 && world.serverHp <= 0;
    // Takes the time as an argument because the hold is asked about again further down with a
    // fresh clock reading.
    auto heldAt = [&](double at) {
        for (const TimedEffect& e : timedEffects)
            if (e.playerId == ownId && e.expiresAt > at) return true;
        return false;
    };
    const bool held = heldAt(t);
    bool slowed = false, confused = false;
    for (const StatusEffect& e : statusEffects) {
        if (e.playerId != ownId || e.expiresAt <= t) continue;
        if (e.kind == 1) slowed = true;
        if (e.kind == 4) confused = true;
    }
    const bool stateBlock = leaveSummaryOpen || switchInProgress;
    // A hold drops the walk target, so the gladiator does not set off by himself when it ends.
    if (held) clickMoveActive = false;

    if (!textInput && !dead) {
        // Pad slot buttons: with "itemhold" held they address belt items.
        const bool itemHold = !windowsBlock && gamepad::actionHeld(kItemHold);
        if (!windowsBlock) {
            if (!itemHold) {
                for (int n = 1; n <= gamepad::kWeaponSlots; ++n) {
                    const int b = gamepad::weaponSlotButton(n);
                    if (padSlotButtonUsable(b, false) && gamepad::buttonPressed(b)) switchWeapon(n);
                }
            } else {
                for (int n = 1; n <= gamepad::kItemSlots; ++n) {
                    const int b = gamepad::itemSlotButton(n);
                    if (padSlotButtonUsable(b, true) && gamepad::buttonPressed(b)) useBeltItem(n);
                }
            }
        }

        // Attack trigger.
        const bool ctrlHeld = uiKeyDown(GLFW_KEY_LEFT_CONTROL) || uiKeyDown(GLFW_KEY_RIGHT_CONTROL) || io.KeyCtrl;
        const bool rmbHeld = ImGui::IsMouseDown(ImGuiMouseButton_Right);
        const bool ctrlPressed = keyPressed(GLFW_KEY_LEFT_CONTROL) || keyPressed(GLFW_KEY_RIGHT_CONTROL);
        const bool rightClick = rmbHeld && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse;
        const bool padHeld = !windowsBlock && gamepad::actionHeld(kAttack);
        const bool padPressed = !windowsBlock && gamepad::actionPressed(kAttack);
        // With item-hold down, the attack button may stand for a belt slot; its press then uses
        // the item and must not strike as well.
        const bool attackIsSlot = itemHold && padSlotButtonUsable(gamepad::actionButton(kAttack), true);
        const bool trigger = ctrlPressed || rightClick || (padPressed && !attackIsSlot);
        // The latch is set by a fresh press and falls once no attack input is held any more.
        if (trigger) attackInputLatch = true;
        if (attackInputLatch && !ctrlHeld && !rmbHeld && (!padHeld || attackIsSlot)) attackInputLatch = false;
        if (!attacking && !stateBlock && !held && !isTransformed()) {
            const bool holding = (ctrlHeld || rmbHeld || attackInputLatch || (padHeld && !attackIsSlot)) && !clickMoveActive;
            // A spear needs a new press for each throw, while other weapons repeat as long as the
            // input is held. During a click walk holding does not strike, but a fresh press still
            // does.
            if (hasSpearEquipped() ? trigger : (trigger || holding)) triggerAttack();
        }

        // Keyboard hotkeys: digits and the minus key through the window with their latches.
        if (slotKeyPressed(GLFW_KEY_0, 0) || keyPressed(GLFW_KEY_KP_0)) {
            alloyPanelOpen = !alloyPanelOpen;
            if (alloyPanelOpen) fetchHud();
        }
        for (int n = 1; n <= 9; ++n)
            if (slotKeyPressed(GLFW_KEY_0 + n, n) || keyPressed(GLFW_KEY_KP_0 + n)) {
                if (beltMode) useBeltItem(n);
                else switchWeapon(n);
            }
        // F1 to F5 reach belt items 6 to 10 whether or not beltMode is on.
        for (int n = 0; n < 5; ++n)
            if (keyPressed(GLFW_KEY_F1 + n)) useBeltItem(6 + n);
        const bool minus = slotKeyPressed(GLFW_KEY_MINUS, 10) || keyPressed(GLFW_KEY_KP_SUBTRACT);
        if (minus && beltMode) useBeltItem(10);
        if (keyPressed(GLFW_KEY_SPACE)) trySkill();
        auto toggleBelt = [&] {
            beltMode = !beltMode;
            session.arenaToggle = beltMode;
        };
        if (keyPressed(GLFW_KEY_LEFT_SHIFT) || keyPressed(GLFW_KEY_RIGHT_SHIFT)) toggleBelt();
        // Ctrl is an attack key, so C pressed during an attack leaves the chat as it is.
        if (keyPressed(GLFW_KEY_C) && !ctrlHeld) chatVisible = !chatVisible;
        auto toggleVendor = [&] {
            vendorOpen = !vendorOpen;
            vendorMessage.clear();
        };
        if (keyPressed(GLFW_KEY_H)) toggleVendor();

        // Pad actions.
        if (!windowsBlock) {
            auto padAction = [&](int action) { return !padActionShadowed(action) && gamepad::actionPressed(action); };
            if (padAction(kSkill)) trySkill();
            if (padAction(kBar)) toggleBelt();
            if (padAction(kChat)) chatVisible = !chatVisible;
            if (padAction(kVendor)) toggleVendor();
            if (padAction(kArenas)) {
                arenaListOpen = !arenaListOpen;
                if (arenaListOpen) loadArenaList();
            }
            if (padAction(kNext)) {
                // Steps through 1 to 9 in a circle: slot 3 gives 3 % 9 + 1 = 4, and slot 9 gives 0
                // + 1 = 1. In belt mode the active weapon slot picks the item, and the clamp
                // brings a value outside 1 to 9 into range first.
                if (beltMode) useBeltItem(std::clamp(activeWeaponSlot, 1, 9) % 9 + 1);
                else switchWeapon(activeWeaponSlot % 9 + 1);
            }
            if (padAction(kPrev)) {
                // The way back wraps from 1, or anything lower, to 9.
                const int32_t s = activeWeaponSlot <= 1 ? 9 : activeWeaponSlot - 1;
                if (beltMode) useBeltItem(s);
                else switchWeapon(s);
            }
        }
    }

    // Settings and cancel work even while typing or dead.
    if (gamepad::actionPressed(kSettings)) {
        if (settingsOpen) closeSettings(false);
        else openSettings();
    }
    // The keyboard's Escape closes windows one at a time, as the pad's cancel does.
    if (gamepad::actionPressed(kCancel) || escapeCloses) {
        // The flag dates from the start of the frame. One press closes one thing, the first open
        // one in this order; with nothing open it stops the click walk instead.
        if (windowsBlock) {
            if (settingsOpen) closeSettings(false);
            else if (leaveSummaryOpen) closeLeaveSummary();
            else if (passwordPromptOpen) cancelArenaPassword(); // the entry gate's prompt leaves for the hub
            else if (arenaListOpen) arenaListOpen = false;
            else if (vendorOpen) vendorOpen = false;
            else if (alloyPanelOpen) alloyPanelOpen = false;
            else if (userListOpen) userListOpen = false;
            else if (clanRosterOpen) clanRosterOpen = false;
            else if (teamRosterOpen) teamRosterOpen = false;
            else if (blockListOpen) blockListOpen = false;
            else if (chatInputActive) chatInputActive = false;
        } else {
            clickMoveActive = false;
        }
    }

    // The end time is still set but has passed, so the transformation has run out and is ended
    // here.
    if (transformedUntilMs > 0 && !isTransformed()) endTransformation(true);

    // Reads the clock again, because actions above may have taken time. Socket state 2 is also
    // what a strike requires before it sends anything.
    const bool companionsAct = !isTransformed() && !heldAt(now()) && socket.state == 2;
    updateCompanion(lionCompanion, -2.0f, t, dt, ownId, companionsAct);
    updateCompanion(bearCompanion, 2.0f, t, dt, ownId, companionsAct);

    updateFlames(dt);

    bool moved = false;
    // A step along a heading that slides along whatever blocks one axis.
    auto slide = [&](float nx, float nz) {
        if (!positionBlocked(nx, nz)) {
            playerX = nx, playerZ = nz;
            return true;
        }
        // When the full step is blocked, x alone is tried and then z alone. A step of 0.1 on both
        // axes into something that blocks x still gains 0.1 along z.
        if (!positionBlocked(nx, playerZ)) {
            playerX = nx;
            return true;
        }
        if (!positionBlocked(playerX, nz)) {
            playerZ = nz;
            return true;
        }
        return false;
    };

    // A move split into short sub-steps, each sliding on its own; false when one found no free axis.
    auto walk = [&](float heading, float distance) {
        // At 0.1 s and 8.7 units per second the distance is 0.87, which gives ceil(4.35) = 5 parts
        // of 0.174. A backward walk has a negative distance: the count uses its size, the parts
        // keep its sign. At least one part avoids a division by zero.
        const int parts = std::max(1, int(std::ceil(std::fabs(distance) / kMaxSubStep)));
        const float part = distance / float(parts);
        for (int i = 0; i < parts; ++i)
            if (!slide(playerX + std::sin(heading) * part, playerZ + std::cos(heading) * part)) return false;
        return true;
    };

    const bool keysCount = !textInput;
    const float stickY = windowsBlock ? 0.0f : gamepad::leftStickY();
    // Either stick turns the gladiator, as their sideways values are added.
    const float stickX = windowsBlock ? 0.0f : gamepad::leftStickX() + gamepad::rightStickX();
    if (!textInput && !attacking && !stateBlock && !dead && !held) {
        const bool forward = (keysCount && (uiKeyDown(GLFW_KEY_W) || uiKeyDown(GLFW_KEY_UP))) || stickY > kStickDeadZone;
        const bool back = (keysCount && (uiKeyDown(GLFW_KEY_S) || uiKeyDown(GLFW_KEY_DOWN))) || stickY < -kStickDeadZone;
        const bool left = (keysCount && (uiKeyDown(GLFW_KEY_A) || uiKeyDown(GLFW_KEY_LEFT))) || stickX < -kStickDeadZone;
        const bool right = (keysCount && (uiKeyDown(GLFW_KEY_D) || uiKeyDown(GLFW_KEY_RIGHT))) || stickX > kStickDeadZone;
        if (isTransformed()) {
            clickMoveActive = false;
            // A transformed gladiator does not walk. Steering input ends the transformation once
            // it has settled, and walking can begin in the next frame.
            if (transformSettled() && (forward || back || left || right)) endTransformation(true);
        } else {
            if (!confused) {
                // A larger yaw turns left, since headings use sin(yaw) for x and cos(yaw) for z.
                // Confusion takes the turning keys away, and any steering that counts cancels the
                // click walk.
                if (left) playerYaw += kTurnSpeed * dt, clickMoveActive = false;
                if (right) playerYaw -= kTurnSpeed * dt, clickMoveActive = false;
            }
            const float speed = moveSpeedFactor() * kWalkSpeed * (slowed ? kSlowedFactor : 1.0f);
            float step = 0;
            if (forward) step = speed * dt, clickMoveActive = false;
            // Subtracts instead of assigning, so forward and back held together cancel out to no
            // step at all.
            if (back) step -= speed * dt, clickMoveActive = false;
            // Read after the keys above, which may just have cancelled the click walk.
            const bool clickWalk = clickMoveActive;
            if (confused && (forward || back || clickWalk)) {
                if (t >= moveState.nextTurnAt) {
                    // A small random generator that relies on uint32_t wrapping around.
                    // moveState.steps holds its last value, not a number of steps. The low 24 bits
                    // become an angle from 0 to a full turn, and bits 8 to 15 a delay: 0 gives
                    // 0.48 s and 255 gives 0.90 s until the next turn.
                    uint32_t seed = uint32_t(moveState.steps) * 1664525u + 1013904223u;
                    moveState.steps = int32_t(seed);
                    moveState.confusedTurn = float(seed & 0xFFFFFFu) / 16777215.0f * 6.2831855f;
                    moveState.nextTurnAt = t + double((seed >> 8) & 0xFFu) / 255.0 * 0.42 + 0.48;
                }
                playerYaw = moveState.confusedTurn;
                // The step is positive whatever was pressed, so a confused gladiator walks ahead
                // on the random heading even with the back key.
                step = speed * dt;
                if (clickWalk) moveState.confused = true;
            }
            if (step != 0) {
                // The result is ignored on purpose of movement by keys: pushing against a wall
                // still counts as moved, unlike a click walk, which gives up.
                walk(playerYaw, step);
                moved = true;
            }
        }
    }

    if (fireBombArmed && !flameThrown) {
        flameAimShown = true;
        float dx = 0, dz = 0, dist = 0;
        computeAimPoint(aimPointX, aimPointZ, dx, dz, dist);
    }

    // A floor click: typing and open windows do not prevent it, only a window under the mouse.
    if (!io.WantCaptureMouse && !stateBlock && !dead && !held && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        if (isTransformed()) {
            clickMoveActive = false;
            if (transformSettled()) endTransformation(true);
        } else {
            float fx = 0, fy = 0, fz = 0;
            if (pickFloorPoint(io.MousePos.x, io.MousePos.y, fx, fy, fz)) {
                // The walk target is kept inside the map, while the hole request below gets the
                // point as clicked.
                moveTargetX = std::clamp(fx, mapMinX, mapMaxX);
                moveTargetZ = std::clamp(fz, mapMinZ, mapMaxZ);
                clickMoveActive = true;
                requestHoleByClick(fx, fz);
                emitDust(moveTargetX, moveTargetZ);
                // A floor click cuts a running strike short.
                if (attacking && !spearReady) {
                    attacking = false;
                    localAnimState.speed = 1.0f;
                }
            }
        }
    }

    // The flag says that a click walk ran under confusion. When the confusion ends the old target
    // is dropped too, or the gladiator would turn round and head for it.
    if (!confused && moveState.confused) moveState.confused = clickMoveActive = false;
    if (isTransformed()) clickMoveActive = false;

    // Not after a keyed or confused step, which has already used up this frame's movement.
    if (clickMoveActive && !isTransformed() && !moved && !attacking && !stateBlock && !dead && !held && !confused) {
        const float dx = moveTargetX - playerX, dz = moveTargetZ - playerZ, d = std::hypot(dx, dz);
        if (d <= kClickArrive) {
            clickMoveActive = false;
        } else {
            // x comes first, so a yaw of 0 faces along +z, as the sin and cos in walk expect.
            playerYaw = std::atan2(dx, dz);
            // With 0.2 units left, the step is at most 0.08 and ends on the arrival distance
            // instead of running past it.
            const float step = std::min(d - kClickArrive, moveSpeedFactor() * kWalkSpeed * (slowed ? kSlowedFactor : 1.0f) * dt);
            if (!walk(playerYaw, step)) clickMoveActive = false;
            moved = true;
        }
    }

    // positionBlocked refuses any spot out of bounds, so short steps back from outside would fail;
    // the clamp brings the gladiator in at once.
    playerX = std::clamp(playerX, mapMinX, mapMaxX);
    playerZ = std::clamp(playerZ, mapMinZ, mapMaxZ);
    if (!isTransformed()) resolveOverlaps(moved);

    const bool movingKeys = uiKeyDown(GLFW_KEY_W) || uiKeyDown(GLFW_KEY_S) || uiKeyDown(GLFW_KEY_A) || uiKeyDown(GLFW_KEY_D) ||
                            uiKeyDown(GLFW_KEY_UP) || uiKeyDown(GLFW_KEY_DOWN) || uiKeyDown(GLFW_KEY_LEFT) || uiKeyDown(GLFW_KEY_RIGHT);
    // Direct steering alone asks for a hole by standing on it. A click walk asks at the click, so
    // crossing a hole on the way elsewhere does not start a journey.
    const bool movingInput =
        (!textInput && !windowsBlock && movingKeys) ||
        (gamepad::connected() && !windowsBlock &&
         (std::fabs(gamepad::leftStickY()) > kStickDeadZone || std::fabs(gamepad::leftStickX()) > kStickDeadZone));
    if (movingInput && holeOpen && !standingOnHole && !holeTravelStarted && !switchInProgress && !leaveSummaryOpen &&
        decorHoleAt(playerX, playerZ))
        standingOnHole = true;
    travelThroughHole();

    // Measured after the overlaps are resolved: a walk that is pushed back as far as it came has
    // no net movement, and its target is dropped.
    if (moved && clickMoveActive && std::hypot(playerX - x0, playerZ - z0) < 0.0001f) moved = clickMoveActive = false;

    // Turning on the spot changes the yaw without moving, and the others have to be told of it as
    // well.
    const bool turning = !textInput && !windowsBlock &&
                         (uiKeyDown(GLFW_KEY_A) || uiKeyDown(GLFW_KEY_D) || uiKeyDown(GLFW_KEY_LEFT) || uiKeyDown(GLFW_KEY_RIGHT) ||
                          std::fabs(gamepad::leftStickX() + gamepad::rightStickX()) > kStickDeadZone);
    // Takes precedence over the movement messages and clears its flag, so the end of a strike is
    // reported once.
    if (attackClipFinished && !attacking) {
        attackClipFinished = false;
        sendState(moved, true);
    } else if (moved || turning) {
        sendState(moved, false);
    } else if (playerMoving || lastStateMoving) {
        sendState(false, true); // one message that the gladiator stopped
    }
    // Set after the messages above, which need last frame's value to notice that the gladiator has
    // stopped.
    playerMoving = moved;

    if (socket.state == 2) updatePickups(dt);
    birdsNearBushes(dt);
    refreshSwitchCooldown();
}
