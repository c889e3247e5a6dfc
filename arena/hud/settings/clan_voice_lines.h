#pragma once
// What the clan voice panel shows: one line per row, recomputed each frame from the voice
// driver's member list.
#include <cstdint>
#include <string>
#include <vector>

namespace settings {

struct VoiceMemberView {
    int64_t userId = 0;
    std::string name;
    bool speaking = false;
};

struct VoiceLine {
    enum Kind { notice, header, member } kind = member;
    std::string text;
    bool talking = false; // header: own microphone sent; member: speaking
    bool warning = false; // the red "no microphone" notice
};

constexpr size_t kMaxVoiceRows = 8;

// Panel rows: 1 without a clan, else the member count clamped to 1..8.
int voicePanelRows(bool inClan, size_t members);
std::vector<VoiceLine> clanVoiceLines(bool inClan, bool micFailed, bool transmitting, int pushToTalkKey, int64_t ownId,
                                      const std::vector<VoiceMemberView>& members);

} // namespace settings
