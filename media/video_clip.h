#pragma once
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct VideoClipState;

// Plays a short video file without sound inside a rectangle of the UI: a decode thread converts
// frames to RGBA at the file's pace, the main thread uploads the newest one and draws it
// letterboxed. All methods are called on the main thread.
class VideoClip {
public:
    VideoClip();
    ~VideoClip();
    VideoClip(const VideoClip&) = delete;
    VideoClip& operator=(const VideoClip&) = delete;

    // Nanoseconds of a steady clock that paces playback; tests put their own in before the clip
    // starts. Frames land when this clock reaches their time.
    void setClock(std::function<int64_t()> clock);
    // Stops and remembers an asset path (empty: nothing to play); playback starts when drawn.
    void setSource(const std::string& path);
    // Returns whether an image was drawn.
    bool draw(ImDrawList* list, ImVec2 min, ImVec2 max);
    // Pause or resume; after the end, play again from the start. Once paused, no further frame
    // lands, and the time spent paused is not counted.
    void togglePlay();
    void stop();
    bool isPlaying() const;
    float progress() const;
    float aspect() const;

    // 0 idle, 1 waiting for the asset, 2 started, 3 unavailable.
    int phase() const;
    // Frames handed over by the decoder so far, and the newest one's time in seconds.
    uint64_t frameCount() const;
    double position() const;

private:
    static void threadMain(VideoClipState* s, std::string path);
    static void decodeLoop(VideoClipState* s, const std::string& path);
    static void log(VideoClipState* s, const std::string& message);
    void upload();

    std::unique_ptr<VideoClipState> s_;
};

// Where an image of the texture's size goes in the rectangle: as large as fits, centred.
struct Letterbox {
    ImVec2 min, max;
};
Letterbox letterbox(ImVec2 min, ImVec2 max, int width, int height);

// Largest frame a clip may have: bigger sizes in a file are refused before any allocation.
constexpr int64_t kMaxClipPixels = int64_t(4096) * 4096;
