#pragma once
// Keys, characters and mouse buttons in the order they were typed and clicked. GLFW delivers
// everything that happened since the last frame in one poll, and the UI library samples key and
// button state once a frame and takes all characters of a frame at once, without an event queue:
// on a slow frame a quick tap of Tab, Enter, Escape or an arena key would never be seen, and
// characters typed after a Tab, an Enter or a click would reach the field that had the keyboard
// before it. The window's key changes, characters and button changes are queued here in the order
// the window delivered them, and each frame hands the UI the next part of the queue:
// - a key or button changes at most once a frame: a tap is down for one frame and up in the next,
//   except a tap of a key that typed a character while a text field takes the text: the field
//   takes the character, and the key never shows as down;
// - characters go with the keys that typed them and with Shift, as many as wait: a text field
//   acts on none of these keys, so they cannot disturb the characters' order;
// - while no text field takes the text, the typing keys tapped within a frame are down for that
//   frame and up in the next, so what is typed is handed over in the frame it arrives, not one
//   key a frame: a click behind it waits a frame, not one for each key (a key typed twice before
//   a click counts once);
// - characters behind a press of any other key (Backspace, an arrow, Control) or a button change
//   wait for the next frame, so a Backspace takes what was typed before it, and a click moves the
//   keyboard before the letters typed after it arrive;
// - such a key press, the release of Control, Alt or Super, or a button change behind characters
//   waits for the next frame, so the letters reach the field before a Tab or a click takes the
//   keyboard away; only an Enter goes with the letters typed before it, as a field takes its
//   letters before it looks at Enter;
// - after a press of Tab, Enter or Escape nothing but key releases and focus changes is handed
//   over until the keyboard has moved to where the press sends it (two frames), so a letter typed
//   after the Enter that opens the arena's chat line goes into the line and is not taken as a
//   hotkey;
// - the window gaining or losing the keyboard has a frame of its own: the UI releases every key
//   when the window loses the keyboard, and would take with them what was typed before.
// - a key the UI has down repeats only once the window reports it repeating: the UI repeats a
//   held key by the frames' time, so at three frames a second a tap held across two frames
//   would be a second Enter or Backspace. Shift, Control, Alt and Super, which the keyboard never
//   repeats, do not hold back the keys held with them (Ctrl+=, Shift+Left).
// A click takes the pointer's place at the moment of the click, and two presses are a double
// click by the time between them, not between the frames that took them. Main thread only.
struct GLFWwindow;
struct ImGuiInputTextCallbackData;

namespace keyqueue {

// Takes over the window's key, character, mouse button and focus callbacks after the UI backend
// installed its own; the queue feeds the UI in their place.
void install(GLFWwindow* window);
// One key event of the window (GLFW key and action).
void onKey(int key, int action);
// One character the window's keyboard typed.
void onChar(unsigned int codepoint);
// One mouse button event of the window (GLFW button and action) with the pointer's place and the
// time it happened (GLFW's clock).
void onMouseButton(int button, int action, float x, float y, double at);
// The window gained (true) or lost the keyboard.
void onFocus(bool focused);
// Hands the UI this frame's part of the queue; called after the UI backend's frame start, before
// the UI's own.
void beginFrame();
// A text field's callback (with ImGuiInputTextFlags_CallbackAlways) for fields on slow frames: the
// UI acts on a held key once a frame, so Left, Right, Backspace and Delete held through a frame in
// which the keyboard repeated them more often move the cursor (with Shift, the selection) or delete
// as many letters as the keyboard repeated them.
int repeatHeldKeys(ImGuiInputTextCallbackData* data);
// The key's state for this frame as the UI sees it.
bool keyDown(int key);

} // namespace keyqueue
