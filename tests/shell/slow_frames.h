#pragma once
// A player at the keyboard and mouse of a client window whose frames come three times a second,
// for the window tests: the test drives the window's clock (a third of a second per frame) and
// hands the window what the player did between frames at his pace, as the window's callbacks
// would, so every run sees the same frames whatever the machine.
#include "app/key_queue.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace slowinput {

constexpr double kFrame = 1.0 / 3; // seconds a frame takes on the driven clock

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

// The window's clock driven from the test: from start(), each frame sets it a third of a second
// on and hands the window what the player did in that third. A frame that really took longer
// (a busy machine) leaves the clock where it is rather than turn it back, which the UI refuses;
// what the player does still reaches the window by the count of frames.
class SlowFrames {
public:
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
        clock_ = std::max(clock_ + kFrame, glfwGetTime());
        glfwSetTime(clock_);
        const double seconds = frame_ * kFrame;
        player.deliverUntil(seconds);
        return seconds;
    }
    int frame() const { return frame_; }

private:
    double clock_ = 0;
    int frame_ = 0;
    bool running_ = false;
};

// The first frame after start() whose step hands the window what was done at `seconds`.
inline int stepHanding(double seconds) {
    int step = 1;
    while (step * kFrame < seconds) ++step;
    return step;
}

} // namespace slowinput
