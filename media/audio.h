#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sound devices: 16-bit PCM output and capture. The real devices come from PortAudio; without
// a sound card a null output plays in real time and no microphone exists. Tests put in their own
// sink and microphone through setBackend.
namespace audio {

enum class OpenError { none, rateRefused, failed };

// Capture callback: runs on the driver's thread with one buffer of mono samples.
using CaptureFn = std::function<void(const int16_t* samples, size_t count)>;

struct Device {
    int32_t index = 0; // numbering of the device list (0 .. count-1)
    std::string name;
};

// What the program needs of a sound system. Handles are positive; 0 means none.
struct Backend {
    // Output of interleaved 16-bit PCM; deviceIndex < 0 is the system default.
    std::function<int(int deviceIndex, int rate, int channels, OpenError& why)> openOutput;
    // Appends samples (frames times channels values) to the output's queue without waiting.
    std::function<bool(int handle, const int16_t* samples, size_t frames)> write;
    // Frames written but not yet played.
    std::function<size_t(int handle)> queued;
    // Drops what is queued (the sound stops at once).
    std::function<void(int handle)> reset;
    std::function<void(int handle)> closeOutput;
    // Mono capture in buffers of bufferFrames; the callback may run until closeInput returns.
    std::function<int(int deviceIndex, int rate, size_t bufferFrames, CaptureFn callback, OpenError& why)> openInput;
    std::function<void(int handle)> closeInput;
    // Product names by device number; an empty name is a device without one.
    std::function<std::vector<std::string>()> inputNames;
    std::function<std::vector<std::string>()> outputNames;
};

// The process's sound system (PortAudio, or the null output without a sound card). Callers keep
// the pointer while they use it, so a replacement never pulls it from under a running thread.
std::shared_ptr<const Backend> backend();
// Replaces the sound system; an empty Backend restores the real one.
void setBackend(const Backend& replacement);

// Convenience wrappers over backend().
int openOutput(int deviceIndex, int rate, int channels, OpenError& why);
bool write(int handle, const int16_t* samples, size_t frames);
size_t queued(int handle);
void reset(int handle);
void closeOutput(int handle);
int openInput(int deviceIndex, int rate, size_t bufferFrames, CaptureFn callback, OpenError& why);
void closeInput(int handle);

// Device lists for the settings: every device numbered in order; an unnamed one is called
// unnamedPrefix followed by its number plus one; names are cut to 31 bytes.
std::vector<Device> deviceList(const std::vector<std::string>& names, const std::string& unnamedPrefix);
std::vector<Device> inputs();
std::vector<Device> outputs();

// The null output: accepts any rate and drains its queue at the rate in real time, measured
// with the given clock (seconds). Used without a sound card.
Backend nullBackend(std::function<double()> clock);

} // namespace audio
