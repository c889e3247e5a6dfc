/*
 * Plays and records 16-bit sound through a replaceable table of functions, the backend. The free
 * functions at the end fetch the current backend and pass the call on: a replacement set by
 * setBackend if there is one, else PortAudio, else a null output that only counts time. Devices
 * are opened first, and the positive handle this returns goes into the later write, queued, reset
 * and close calls; 0 means the open failed and why says how. In the PortAudio backend, caller
 * threads and PortAudio's callbacks meet in a locked sample queue for each output, while recorded
 * samples go straight to the caller's function.
 */
#include "media/audio.h"

#include "app/log.h"

#include <portaudio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace audio {
namespace {

// Guards g_override alone; the backends do their own locking.
std::mutex g_backendLock;
std::shared_ptr<const Backend> g_override;

// The steady clock does not follow changes to the system time, so setting the clock can neither
// drain the null output at once nor stall it.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- PortAudio ----

struct PaOutput {
    PaStream* stream = nullptr;
    // Set before the stream is opened and not changed afterwards, as the audio callback reads it
    // without the lock.
    int channels = 1;
    std::mutex lock;
    // Interleaved samples, not frames: one stereo frame takes two entries.
    std::deque<int16_t> queue;
};

struct PaInput {
    PaStream* stream = nullptr;
    CaptureFn callback;
};

// One counter numbers outputs and inputs alike, so no number is in both maps. It starts at 1
// because 0 reports a failed open. Where both locks are needed, this one is taken before an
// output's own; the audio callback takes only the output's, so it does not wait for map work.
struct PaState {
    std::mutex lock;
    std::map<int, std::unique_ptr<PaOutput>> outputs;
    std::map<int, std::unique_ptr<PaInput>> inputs;
    int nextHandle = 1;
};

PaState& paState() {
    static PaState* state = new PaState; // outlives every static that may still close a device
    return *state;
}

// Runs on PortAudio's side and must fill the whole buffer each time. What the queue lacks is made
// up with silence: 256 stereo frames need 512 samples, so with 300 queued the last 212 become
// zero. The stream goes on when the queue is empty, ready for the next write.
int paOutputCallback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* user) {
    auto* o = static_cast<PaOutput*>(user);
    auto* dst = static_cast<int16_t*>(out);
    size_t want = size_t(frames) * size_t(o->channels);
    std::lock_guard<std::mutex> g(o->lock);
    size_t n = std::min(want, o->queue.size());
    std::copy_n(o->queue.begin(), n, dst);
    o->queue.erase(o->queue.begin(), o->queue.begin() + ptrdiff_t(n));
    std::fill(dst + n, dst + want, int16_t(0));
    return paContinue;
}

int paInputCallback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
    auto* i = static_cast<PaInput*>(user);
    // PortAudio may pass a null input buffer; the receiver is then not called.
    if (in && frames > 0) i->callback(static_cast<const int16_t*>(in), size_t(frames));
    return paContinue;
}

// Device numbers of the lists (inputs or outputs only) mapped to PortAudio's device indexes.
std::vector<PaDeviceIndex> paDevices(bool input) {
    std::vector<PaDeviceIndex> out;
    int count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && (input ? info->maxInputChannels : info->maxOutputChannels) > 0) out.push_back(i);
    }
    return out;
}

// A negative number picks the system default. Others count only devices of the wanted direction,
// in the order paNames lists them: if PortAudio's device 0 only plays and 1 and 2 record, input 1
// is PortAudio's 2. A number past the end gives paNoDevice.
PaDeviceIndex paDevice(bool input, int deviceIndex) {
    if (deviceIndex < 0) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    std::vector<PaDeviceIndex> list = paDevices(input);
    return size_t(deviceIndex) < list.size() ? list[size_t(deviceIndex)] : paNoDevice;
}

