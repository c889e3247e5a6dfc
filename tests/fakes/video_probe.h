#pragma once
// Facts of a video file as Debian's ffprobe reports them, for tests of what the program wrote.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

inline bool haveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// The first video stream's codec_name, width, height, r_frame_rate, avg_frame_rate,
// nb_read_frames (the frames really decodable) and duration (seconds), as text.
inline std::map<std::string, std::string> probeVideo(const std::filesystem::path& file) {
    std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames,pix_fmt,duration "
                      "-of default=nw=1 '" + file.string() + "' 2>&1";
    std::map<std::string, std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        size_t eq = l.find('=');
        if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
    }
    pclose(p);
    return out;
}

// The last picture of a video as R,G,B bytes, rows top-down (ffmpeg decodes every frame); empty
// when the file does not decode to width x height.
inline std::vector<unsigned char> lastVideoFrame(const std::filesystem::path& file, int width, int height) {
    const size_t frameBytes = size_t(width) * size_t(height) * 3;
    std::string cmd = "ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::vector<unsigned char> all, chunk(1 << 16);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) all.insert(all.end(), chunk.begin(), chunk.begin() + long(n));
    pclose(p);
    if (all.empty() || all.size() % frameBytes != 0) return {};
    return std::vector<unsigned char>(all.end() - long(frameBytes), all.end());
}

} // namespace testsupport
