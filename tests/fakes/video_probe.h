#pragma once
// Facts of a video file as Debian's ffprobe reports them, for tests of what the program wrote.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

inline bool haveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// The first video stream's codec_name, width, height, r_frame_rate, avg_frame_rate and
// nb_read_frames (the frames really decodable), as text.
inline std::map<std::string, std::string> probeVideo(const std::filesystem::path& file) {
    std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames,pix_fmt "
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

} // namespace testsupport
