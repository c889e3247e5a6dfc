// What the client tells the arena server about itself: "join", "state", the clan id and chat
// language, and clan voice with push-to-talk.
#include "arena/session/arena_screen.h"
#include "arena/session/clan_relations.h"

#include "app/gamepad.h"
#include "app/log.h"
#include "app/app_context.h"
#include "arena/world/arena_world.h"
#include "arena/world/world_json.h"
#include "media/clanvoice.h"
#include "ui/localization.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// About 15 states a second while walking.
constexpr double kMovingStateEvery = 0.066;
constexpr double kVoiceSetEvery = 3.0;
constexpr int kVoicePacketsPerFrame = 2;

} // namespace

// The one name of this gladiator: drawn over his head here and sent with the join, so everyone else
// draws the same name, tagged by the same rule as every label.
std::string ArenaScreen::ownDisplayLabel() const {
    const SessionState& s = app->session;
    // The player name comes before the login name, and "Spieler" steps in when both are empty, so
    // displayLabel gets no blank name.
    std::string name = !s.playerName.empty() ? s.playerName : s.username;
    if (name.empty()) name = "Spieler";
    return displayLabel(name, s.clanId, true);
}

// The fields of the first block are in every join, with defaults for an empty title or character
// kind. The ones after it are added only when they hold something usable, so the server sees a
// missing key rather than an empty value.
Json ArenaScreen::joinMessage() const {
    const SessionState& s = app->session;
    double joinHp = 0, joinMax = 0;
    hpForJoin(joinHp, joinMax);
    Json m{{"t", "join"},
           {"arena", s.arenaId},
           {"name", ownDisplayLabel()},
           {"login_name", s.username},
           {"title", s.playerTitle.empty() ? std::string(tr("arena.novice")) : s.playerTitle},
           {"user_id", s.userId},
           {"character_id", s.characterId},
           {"clan_id", s.clanId},
           {"char", s.characterKind.empty() ? std::string("versus") : s.characterKind},
           {"level", s.level},
           {"training_tier", std::clamp(s.trainingTier, 1, 3)},
           {"lang", chatLanguage()}};
    // Rounded down, so 99.6 is sent as 99; a maximum below 1 leaves the key out.
    const int64_t maxHp = static_cast<int64_t>(std::floor(joinMax));
    if (maxHp > 0) m["player_max_hp"] = maxHp;
    // Takes the seven-character form such as "#ffcc00"; a color of another length or start is left
    // out.
    if (s.nameColor.size() == 7 && s.nameColor[0] == '#') m["name_color"] = s.nameColor;
    if (premium) m["premium"] = true;
    if (!s.wsJoinToken.empty()) m["ws_token"] = s.wsJoinToken;
    if (!arenaDisplayName.empty()) m["arena_display_name"] = arenaDisplayName;
    return m;
}

// Does not look at the socket state itself: the caller has to know the connection is open. It must
// run before the first sendState, which returns as long as joined is false.
void ArenaScreen::sendJoin() {
    socket.send(joinMessage());
    // Marked even when the send failed: the next connection's reset clears it again.
    joined = true;
    logInfo("WS join gesendet (Arena=" + std::to_string(app->session.arenaId) + ")");
}

void ArenaScreen::sendState(bool moving, bool force) {
    // force does not get past this line: without an open socket, a join and a placed spawn no
    // state goes out.
    if (socket.state != 2 || !joined || !spawnPlaced) return;
    const double t = now();
    // Walking is limited to one state per 66 ms. Standing is told once, on the first call after a
    // moving state, and then stays silent until the next move or a forced send.
    if (!force) {
        if (moving && t - lastStateSentAt < kMovingStateEvery) return;
        if (!moving && !lastStateMoving) return;
    }
    const std::string act = attacking ? "attack" : moving ? "walk" : "idle";
    // While a hit is pending the gladiator is shown facing his blow, not his walking direction.
    // With atan2(x, z) a yaw of 0 looks along +z and (1, 0) gives a quarter turn.
    const float ry = attackHitPending ? std::atan2(attackDirX, attackDirZ) : playerYaw;
    double stateHp = 0, stateMax = 0;
    hpForJoin(stateHp, stateMax);
    Json m{{"t", "state"},
           {"x", playerX},
           {"z", playerZ},
           {"ry", ry},
           {"isMoving", moving},
           {"arena", app->session.arenaId},
           {"act", act},
           {"anim", act},
           {"dust", alloyHitsLeft >= 1 && !activeAlloy.empty() ? Json(activeAlloy) : Json()},
           {"skill_name", skillActive ? (skillUseAlt && !skillNameAlt.empty() ? skillNameAlt : skillName) : std::string()},
           {"skill_active", skillActive},
           {"skill_roll", skillRoll},
           {"map_safe_active", mapSafeActive},
           {"transformed_until", transformedUntilMs > nowMillis() ? transformedUntilMs : int64_t(0)}};
    writeWeaponVisual(m);
    m["hp"] = std::max<int64_t>(static_cast<int64_t>(std::floor(stateHp)), 0);
    // Hit points may be 0 but the maximum is at least 1, even when 0.5 rounds down to 0.
    m["max"] = std::max<int64_t>(static_cast<int64_t>(std::floor(stateMax)), 1);
    socket.send(m);
    // Forced states count too, so the next walking state waits its 66 ms after them.
    lastStateSentAt = t;
    lastStateMoving = moving;
}

