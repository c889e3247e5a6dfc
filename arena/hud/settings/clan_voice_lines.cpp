/*
 * Builds the texts of the clan voice rows and draws nothing. The row count and the lines come from
 * separate calls on the same inputs, so a caller can size its panel first; the header line is not
 * part of that count.
 */
#include "arena/hud/settings/clan_voice_lines.h"

#include "arena/hud/settings/key_bindings.h"
#include "ui/localization.h"

#include <algorithm>

namespace settings {

// The clamp runs before the narrowing cast, so a large count cannot overflow int. The minimum of 1
// keeps room for the own row shown while the member list is empty.
int voicePanelRows(bool inClan, size_t members) {
    if (!inClan) return 1;
    return static_cast<int>(std::clamp<size_t>(members, 1, kMaxVoiceRows));
}

std::vector<VoiceLine> clanVoiceLines(bool inClan, bool micFailed, bool transmitting, int key, int64_t ownId,
                                      const std::vector<VoiceMemberView>& members) {
    if (!inClan) return {{VoiceLine::notice, tr("arena.voiceNoClan"), false, false}};
    if (micFailed && transmitting) return {{VoiceLine::notice, tr("arena.voiceNoMic"), false, true}};
    std::vector<VoiceLine> lines{{VoiceLine::header, keys::keyName(key) + tr("arena.voiceHold"), transmitting, false}};
    const std::string speaking = std::string("  ") + tr("arena.voiceTalk");
    if (members.empty()) {
        lines.push_back({VoiceLine::member, std::string(tr("arena.voiceYou")) + (transmitting ? speaking : std::string("  ") + tr("arena.voiceReady")),
                         transmitting, false});
        return lines;
    }
    for (size_t i = 0; i < members.size() && i < kMaxVoiceRows; ++i) {
        const VoiceMemberView& m = members[i];
        const bool own = m.userId == ownId;
        // The own row also lights up from the local transmit state, without waiting for the list
        // to report it.
        const bool talking = m.speaking || (own && transmitting);
        lines.push_back({VoiceLine::member, (own ? std::string(tr("arena.voiceYou")) : m.name) + (talking ? speaking : ""), talking, false});
    }
    return lines;
}

} // namespace settings
