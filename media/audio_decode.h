#pragma once
#include "app/log.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace audio {

// Decoded sound: interleaved 16-bit samples.
struct Pcm {
    std::vector<int16_t> samples;
    int rate = 0;
    int channels = 0;
    // True when the sound went on beyond what was kept (maxBytes).
    bool cut = false;
};

// Longest sound kept in memory: about 11 minutes of 48 kHz stereo. A longer file (or a file that
// claims to be endless) is cut there instead of filling the memory.
constexpr size_t kMaxDecodedBytes = size_t(128) << 20;

// Decodes the first audio stream of a file (WAV, MP3, anything FFmpeg reads) to 16-bit stereo at
// the given rate (48000 when 0). False with a reason when the file cannot be read or holds no sound.
// At most maxBytes of samples are kept; a longer sound is cut there (out.cut) with the line
// "Ton gekürzt (zu lang)", which FailureLog::Quiet leaves to a caller that plays the sound whole
// some other way. stop, when given, is asked between packets; when it answers true the decode ends
// at once with false and the reason "abgebrochen".
bool decodeFile(const std::string& path, int rate, Pcm& out, std::string& error,
                size_t maxBytes = kMaxDecodedBytes, const std::function<bool()>& stop = {},
                FailureLog cutLine = FailureLog::Written);

// Hands the whole sound of a file, decoded as decodeFile decodes it, to sink a piece at a time
// (interleaved stereo samples, a count of samples): memory stays at one piece however long the file
// is. sink answers false to end early, which is no failure. False with a reason as decodeFile.
bool streamFile(const std::string& path, int rate, const std::function<bool(const int16_t*, size_t)>& sink,
                std::string& error, const std::function<bool()>& stop = {});

} // namespace audio