PaStream* paOpen(bool input, int deviceIndex, int rate, int channels, unsigned long frames,
                 PaStreamCallback* callback, void* user, OpenError& why) {
    // Holds for every early return below unless a refused rate is recognised, so the caller can
    // tell a wrong rate from a device that cannot be used.
    why = OpenError::failed;
    PaDeviceIndex dev = paDevice(input, deviceIndex);
    if (dev == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
    if (!info) return nullptr;
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = channels;
    p.sampleFormat = paInt16;
    p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    // One side stays null, which makes the stream play only or record only.
    const PaStreamParameters* in = input ? &p : nullptr;
    const PaStreamParameters* out = input ? nullptr : &p;
    // Only a refused rate ends the attempt here; for other answers Pa_OpenStream decides.
    PaError check = Pa_IsFormatSupported(in, out, rate);
    if (check == paInvalidSampleRate) {
        why = OpenError::rateRefused;
        return nullptr;
    }
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, in, out, rate, frames, paNoFlag, callback, user);
    if (err == paInvalidSampleRate) why = OpenError::rateRefused;
    if (err != paNoError) return nullptr;
    if (Pa_StartStream(stream) != paNoError) {
        // A stream that opened but did not start still holds the device and has to be closed.
        Pa_CloseStream(stream);
        return nullptr;
    }
    why = OpenError::none;
    return stream;
}

std::vector<std::string> paNames(bool input) {
    std::vector<std::string> names;
    for (PaDeviceIndex i : paDevices(input)) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        names.push_back(info && info->name ? info->name : "");
    }
    return names;
}

Backend portAudioBackend() {
    Backend b;
    b.openOutput = [](int device, int rate, int channels, OpenError& why) {
        auto o = std::make_unique<PaOutput>();
        o->channels = std::max(channels, 1);
        // The callback gets the raw pointer and may run before this returns, so the object must be
        // complete by now. Moving the unique_ptr into the map later leaves the object at the same
        // address.
        o->stream = paOpen(false, device, rate, o->channels, paFramesPerBufferUnspecified, paOutputCallback, o.get(), why);
        if (!o->stream) return 0;
        PaState& s = paState();
        std::lock_guard<std::mutex> g(s.lock);
        int h = s.nextHandle++;
        s.outputs[h] = std::move(o);
        return h;
    };
    b.write = [](int h, const int16_t* samples, size_t frames) {
        PaState& s = paState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.outputs.find(h);
        if (it == s.outputs.end()) return false;
        PaOutput& o = *it->second;
        // Appended a piece at a time: the callback takes the same lock and must never wait for a
        // long copy, or it misses its turn and the sound clicks.
        constexpr size_t kPiece = 4096;
        const size_t total = frames * size_t(o.channels);
        // 5000 stereo frames are 10000 samples, appended as 4096, 4096 and 1808. The callback may
        // take samples between two pieces.
        for (size_t done = 0; done < total; done += kPiece) {
            std::lock_guard<std::mutex> q(o.lock);
            o.queue.insert(o.queue.end(), samples + done, samples + std::min(total, done + kPiece));
        }
        return true;
    };
    b.queued = [](int h) -> size_t {
        PaState& s = paState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.outputs.find(h);
        if (it == s.outputs.end()) return 0;
        std::lock_guard<std::mutex> q(it->second->lock);
        // Back from samples to frames: 960 queued stereo samples are 480 frames.
        return it->second->queue.size() / size_t(it->second->channels);
    };
    b.reset = [](int h) {
        PaState& s = paState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.outputs.find(h);
        if (it == s.outputs.end()) return;
        std::lock_guard<std::mutex> q(it->second->lock);
        it->second->queue.clear();
    };
    b.closeOutput = [](int h) {
        // Taken out of the map under the lock but stopped after it is released, so calls for other
        // devices need not wait for the stop. The object outlives Pa_CloseStream because the
        // callback still uses it until then.
        std::unique_ptr<PaOutput> o;
        {
            PaState& s = paState();
            std::lock_guard<std::mutex> g(s.lock);
            auto it = s.outputs.find(h);
            if (it == s.outputs.end()) return;
            o = std::move(it->second);
            s.outputs.erase(it);
        }
        Pa_StopStream(o->stream);
        Pa_CloseStream(o->stream);
    };
    b.openInput = [](int device, int rate, size_t bufferFrames, CaptureFn callback, OpenError& why) {
        auto i = std::make_unique<PaInput>();
        i->callback = std::move(callback);
        // The stream is already running when paOpen returns, so the callback can be called before
        // the caller has its handle.
        i->stream = paOpen(true, device, rate, 1, static_cast<unsigned long>(bufferFrames), paInputCallback, i.get(), why);
        if (!i->stream) return 0;
        PaState& s = paState();
        std::lock_guard<std::mutex> g(s.lock);
        int h = s.nextHandle++;
        s.inputs[h] = std::move(i);
        return h;
    };
    b.closeInput = [](int h) {
        std::unique_ptr<PaInput> i;
        {
            PaState& s = paState();
            std::lock_guard<std::mutex> g(s.lock);
            auto it = s.inputs.find(h);
            if (it == s.inputs.end()) return;
            i = std::move(it->second);
            s.inputs.erase(it);
        }
        // Stopping waits for a running callback, so none runs once this returns.
        Pa_StopStream(i->stream);
        Pa_CloseStream(i->stream);
    };
    b.inputNames = [] { return paNames(true); };
    b.outputNames = [] { return paNames(false); };
    return b;
}

