#pragma once
// Input delivered to a client window through the X server, as a player's keyboard and mouse would.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

struct GLFWwindow;

// GLFW's X11 access (its native header would pull in headers of X extensions not needed here).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace xevents {

// A key or button event for the window with the fields both kinds share.
template <class Event>
Event eventFor(GLFWwindow* window, int type) {
    Event e{};
    e.type = type;
    e.display = glfwGetX11Display();
    e.window = glfwGetX11Window(window);
    e.root = DefaultRootWindow(e.display);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    return e;
}

template <class Event>
void deliver(Event& e, long mask) {
    XSendEvent(e.display, e.window, True, mask, reinterpret_cast<XEvent*>(&e));
    XFlush(e.display);
}

// Delivers a key event to the window as the X server would.
inline void sendKey(GLFWwindow* window, KeySym key, bool press) {
    XKeyEvent e = eventFor<XKeyEvent>(window, press ? KeyPress : KeyRelease);
    e.keycode = XKeysymToKeycode(e.display, key);
    deliver(e, press ? KeyPressMask : KeyReleaseMask);
}

// Delivers a press or release of mouse button 1..3 at (x, y) in the window.
inline void sendButton(GLFWwindow* window, unsigned button, int x, int y, bool press) {
    XButtonEvent e = eventFor<XButtonEvent>(window, press ? ButtonPress : ButtonRelease);
    e.x = x;
    e.y = y;
    e.button = button;
    deliver(e, press ? ButtonPressMask : ButtonReleaseMask);
}

// A player typing and clicking at his own pace into a client window while the window runs its
// frames: on a connection of its own to the X server, so it can run on a thread of its own. Each
// event carries a time of its own, as the X server's events do.
class Typist {
public:
    explicit Typist(GLFWwindow* window) : display_(XOpenDisplay(nullptr)), window_(glfwGetX11Window(window)) {}
    ~Typist() {
        if (display_) XCloseDisplay(display_);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;
    bool ready() const { return display_ != nullptr; }

    // A key tapped for tapMs, then gapMs until the next; modifiers is an X state mask
    // (ControlMask) of keys held around it.
    void tap(KeySym key, unsigned modifiers = 0) {
        sendKey(key, true, modifiers);
        pause(tapMs);
        sendKey(key, false, modifiers);
        pause(gapMs);
    }
    // A key pressed just before another window takes the keyboard, as when another program opens
    // a window; released while the keyboard is away, which comes back after awayMs.
    void tapWhileKeyboardAway(KeySym key) {
        // The window has the keyboard first, so that it loses it.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        sendKey(key, true, 0);
        XSetInputFocus(display_, None, RevertToNone, CurrentTime);
        XFlush(display_);
        pause(tapMs);
        sendKey(key, false, 0);
        pause(awayMs);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
        pause(gapMs);
    }
    // Each character of text, as its key: lower-case letters and digits.
    void type(const std::string& text) {
        for (char c : text) tap(XStringToKeysym(std::string(1, c).c_str()));
    }
    // Control held down around a key.
    void withControl(KeySym key) {
        sendKey(XK_Control_L, true, 0);
        pause(tapMs);
        tap(key, ControlMask);
        sendKey(XK_Control_L, false, ControlMask);
        pause(gapMs);
    }
    // The pointer moved to (x, y) of the window and button 1 tapped there.
    void click(int x, int y) {
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, x, y);
        XFlush(display_);
        sendButton(x, y, true);
        pause(tapMs);
        sendButton(x, y, false);
        pause(gapMs);
    }
    // Two clicks at (x, y), their presses apartMs apart.
    void doubleClick(int x, int y, int apartMs) {
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, x, y);
        XFlush(display_);
        sendButton(x, y, true);
        pause(tapMs);
        sendButton(x, y, false);
        pause(apartMs - tapMs);
        sendButton(x, y, true);
        pause(tapMs);
        sendButton(x, y, false);
        pause(gapMs);
    }

    int tapMs = 12;
    int gapMs = 60;
    // Longer than a few frames: the window sees the keyboard go and come back in different frames.
    int awayMs = 400;

private:
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0)); }
    Time now() const {
        return Time(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count() + 1);
    }
    template <class Event>
    Event event(int type, unsigned state) const {
        Event e{};
        e.type = type;
        e.display = display_;
        e.window = window_;
        e.root = DefaultRootWindow(display_);
        e.subwindow = None;
        e.time = now();
        e.state = state;
        e.same_screen = True;
        return e;
    }
    void sendKey(KeySym key, bool press, unsigned state) {
        XKeyEvent e = event<XKeyEvent>(press ? KeyPress : KeyRelease, state);
        e.keycode = XKeysymToKeycode(display_, key);
        XSendEvent(display_, window_, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        XFlush(display_);
    }
    void sendButton(int x, int y, bool press) {
        XButtonEvent e = event<XButtonEvent>(press ? ButtonPress : ButtonRelease, press ? 0 : Button1Mask);
        e.x = x;
        e.y = y;
        e.button = 1;
        XSendEvent(display_, window_, True, press ? ButtonPressMask : ButtonReleaseMask, reinterpret_cast<XEvent*>(&e));
        XFlush(display_);
    }

    Display* display_;
    Window window_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace xevents
