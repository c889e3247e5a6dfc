#pragma once
// Input delivered to a client window through the X server, as a player's keyboard and mouse would.
#include <X11/Xlib.h>
#include <X11/keysym.h>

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

} // namespace xevents
