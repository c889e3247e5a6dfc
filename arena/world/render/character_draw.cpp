// Every animated character of the arena goes into the scene here: the drawable body of its model
// set, the animation clock, a 0.2 s cross-fade between clips, the stretched attack of the versus
// gladiator's long clip, and the lion and bear companions beside their owners.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"

#include <algorithm>
#include <cmath>

namespace {

bool isReady(const std::shared_ptr<gfx::Model>& m) { return m && m->ready(); }
// A missing model counts as failed and a loading one as neither ready nor failed. drawCharacter
// relies on that gap: it waits for a loading base but replaces a missing one.
bool isFailed(const std::shared_ptr<gfx::Model>& m) { return !m || m->failed(); }

// The versus tier 3 attack clip is stretched to play in this many seconds.
constexpr float kVersusAttackSeconds = 1.467f;

} // namespace

// Names other than walk, attack and dead mean idle. A wanted clip that is not ready or has no
// animation gives way to idle, then to the body's own animation. The pointer is borrowed from the
// set or the body, and null means there is nothing to play.
gfx::Model* ArenaScreen::clipForAnim(const ModelSet& set, const std::shared_ptr<gfx::Model>& drawn, const std::string& name) {
    const std::shared_ptr<gfx::Model>& wanted = name == "walk" ? set.walk : name == "attack" ? set.attack
                                                : name == "dead" ? set.dead
                                                                 : set.idle;
    if (isReady(wanted) && wanted->hasAnimation()) return wanted.get();
    if (isReady(set.idle) && set.idle->hasAnimation()) return set.idle.get();
    if (drawn && drawn->hasAnimation()) return drawn.get();
    return nullptr;
}

// Attack and dead hold just before their end, other names loop. With a 2 s clip and t = 2.5,
// "dead" gives 1.999 and "walk" gives 0.5. The length is that of the clip really chosen, so a
// fallback clip follows the rule of the requested name.
float ArenaScreen::clipTimeFor(const ModelSet& set, const std::shared_ptr<gfx::Model>& drawn, const std::string& name, float t) {
    gfx::Model* clip = clipForAnim(set, drawn, name);
    if (!clip) return 0;
    const float d = clip->duration();
    if (d <= 0) return 0;
    if (name == "dead" || name == "attack") return std::min(t, d - 0.001f);
    return std::fmod(t, d);
}

