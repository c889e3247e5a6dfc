#pragma once
// Input delivered to a client window through the X server, as a player's keyboard and mouse would.
#include <X11/Xlib.h>
#include <X11/keysym.h>

struct GLFWwindow;

// GLFW's X11 access (its native header would pull in headers of X extensions not needed here).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace xevents {

// Delivers a key event to the window as the X server would.
inline void sendKey(GLFWwindow* window, KeySym key, bool press) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, key);
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(d);
}

// Delivers a press or release of mouse button 1..3 at (x, y) in the window.
inline void sendButton(GLFWwindow* window, unsigned button, int x, int y, bool press) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    XButtonEvent e{};
    e.type = press ? ButtonPress : ButtonRelease;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.x = x;
    e.y = y;
    e.same_screen = True;
    e.button = button;
    XSendEvent(d, w, True, press ? ButtonPressMask : ButtonReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(d);
}

} // namespace xevents
