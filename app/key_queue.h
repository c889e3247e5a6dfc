#pragma once
// Keys tapped faster than a frame. GLFW delivers a press and its release in one poll, and the UI
// library samples key state once a frame without an event queue, so on a slow frame a quick tap of
// Tab, Enter, Escape or an arena key would never be seen. The window's key events are queued here
// per key and the UI's key state takes one change a frame: a tap is down for one frame and up in
// the next, two taps are two presses. Mouse buttons need nothing of this: the UI backend already
// keeps a press that was released within the frame. Main thread only.
struct GLFWwindow;

namespace keyqueue {

// Takes over the window's key callback after the UI backend installed its own, which it calls.
void install(GLFWwindow* window);
// One key event of the window (GLFW action), after the UI backend applied it.
void onKey(int key, int action);
// Hands the UI the next queued change of each key; called after the events are polled, before
// the UI's frame starts.
void beginFrame();
// The key's state for this frame as the UI sees it.
bool keyDown(int key);

} // namespace keyqueue