// Works before the join as well: the id is then only stored, and the join message carries it.
// After the join a changed id is sent once, with lastSyncedClanId holding back repeats.
void ArenaScreen::sendClanIdSync(int64_t clanId) {
    if (clanId <= 0) return;
    SessionState& s = app->session;
    s.clanId = clanId;
    // The tag cache is used both ways: a known tag is filed under the clan id, an unknown one is
    // looked up there.
    if (!s.clanTag.empty()) {
        storeClanTag(clanTags, clanId, s.clanTag);
    } else if (auto known = clanTags.find(clanId); known != clanTags.end()) {
        s.clanTag = known->second;
    }
    if (joined && clanId != lastSyncedClanId && socket.state == 2) {
        socket.send(Json{{"t", "clan_id_sync"}, {"arena", s.arenaId}, {"clan_id", clanId}});
        lastSyncedClanId = clanId;
    }
}

std::string ArenaScreen::chatLanguage() const {
    std::string lang = toLower(app->config.language);
    // "de-AT" and "de_AT" both become "de". "pt-BR" becomes "pt", which is not in the list, so the
    // result is currentLanguage().
    lang = lang.substr(0, lang.find_first_of("-_"));
    static const char* const chatLanguages[] = {"de", "en", "es", "tr", "fr", "pl", "ru"};
    for (const char* known : chatLanguages)
        if (lang == known) return lang;
    return currentLanguage();
}

void ArenaScreen::sendChatLanguage() { socket.send(Json{{"t", "chat_lang"}, {"lang", chatLanguage()}}); }

bool ArenaScreen::pushToTalkPressed(bool voiceActive) {
    // Inactive voice, open settings and a running key capture silence all sources, the hook
    // included.
    if (!voiceActive || settingsOpen || keyCapture != 0) return false;
    // ImGui::GetIO needs a context, so that is asked first. Typing in a text field must not open
    // the microphone.
    if (ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput) return false;
    // When set, this hook answers alone; keyboard and gamepad are not asked.
    if (pushToTalkHeld) return pushToTalkHeld();
    const int key = app->config.key_clan_voice;
    // The key must be positive because glfwGetKey reports an error for invalid codes. An open
    // window blocks the gamepad button below but not this key.
    if (app->window && key > 0 && glfwGetKey(app->window, key) == GLFW_PRESS) return true;
    return !anyWindowOpen() && gamepad::actionHeld(gamepad::kVoice);
}

void ArenaScreen::updateClanVoice() {
    const Config& config = app->config;
    const int64_t clanId = app->session.clanId;
    const bool open = socket.state == 2;
    const bool voiceActive = config.clan_voice && clanId > 0 && spawnPlaced && open;
    clanvoice::setVolume(config.clan_voice_volume);
    clanvoice::setDevices(config.clan_voice_mic, config.clan_voice_out);
    clanvoice::setEnabled(voiceActive);
    clanvoice::pump();
    // Nothing can be sent on a closed socket, so the flags are just cleared. The zero resend time
    // makes the next active call announce voice at once on the new connection.
    if (!open) {
        voiceSetOn = false;
        pttDown = false;
        voiceSetResendAt = 0;
        clanvoice::setPushToTalk(false);
        return;
    }
    const double t = now();
    // Ends the talking mark of others when their time runs out; our own entry is left alone.
    for (VoiceRosterEntry& speaker : clanVoiceSpeakers)
        if (speaker.userId != app->session.userId && speaker.talkingUntil > 0 && t >= speaker.talkingUntil) {
            speaker.talking = false;
            speaker.talkingUntil = 0;
        }
    if (voiceActive) {
        // Announced at once for a new clan and repeated every 3 s while voice stays active.
        if (voiceSetClanId != clanId || t >= voiceSetResendAt) {
            socket.send(Json{{"t", "clan_voice_set"}, {"on", true}});
            voiceSetOn = true;
            voiceSetClanId = clanId;
            voiceSetResendAt = t + kVoiceSetEvery;
        }
    } else if (voiceSetOn) {
        // Goes out once, since voiceSetOn is cleared with it.
        socket.send(Json{{"t", "clan_voice_set"}, {"on", false}});
        voiceSetOn = false;
        voiceSetClanId = 0;
        voiceSetResendAt = 0;
        clanVoiceSpeakers.clear();
    }
    const bool pressed = pushToTalkPressed(voiceActive);
    // An unchanged key that is held goes on to the packets below, an unchanged released one
    // returns. A fresh press also sends packets in this same call.
    if (pressed == pttDown) {
        if (!voiceActive) {
            clanvoice::setPushToTalk(false);
            pttDown = false;
        }
        if (!pressed) return;
    } else {
        pttDown = pressed;
        clanvoice::setPushToTalk(pressed);
        if (!pressed) {
            // If voice itself was switched off, the "on": false above has already told the server.
            if (voiceActive) socket.send(Json{{"t", "clan_voice_end"}});
            return;
        }
    }
    // At most two packets per call, which keeps a backlog from flooding the socket in one frame.
    for (int i = 0; i < kVoicePacketsPerFrame; ++i) {
        const std::string packet = clanvoice::takePacket();
        if (packet.empty()) break;
        socket.send(Json{{"t", "clan_voice"}, {"p", packet}});
    }
}
