#pragma once
// The project's own sounds: tones and noise bursts made from a few lines of arithmetic, so the
// development server has every effect and the music the client asks for without any game asset.
#include <string>
#include <vector>

namespace soundgen {

constexpr int kRate = 44100;

// One sound: its file name (the extension picks the format) and mono samples in -1..1.
struct Sound {
    std::string name;
    std::vector<float> samples;
};

// Every sound the client plays: strike, crate, stone, grass, weather and the arena's music.
std::vector<Sound> allSounds();

// Encodes mono samples at kRate into path with FFmpeg's libraries, in the format of the file's
// extension (MP3 through LAME, WAV as 16-bit PCM). False with a reason on failure.
bool encodeFile(const std::string& path, const std::vector<float>& samples, std::string& error);

} // namespace soundgen
