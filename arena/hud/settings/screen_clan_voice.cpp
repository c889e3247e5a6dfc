// The clan voice panel at the lower left: push-to-talk key, who is speaking, or why voice is off.
// Display only; the voice driver keeps the member list and the transmit state.
#include "app/app_context.h"
#include "arena/hud/panel_chrome.h"
#include "arena/hud/settings/clan_voice_lines.h"
#include "arena/hud/settings/screen_draw.h"
#include "arena/session/arena_screen.h"
#include "media/clanvoice.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

using namespace settings;

// Both early returns come before beginPanel, so each panel that is begun also reaches endPanel.
void ArenaScreen::drawClanVoice(ImVec2 display) {
    const Config& config = app->config;
    if (!config.clan_voice || !spawnPlaced) return;
    const float s = uiScale();
    const bool inClan = app->session.clanId > 0;
    std::vector<VoiceMemberView> members;
    // Copied into the plain view type on each frame, which keeps clanVoiceLines independent of the
    // voice driver's own entries.
    for (const VoiceRosterEntry& e : clanVoiceSpeakers) members.push_back({e.userId, e.name, e.talking});
    const int rows = voicePanelRows(inClan, members.size());
    // Three rows give 16 * 3 + 52 = 100 units. The header line is not in rows, so its 16 units
    // come out of the fixed 52.
    const ImVec2 size(210 * s, (16 * rows + 52) * s);
    // Anchored by its bottom edge, 86 units above the display's, so more members make the panel
    // grow upwards.
    const ImVec2 pos(8 * s, display.y - size.y - 86 * s);
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    ImDrawList* dl = beginPanel("##clanvoice", pos, max, false, ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNav);
    const ImVec2 origin = drawPanelFrame(dl, pos, max, tr("arena.voiceTitle"), 22 * s);
    float y = origin.y + 4 * s;
    // The loop needs no cap of its own: clanVoiceLines returns at most the header and
    // kMaxVoiceRows members, the same limit that voicePanelRows applied to the height.
    for (const VoiceLine& line : clanVoiceLines(inClan, clanvoice::micFailed(), pttDown, config.key_clan_voice, app->session.userId, members)) {
        if (line.kind == VoiceLine::notice) {
            shadowText(dl, ImVec2(origin.x + 8 * s, y), rgbToCol32(line.warning ? 0xFF7766 : 0xC4B8A8), 9, line.text);
        } else if (line.kind == VoiceLine::header) {
            shadowText(dl, ImVec2(origin.x + 8 * s, y), rgbToCol32(line.talking ? 0x9FE89F : 0xC4B8A8), 9, line.text);
        } else {
            dl->AddCircleFilled(ImVec2(origin.x + 12 * s, y + 5 * s), 3.2f * s, rgbToCol32(line.talking ? 0x9FE89F : 0x8A7048));
            shadowText(dl, ImVec2(origin.x + 20 * s, y), rgbToCol32(line.talking ? 0xF0E8D8 : 0xDCC89B), 9, line.text);
        }
        y += 16 * s;
    }
    endPanel();
}