// Returns the body put into the scene, or null when none is ready; in that case the clocks and the
// blend stand still.
std::shared_ptr<gfx::Model> ArenaScreen::drawCharacter(const ModelSet& set, AnimState& state, const std::string& animName, float dt,
                                                       const glm::mat4& model, const glm::vec4& tint,
                                                       std::vector<gfx::AnimLayer>* layersOut, bool inPlace,
                                                       const glm::vec3& emissive) {
    std::shared_ptr<gfx::Model> drawn;
    if (isReady(set.base)) {
        drawn = set.base;
    } else if (isFailed(set.base)) {
        for (const auto* slot : {&set.idle, &set.walk, &set.attack, &set.dead})
            if (isReady(*slot)) {
                drawn = *slot;
                break;
            }
    }
    if (!drawn) return nullptr;

    // The own gladiator is recognised by the address of its state, so a copy of localAnimState
    // would be treated as a remote one.
    const bool local = &state == &localAnimState;
    // The own attack is not cut short while attacking is set; other states switch at once.
    if (animName != state.anim && !(local && state.anim == "attack" && attacking)) {
        // The outgoing clip keeps its clock, so it fades from the pose it had. Only one is
        // remembered: a second switch within 0.2 s drops the older clip.
        state.prevAnim = state.anim;
        state.prevTime = state.time;
        state.anim = animName;
        state.time = 0;
        state.blend = 0;
        if (!local) state.speed = 1;
    }
    if (state.anim == "attack" && isReady(set.attack)) {
        const float d = set.attack->duration();
        if (local) {
            if (isVersusTier3(animAttack)) {
                // With an agility factor of 1 and a 3 s clip this gives 1.2 * 3 / 1.467, about
                // 2.45. A clip of hardly any length counts as 2.3 s, and one up to 1.517 s is not
                // stretched.
                float s = std::max(agilityAnimFactor() * 1.2f, 0.2f);
                if (d <= 0.05f) s = s * 2.3f / kVersusAttackSeconds;
                else if (d > 1.517f) s = s * d / kVersusAttackSeconds;
                // The speed is only raised here, and only by a clear step, so small changes of
                // agility do not alter a running attack.
                if (s > state.speed + 0.05f) state.speed = s;
            }
        } else {
            // A remote state does not tell its tier; sharing the very same attack model with the
            // versus tier 3 set does.
            const ModelSet& versus = resolveGladiatorModels("versus", 3);
            if (versus.attack && versus.attack == set.attack && d > 0.05f) state.speed = d > 1.517f ? d / kVersusAttackSeconds : 1.0f;
        }
    }
    state.time += dt * state.speed;
    state.prevTime += dt;
    state.blend = std::min(1.0f, state.blend + dt / 0.2f);

    std::vector<gfx::AnimLayer> layers;
    if (state.blend < 1 && !state.prevAnim.empty())
        if (gfx::Model* clip = clipForAnim(set, drawn, state.prevAnim))
            layers.push_back({clip, clipTimeFor(set, drawn, state.prevAnim, state.prevTime), 1 - state.blend, inPlace});
    // The floor keeps the new layer's weight above zero even if dt is 0 on the frame of the
    // switch.
    if (gfx::Model* clip = clipForAnim(set, drawn, state.anim))
        layers.push_back({clip, clipTimeFor(set, drawn, state.anim, state.time), std::max(state.blend, 0.001f), inPlace});

    // The flag is raised 0.02 s before the end and is not cleared here.
    if (state.anim == "attack")
        if (gfx::Model* clip = clipForAnim(set, drawn, "attack"))
            if (clip->duration() > 0 && state.time >= clip->duration() - 0.02f) state.attackDone = true;

    scene.addModel(drawn, model, layers, tint, emissive, 0, 0);
    if (layersOut) *layersOut = std::move(layers);
    return drawn;
}

void ArenaScreen::drawRemoteCompanion(const RemotePlayer& owner, bool active, double activeUntil, bool isLion, float dt,
                                      float shadowStrength) {
    if (!active || activeUntil <= now()) return;
    const float side = isLion ? -2.0f : 2.0f;
    const std::string path = std::string("assets/models/") + (isLion ? "lionm" : "bear");
    const ModelSet& set = modelSetFor(path);
    const float yaw = animalYawOffset(path, false);
    // At ry = 0 the lion stands 2 units towards +x of its owner and the bear 2 units towards -x.
    const glm::vec3 pos(owner.drawX - std::cos(owner.ry) * side, 0, owner.drawZ + std::sin(owner.ry) * side);
    // The first draw for an owner creates the state; separate maps let a lion and a bear of one
    // owner animate independently.
    AnimState& state = (isLion ? remoteLionAnims : remoteBearAnims)[owner.id];
    drawCharacter(set, state, owner.moving ? "walk" : "idle", dt, wr::T(pos) * wr::Ry(yaw + owner.ry) * wr::S(2.3f), glm::vec4(1),
                  nullptr, true, glm::vec3(0));
    if (shadowStrength > 0) scene.addBlobShadow(pos, 1.0f, shadowStrength);
}

// Unlike the remote companion, this one stands where its own state says, and its active flag is
// cleared here once its time is up.
void ArenaScreen::drawLocalCompanion(CompanionState& companion, const std::string& name, float dt, float shadowStrength) {
    const double t = now();
    if (!companion.active || t >= companion.activeUntil) {
        companion.active = false;
        return;
    }
    const std::string path = "assets/models/" + name;
    const ModelSet& set = modelSetFor(path);
    const float yaw = animalYawOffset(path, false);
    const char* anim = t < companion.attackUntil ? "attack" : playerMoving ? "walk" : "idle";
    drawCharacter(set, companion.anim, anim, dt,
                  wr::T(companion.x, 0, companion.z) * wr::Ry(yaw + companion.facing) * wr::S(2.3f), glm::vec4(1), nullptr, true,
                  glm::vec3(0));
    if (shadowStrength > 0) scene.addBlobShadow(glm::vec3(companion.x, 0, companion.z), 1.0f, shadowStrength);
}