// PortAudio when it finds an output device, else the null output.
// The sound libraries below PortAudio print every missing card, server and plug-in to standard
// error while they probe; the outcome is logged in one line instead.
bool initPortAudioQuietly() {
    // Text still buffered goes to the real standard error before descriptor 2 is redirected.
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirected only if the old descriptor was saved too, since it could not be restored
    // otherwise. If either step failed, the probe still runs, with its messages visible.
    if (saved >= 0 && null >= 0) dup2(null, 2);
    bool started = Pa_Initialize() == paNoError;
    bool ok = started && Pa_GetDeviceCount() > 0 && Pa_GetDefaultOutputDevice() != paNoDevice;
    // A successful Pa_Initialize needs its Pa_Terminate when PortAudio is not going to be used.
    if (started && !ok) Pa_Terminate();
    if (saved >= 0 && null >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    return ok;
}

std::shared_ptr<const Backend> realBackend() {
    // The probe runs once, on first use, and its result is kept: a device plugged in later does
    // not replace the null output. The pointer is never freed, so closing a device during program
    // exit still finds the backend.
    static auto* real = new std::shared_ptr<const Backend>([] {
        if (initPortAudioQuietly())
            return std::make_shared<const Backend>(portAudioBackend());
        logInfo("Kein Audiogerät gefunden — Ton läuft über das Null-Gerät");
        return std::make_shared<const Backend>(nullBackend(steadySeconds));
    }());
    return *real;
}

} // namespace

// Behaves like a device that plays at the right speed but makes no sound, so code waiting for
// queued to fall still gets on. The functions share one State through the shared_ptr they capture,
// and it lives as long as any copy of them. The clock is called with the lock held and must not
// call back into this backend.
Backend nullBackend(std::function<double()> clock) {
    struct Out {
        int rate = 48000;
        // Frames, kept as a fraction so that many short intervals do not add up to a rounding
        // error.
        double queued = 0;
        double last = 0;
    };
    struct State {
        std::mutex lock;
        std::map<int, Out> outs;
        int next = 1;
        std::function<double()> clock;
        // Drains what the elapsed time has played.
        Out* drain(int h) {
            auto it = outs.find(h);
            if (it == outs.end()) return nullptr;
            double now = clock();
            // At rate 48000, 960 queued frames are down to 480 after 10 ms. The floor of zero
            // keeps idle time from being credited against later writes.
            it->second.queued = std::max(0.0, it->second.queued - (now - it->second.last) * it->second.rate);
            it->second.last = now;
            return &it->second;
        }
    };
    auto s = std::make_shared<State>();
    s->clock = std::move(clock);
    Backend b;
    b.openOutput = [s](int, int rate, int, OpenError& why) {
        std::lock_guard<std::mutex> g(s->lock);
        if (rate <= 0) {
            why = OpenError::rateRefused;
            return 0;
        }
        why = OpenError::none;
        int h = s->next++;
        s->outs[h] = Out{rate, 0, s->clock()};
        return h;
    };
    b.write = [s](int h, const int16_t*, size_t frames) {
        std::lock_guard<std::mutex> g(s->lock);
        Out* o = s->drain(h);
        if (!o) return false;
        o->queued += double(frames);
        return true;
    };
    b.queued = [s](int h) -> size_t {
        std::lock_guard<std::mutex> g(s->lock);
        Out* o = s->drain(h);
        // Rounded up, so 0 is reported only once everything has been played.
        return o ? size_t(std::ceil(o->queued)) : 0;
    };
    b.reset = [s](int h) {
        std::lock_guard<std::mutex> g(s->lock);
        if (Out* o = s->drain(h)) o->queued = 0;
    };
    b.closeOutput = [s](int h) {
        std::lock_guard<std::mutex> g(s->lock);
        s->outs.erase(h);
    };
    b.openInput = [](int, int, size_t, CaptureFn, OpenError& why) {
        why = OpenError::failed;
        return 0;
    };
    b.closeInput = [](int) {};
    b.inputNames = [] { return std::vector<std::string>(); };
    b.outputNames = [] { return std::vector<std::string>(); };
    return b;
}

