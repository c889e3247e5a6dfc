#pragma once
// A player at the keyboard and mouse of a client window whose frames come slower than he types
// (three times a second unless a test says otherwise): the test drives the window's clock and hands
// the window what the player did between frames at his pace, as the window's callbacks would, so
// every run sees the same frames whatever the machine. Screen tests without a window hand the same
// player's input to the input queue themselves.
#include "app/key_queue.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace slowinput {

constexpr double kFrame = 1.0 / 3; // seconds a frame takes on the driven clock unless said otherwise
// The X server's own key repeat: a held key repeats after 660 ms, 25 times a second.
constexpr double kKeyboardRepeatDelay = 0.66;
constexpr double kKeyboardRepeatEvery = 1.0 / 25;

inline int keyOf(char c) {
    if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
    if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
    if (c == '-') return GLFW_KEY_MINUS;
    if (c == '/') return GLFW_KEY_SLASH;
    return GLFW_KEY_SPACE;
}

// What a player does with keyboard and mouse, each at its second after the start, handed to the
// window as its callbacks hand it: a key's press, then the character it types, then later its
// release.
class Player {
public:
    double every = 0.08; // from one key's press to the next
    double hold = 0.05;  // from a key's press to its release (longer than every when keys overlap)

    void type(const std::string& text) {
        for (char c : text) key(keyOf(c), static_cast<unsigned char>(c));
    }
    void tap(int glfwKey) { key(glfwKey, 0); }
    // A key held for `seconds`, with a modifier (Shift, Control, Alt) held round it when given, as
    // the keyboard sends it: the press, the window's repeats once the keyboard repeats the key
    // (it never repeats a modifier), and the releases.
    void holdKey(int glfwKey, double seconds, int modifier = 0) {
        const double from = next_;
        if (modifier) {
            add(from, [modifier] { keyqueue::onKey(modifier, GLFW_PRESS); });
            next_ += every;
        }
        add(next_, [glfwKey] { keyqueue::onKey(glfwKey, GLFW_PRESS); });
        const double up = next_ + seconds;
        for (double at = next_ + kKeyboardRepeatDelay; at < up; at += kKeyboardRepeatEvery)
            add(at, [glfwKey] { keyqueue::onKey(glfwKey, GLFW_REPEAT); });
        add(up, [glfwKey] { keyqueue::onKey(glfwKey, GLFW_RELEASE); });
        next_ = up + every;
        if (modifier) {
            add(next_, [modifier] { keyqueue::onKey(modifier, GLFW_RELEASE); });
            next_ += every;
        }
    }
    void click(ImVec2 at) {
        add(next_, [at, t = next_] { keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, at.x, at.y, t); });
        add(next_ + 0.08, [at, t = next_ + 0.08] {
            keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, at.x, at.y, t);
        });
        next_ += 0.08 + every;
    }
    void wait(double seconds) { next_ += seconds; }
    // The second of the last thing done, and the one at which the next will be done.
    double end() const { return events_.empty() ? 0.0 : events_.back().at; }
    double next() const { return next_; }
    // Hands the window everything done up to `seconds`.
    void deliverUntil(double seconds) {
        while (handed_ < events_.size() && events_[handed_].at <= seconds) events_[handed_++].act();
    }
    bool done() const { return handed_ == events_.size(); }

private:
    struct Event {
        double at;
        std::function<void()> act;
    };
    void key(int glfwKey, unsigned character) {
        add(next_, [glfwKey, character] {
            keyqueue::onKey(glfwKey, GLFW_PRESS);
            if (character) keyqueue::onChar(character);
        });
        add(next_ + hold, [glfwKey] { keyqueue::onKey(glfwKey, GLFW_RELEASE); });
        next_ += every;
    }
    void add(double at, std::function<void()> act) {
        Event e{at, std::move(act)};
        // In time order; among events of one second, in the order they were added.
        events_.insert(std::upper_bound(events_.begin(), events_.end(), e, [](const Event& a, const Event& b) {
                           return a.at < b.at;
                       }),
                       std::move(e));
    }
    std::vector<Event> events_;
    size_t handed_ = 0;
    double next_ = 0;
};

// The window's clock driven from the test: from start(), each frame sets it a frame's length (a
// third of a second unless given) on and hands the window what the player did in that time. A
// frame that really took longer (a busy machine) leaves the clock where it is rather than turn it
// back, which the UI refuses; what the player does still reaches the window by the count of frames.
class SlowFrames {
public:
    explicit SlowFrames(double frameSeconds = kFrame) : length_(frameSeconds) {}
    void start() {
        clock_ = glfwGetTime();
        frame_ = 0;
        running_ = true;
    }
    bool running() const { return running_; }
    // Once a frame, after the frame was drawn: the player's seconds since start().
    double step(Player& player) {
        if (!running_) return 0;
        ++frame_;
        clock_ = std::max(clock_ + length_, glfwGetTime());
        glfwSetTime(clock_);
        const double seconds = frame_ * length_;
        player.deliverUntil(seconds);
        return seconds;
    }
    int frame() const { return frame_; }

private:
    double length_;
    double clock_ = 0;
    int frame_ = 0;
    bool running_ = false;
};

// The first frame after start() whose step hands the window what was done at `seconds`.
inline int stepHanding(double seconds, double frameSeconds = kFrame) {
    int step = 1;
    while (step * frameSeconds < seconds) ++step;
    return step;
}

// Plays everything the player does through frames of `frame` seconds drawn by drawFrame (headless:
// the test sets each frame's time), then four more frames for what the key queue still holds.
inline void playThrough(Player& player, double frame, const std::function<void(float)>& drawFrame) {
    for (double t = 0; !player.done() && t < 30; t += frame) {
        player.deliverUntil(t);
        ImGui::GetIO().DeltaTime = float(frame);
        keyqueue::beginFrame();
        drawFrame(float(frame));
    }
    for (int i = 0; i < 4; ++i) {
        keyqueue::beginFrame();
        drawFrame(float(frame));
    }
}

} // namespace slowinput
