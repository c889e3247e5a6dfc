#pragma once
// A sound system for tests: outputs that record what is written, refused rates, and a
// microphone the test speaks into. Install with audio::setBackend(fake.backend()); the fake must
// outlive every device opened on it.
#include "media/audio.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace testsupport {

class FakeAudio {
public:
    struct Output {
        int device = -1, rate = 0, channels = 0;
        std::vector<int16_t> written;
        size_t queuedFrames = 0;
        int resets = 0;
        bool open = true;
        std::vector<size_t> resetAt; // samples written before each reset
        size_t largestWrite = 0;     // frames of the largest single write
    };

    // Rates the output (or the microphone) refuses; with failOutput nothing opens at all.
    std::set<int> refusedOutputRates;
    std::set<int> refusedInputRates;
    bool failOutput = false;
    bool failInput = false;
    bool failWrite = false;
    // Played at once (queued stays 0), or held until play() is called.
    bool drainImmediately = true;
    std::vector<std::string> inputNames, outputNames;

    audio::Backend backend() {
        audio::Backend b;
        b.openOutput = [this](int device, int rate, int channels, audio::OpenError& why) {
            std::lock_guard<std::mutex> g(lock_);
            outputAttempts_.push_back(rate);
            if (failOutput) return why = audio::OpenError::failed, 0;
            if (refusedOutputRates.count(rate)) return why = audio::OpenError::rateRefused, 0;
            why = audio::OpenError::none;
            int h = next_++;
            outputs_[h] = Output{device, rate, channels, {}, 0, 0, true, {}, 0};
            return h;
        };
        b.write = [this](int h, const int16_t* s, size_t frames) {
            std::lock_guard<std::mutex> g(lock_);
            auto it = outputs_.find(h);
            if (it == outputs_.end() || failWrite) return false;
            it->second.written.insert(it->second.written.end(), s, s + frames * size_t(it->second.channels));
            it->second.largestWrite = std::max(it->second.largestWrite, frames);
            if (!drainImmediately) it->second.queuedFrames += frames;
            changed_.notify_all();
            return true;
        };
        b.queued = [this](int h) -> size_t {
            std::lock_guard<std::mutex> g(lock_);
            auto it = outputs_.find(h);
            return it == outputs_.end() || drainImmediately ? 0 : it->second.queuedFrames;
        };
        b.reset = [this](int h) {
            std::lock_guard<std::mutex> g(lock_);
            auto it = outputs_.find(h);
            if (it == outputs_.end()) return;
            it->second.queuedFrames = 0;
            ++it->second.resets;
            it->second.resetAt.push_back(it->second.written.size());
        };
        b.closeOutput = [this](int h) {
            std::lock_guard<std::mutex> g(lock_);
            auto it = outputs_.find(h);
            if (it != outputs_.end()) it->second.open = false;
            changed_.notify_all();
        };
        b.openInput = [this](int device, int rate, size_t frames, audio::CaptureFn fn, audio::OpenError& why) {
            std::lock_guard<std::mutex> g(lock_);
            inputAttempts_.push_back(rate);
            if (failInput) return why = audio::OpenError::failed, 0;
            if (refusedInputRates.count(rate)) return why = audio::OpenError::rateRefused, 0;
            why = audio::OpenError::none;
            mic_ = std::move(fn);
            micRate_ = rate;
            micFrames_ = frames;
            micDevice_ = device;
            return micHandle_ = next_++;
        };
        b.closeInput = [this](int h) {
            std::lock_guard<std::mutex> g(lock_);
            if (h == micHandle_) mic_ = nullptr, micHandle_ = 0;
        };
        b.inputNames = [this] { return inputNames; };
        b.outputNames = [this] { return outputNames; };
        return b;
    }

    // Everything queued on every output has been played.
    void play() {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [h, o] : outputs_) o.queuedFrames = 0;
        drainImmediately = true;
    }

    // Each output plays up to frames of what it has queued.
    void drain(size_t frames) {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [h, o] : outputs_) o.queuedFrames -= std::min(o.queuedFrames, frames);
    }

    // The microphone delivers one buffer (on the calling thread, as a driver would on its own).
    bool speak(const std::vector<int16_t>& samples) {
        audio::CaptureFn fn;
        {
            std::lock_guard<std::mutex> g(lock_);
            fn = mic_;
        }
        if (!fn) return false;
        fn(samples.data(), samples.size());
        return true;
    }

    std::vector<Output> outputs() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Output> out;
        for (auto& [h, o] : outputs_) out.push_back(o);
        return out;
    }
    std::vector<int> outputAttempts() {
        std::lock_guard<std::mutex> g(lock_);
        return outputAttempts_;
    }
    std::vector<int> inputAttempts() {
        std::lock_guard<std::mutex> g(lock_);
        return inputAttempts_;
    }
    int micRate() {
        std::lock_guard<std::mutex> g(lock_);
        return mic_ ? micRate_ : 0;
    }
    size_t micBufferFrames() {
        std::lock_guard<std::mutex> g(lock_);
        return micFrames_;
    }
    int micDevice() {
        std::lock_guard<std::mutex> g(lock_);
        return micDevice_;
    }
    // Samples written to every output, in the order the outputs were opened.
    std::vector<int16_t> allWritten() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<int16_t> all;
        for (auto& [h, o] : outputs_) all.insert(all.end(), o.written.begin(), o.written.end());
        return all;
    }
    // Forgets closed outputs and what open ones were given, and the open attempts.
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = outputs_.begin(); it != outputs_.end();) {
            if (!it->second.open) {
                it = outputs_.erase(it);
            } else {
                it->second.written.clear();
                ++it;
            }
        }
        outputAttempts_.clear();
        inputAttempts_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<int, Output> outputs_;
    std::vector<int> outputAttempts_, inputAttempts_;
    audio::CaptureFn mic_;
    int micRate_ = 0, micHandle_ = 0, micDevice_ = -1;
    size_t micFrames_ = 0;
    int next_ = 1;
};

} // namespace testsupport