// Returns a shared_ptr so that a backend replaced during a call stays alive until that call ends.
// The lock is released before realBackend, whose first call may probe devices for a while.
std::shared_ptr<const Backend> backend() {
    {
        std::lock_guard<std::mutex> g(g_backendLock);
        if (g_override) return g_override;
    }
    return realBackend();
}

// A replacement without openOutput removes the override and brings the real backend back. Open
// handles are not carried over: later calls look up their numbers in the new backend.
void setBackend(const Backend& replacement) {
    std::lock_guard<std::mutex> g(g_backendLock);
    if (replacement.openOutput) g_override = std::make_shared<const Backend>(replacement);
    else g_override.reset();
}

int openOutput(int deviceIndex, int rate, int channels, OpenError& why) {
    // Set first, so a backend that lacks the function also reports a failure.
    why = OpenError::failed;
    auto b = backend();
    return b->openOutput ? b->openOutput(deviceIndex, rate, channels, why) : 0;
}
bool write(int handle, const int16_t* samples, size_t frames) {
    auto b = backend();
    // A failed open's 0 can be passed on without a check: it never reaches the backend and the
    // write returns false.
    return handle > 0 && b->write && b->write(handle, samples, frames);
}
size_t queued(int handle) {
    auto b = backend();
    return handle > 0 && b->queued ? b->queued(handle) : 0;
}
void reset(int handle) {
    auto b = backend();
    if (handle > 0 && b->reset) b->reset(handle);
}
void closeOutput(int handle) {
    auto b = backend();
    if (handle > 0 && b->closeOutput) b->closeOutput(handle);
}
int openInput(int deviceIndex, int rate, size_t bufferFrames, CaptureFn callback, OpenError& why) {
    why = OpenError::failed;
    auto b = backend();
    return b->openInput ? b->openInput(deviceIndex, rate, bufferFrames, std::move(callback), why) : 0;
}
void closeInput(int handle) {
    auto b = backend();
    if (handle > 0 && b->closeInput) b->closeInput(handle);
}

// The number in each Device is its position in names, which is what openOutput and openInput
// expect back. Names are cut to at most 31 bytes.
std::vector<Device> deviceList(const std::vector<std::string>& names, const std::string& unnamedPrefix) {
    std::vector<Device> out;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (name.size() > 31) {
            size_t cut = 31;
            // Never leave half a UTF-8 character at the end.
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        // Counted from 1 for the user: an unnamed first microphone is shown as "Mikrofon 1" while
        // its number stays 0.
        if (name.empty()) name = unnamedPrefix + std::to_string(i + 1);
        out.push_back(Device{int32_t(i), name});
    }
    return out;
}

std::vector<Device> inputs() {
    auto b = backend();
    return deviceList(b->inputNames ? b->inputNames() : std::vector<std::string>(), "Mikrofon ");
}

std::vector<Device> outputs() {
    auto b = backend();
    return deviceList(b->outputNames ? b->outputNames() : std::vector<std::string>(), "Ausgabe ");
}

} // namespace audio
