#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace media {

struct Mp4WriterState;

// An H.264 video in an MP4 file at 30 frames per second, without sound, fed with B, G, R, A frames
// of the size it was made for.
class Mp4Writer {
public:
    Mp4Writer();
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // False with a reason when the file or the encoder cannot be made.
    bool open(const std::string& path, int width, int height, int64_t bitsPerSecond, std::string& error);
    // Writes into a file the caller has already created (and opened for writing), so the writer
    // never opens a name of its own; the writer owns fd from here on and closes it, also on failure.
    bool open(int fd, int width, int height, int64_t bitsPerSecond, std::string& error);
    // Frame n of the video (shown at n/30 s): width * height * 4 bytes, rows top-down.
    bool write(const uint8_t* bgra, int64_t n);
    // Flushes the encoder and writes the index; the file is playable afterwards.
    bool finish();

private:
    bool start(int width, int height, int64_t bitsPerSecond, std::string& error);

    std::unique_ptr<Mp4WriterState> s_;
};

} // namespace media
