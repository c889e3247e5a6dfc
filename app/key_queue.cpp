#include "app/key_queue.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <deque>

namespace keyqueue {

namespace {

constexpr int kKeys = 512;   // the UI's key array
constexpr int kButtons = 5;  // the UI's mouse buttons
// Bounded for a flood only: what a player types is never dropped. Each Enter of the arena's chat
// takes three frames while the keyboard moves, so at a frame or two a second a quick typist runs
// ahead of the frames line after line; this holds ten minutes of his typing (three events a key
// at 18 keys a second).
constexpr size_t kMaxQueued = size_t(1) << 15;
// A press of Tab, Enter or Escape moves the keyboard over the frames that follow: the screen that
// sees it asks for the keyboard in that frame (Enter opens the arena's chat line), the UI gives the
// field the keyboard in the next, and tells the screens that a field has it (its text-input flag,
// which keeps letters from acting as the arena's hotkeys) in the one after. What was typed after
// the press waits these frames out.
constexpr int kKeyboardMoveFrames = 2;

enum class Kind { Key, Char, Button, Focus };

struct Event {
    Kind kind = Kind::Key;
    int code = 0;            // key or button
    bool down = false;       // pressed, or for a focus change: the window has the keyboard
    unsigned int character = 0;
    ImVec2 place;            // the pointer at a button change
    double at = 0;           // when the window received it (seconds, GLFW's clock)
};

std::deque<Event> queued;
// Frames left in which only key releases and focus changes are handed over while the keyboard moves.
int settling = 0;
// The buttons as the UI has been handed them (the backend writes the window's newest state into
// the UI's every frame). The keys' state lives in the UI's own key array, which only the queue
// changes once the backend no longer gets the key events.
std::array<bool, kButtons> buttons{};
// Each button's last press handed to the UI: when it happened, and whether it ended a double click.
std::array<double, kButtons> lastPressAt{};
std::array<bool, kButtons> lastPressPaired{};
// Typing keys tapped within the last frame while no field took the text: down for that frame, up
// from the next.
std::bitset<kKeys> releaseNext;
// Keys the window reported as repeating since their last press, and the UI's own delay before a
// held key repeats.
std::bitset<kKeys> repeating;
float repeatDelay = 0.25f;
// The window's repeats of each key since the last frame, and those of them the UI does not act on
// in this frame: it acts on a held key at most once a frame, where the keyboard may have repeated
// it eight times during one slow frame.
std::array<int, kKeys> repeatsWaiting{};
std::array<int, kKeys> repeatsBeyondFrame{};

void updateModifiers(ImGuiIO& io) {
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

// A full queue gives way at its oldest end: a key or button keeps the state it was changed to
// (so nothing stays held), a character is lost.
void push(const Event& e) {
    if (queued.size() >= kMaxQueued) {
        const Event& old = queued.front();
        if (old.kind == Kind::Key && ImGui::GetCurrentContext()) ImGui::GetIO().KeysDown[old.code] = old.down;
        else if (old.kind == Kind::Focus && ImGui::GetCurrentContext()) ImGui::GetIO().AddFocusEvent(old.down);
        else if (old.kind == Kind::Button) buttons[size_t(old.code)] = old.down;
        queued.pop_front();
    }
    queued.push_back(e);
}

// The UI tells a double click by the time between the frames that saw the two presses; handed
// over a frame apart each, two quick presses would seem slower than they were, and presses held
// back behind other input faster. The UI is given the time between the presses themselves (a
// third press is never a second double click).
void judgeDoubleClick(ImGuiIO& io, const Event& press) {
    const size_t b = size_t(press.code);
    const double apart = press.at - lastPressAt[b];
    const bool paired = lastPressAt[b] >= 0 && !lastPressPaired[b] && apart >= 0 && apart < io.MouseDoubleClickTime;
    // The UI's clock of the coming frame, against which it measures the time since the last click;
    // presses further apart than a double click are never paired, however close their frames.
    const double frameTime = ImGui::GetTime() + io.DeltaTime;
    io.MouseClickedTime[b] = paired ? frameTime - apart : frameTime - 2.0 * io.MouseDoubleClickTime - 1.0;
    lastPressAt[b] = press.at;
    lastPressPaired[b] = paired;
}

// Keys that type characters, and Shift: a text field acts on none of them, so they go with the
// characters around them. Every other key (Enter, Tab, Escape, Backspace, the arrows, Control, the
// function keys) acts on the field or a screen, or decides whether the field takes characters at
// all: the characters typed before it are handed in an earlier frame, those after it in a later.
bool quietKey(int key) {
    return (key >= GLFW_KEY_SPACE && key < GLFW_KEY_ESCAPE) || (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_ADD) ||
           key == GLFW_KEY_KP_EQUAL || key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT;
}

// Control (and Alt or Super with it) decides whether a field takes the frame's characters at all;
// the release of any other key after characters changes nothing they do.
bool modifierKey(int key) { return key >= GLFW_KEY_LEFT_CONTROL && key <= GLFW_KEY_RIGHT_SUPER && !quietKey(key); }

// Shift, Control, Alt and Super: the keyboard holds them with other keys and never repeats them.
bool keyboardNeverRepeats(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

// A text field takes a frame's characters before it looks at Enter, and the screens read a field
// after it was drawn: an Enter may follow the characters typed before it in their frame.
bool enterKey(int key) { return key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER; }

bool movesKeyboard(int key) {
    return key == GLFW_KEY_TAB || key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER || key == GLFW_KEY_ESCAPE;
}

void keyCallback(GLFWwindow*, int key, int, int action, int) { onKey(key, action); }

void charCallback(GLFWwindow*, unsigned int codepoint) { onChar(codepoint); }

void focusCallback(GLFWwindow*, int focused) { onFocus(focused != 0); }

void mouseButtonCallback(GLFWwindow* window, int button, int action, int) {
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    onMouseButton(button, action, float(x), float(y), glfwGetTime());
}

} // namespace

void install(GLFWwindow* window) {
    queued.clear();
    settling = 0;
    releaseNext.reset();
    buttons.fill(false);
    lastPressAt.fill(-1);
    lastPressPaired.fill(false);
    repeating.reset();
    repeatsWaiting.fill(0);
    repeatsBeyondFrame.fill(0);
    if (ImGui::GetCurrentContext()) repeatDelay = ImGui::GetIO().KeyRepeatDelay;
    if (!window) return;
    glfwSetKeyCallback(window, keyCallback);
    glfwSetCharCallback(window, charCallback);
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetWindowFocusCallback(window, focusCallback);
}

void onKey(int key, int action) {
    if (key < 0 || key >= kKeys) return;
    if (action == GLFW_REPEAT) {
        repeating.set(size_t(key));
        ++repeatsWaiting[size_t(key)];
    }
    if (action == GLFW_PRESS) {
        repeating.reset(size_t(key));
        repeatsWaiting[size_t(key)] = 0;
    }
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    Event e;
    e.kind = Kind::Key;
    e.code = key;
    e.down = action == GLFW_PRESS;
    push(e);
}

void onChar(unsigned int codepoint) {
    if (codepoint == 0) return;
    Event e;
    e.kind = Kind::Char;
    e.character = codepoint;
    push(e);
}

void onMouseButton(int button, int action, float x, float y, double at) {
    if (button < 0 || button >= kButtons || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    Event e;
    e.kind = Kind::Button;
    e.code = button;
    e.down = action == GLFW_PRESS;
    e.place = ImVec2(x, y);
    e.at = at;
    push(e);
}

void onFocus(bool focused) {
    Event e;
    e.kind = Kind::Focus;
    e.down = focused;
    push(e);
}

void beginFrame() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    std::bitset<kKeys> keyChanged;
    // The taps of the last frame end now; the keys change no more in this frame.
    for (int key = 0; key < kKeys; ++key)
        if (releaseNext[size_t(key)]) {
            io.KeysDown[key] = false;
            keyChanged.set(size_t(key));
        }
    releaseNext.reset();
    // Keys whose press in this frame typed a character (the window reports the character right
    // after the press).
    std::bitset<kKeys> typedByPress;
    std::bitset<kButtons> buttonChanged;
    bool typed = false;
    bool actingKeyPressed = false; // a key a field or a screen acts on went down
    bool actingKeyChanged = false; // such a key went down or up
    bool clickPlace = false;
    ImVec2 place;
    // A text field took the keyboard's text in the last frame, and keeps it until a key or a click
    // moves it (which ends what this frame takes).
    const bool fieldHasKeyboard = GImGui->WantTextInputNextFrame > 0;
    const bool keyboardMoving = settling > 0;
    if (keyboardMoving) --settling;
    // Typing that no field takes must not hold back a click behind it: a key typed twice then
    // counts once in the frame rather than waiting for the next.
    const bool clickWaiting =
        !fieldHasKeyboard && std::any_of(queued.begin(), queued.end(), [](const Event& e) { return e.kind == Kind::Button; });
    int lastPress = -1; // the key pressed by the event just handed
    while (!queued.empty()) {
        const Event& e = queued.front();
        // While the keyboard moves, only key releases and focus changes at the front go on (a
        // focus loss releases every key): a key held on over slow frames would repeat, and a
        // second Tab takes the keyboard on to the next field.
        if (keyboardMoving && !(e.kind == Kind::Key && !e.down) && e.kind != Kind::Focus) break;
        // Behind the taps of typing keys only more typing goes with them: a key that acts, or a
        // click, has a frame of its own as it has behind a single tap.
        if (releaseNext.any() && e.kind != Kind::Char && !(e.kind == Kind::Key && quietKey(e.code))) break;
        int pressed = -1;
        if (e.kind == Kind::Key) {
            bool& state = io.KeysDown[e.code];
            const size_t code = size_t(e.code);
            if (e.down && releaseNext[code]) {
                // Typed again within the frame with no field taking the text.
                if (!clickWaiting) break;
                releaseNext.reset(code);
                queued.pop_front();
                continue;
            }
            if (state != e.down) {
                const bool quiet = quietKey(e.code);
                if (keyChanged[code] && quiet && !fieldHasKeyboard) {
                    // No field takes the text: a typing key tapped within the frame is down for
                    // this frame and up in the next, and the typing behind it goes on, so that a
                    // line typed while nothing takes it is handed over in the frame it arrives
                    // instead of one key a frame, with every click behind it waiting.
                    if (!e.down) releaseNext.set(code);
                    else if (!clickWaiting) break; // released at the start of this frame: typed again
                    lastPress = -1;
                    queued.pop_front();
                    continue;
                }
                if (keyChanged[code]) {
                    // A typing key tapped within the frame while a field takes the text: its
                    // character is what counts, and the key never shows as down.
                    if (e.down || !typedByPress[code] || !fieldHasKeyboard) break;
                    state = false;
                    keyChanged.reset(code);
                    typedByPress.reset(code);
                    lastPress = -1;
                    queued.pop_front();
                    continue;
                }
                if (buttonChanged.any() || (typed && !quiet && (e.down ? !enterKey(e.code) : modifierKey(e.code)))) break;
                state = e.down;
                keyChanged.set(code);
                if (e.down && !quiet) actingKeyPressed = true;
                if (!quiet) actingKeyChanged = true;
                if (e.down) pressed = e.code;
                if (e.down && movesKeyboard(e.code)) {
                    settling = kKeyboardMoveFrames;
                    queued.pop_front();
                    break;
                }
                // The repeats of a released key that the field acts on in this frame come before
                // what was done after the release (the letters typed, Shift let go).
                if (!e.down && repeating[code] && repeatsWaiting[code] > 0) {
                    queued.pop_front();
                    break;
                }
            }
        } else if (e.kind == Kind::Char) {
            if (actingKeyPressed || buttonChanged.any()) break;
            io.AddInputCharacter(e.character);
            typed = true;
            if (lastPress >= 0) typedByPress.set(size_t(lastPress));
        } else if (e.kind == Kind::Focus) {
            // The UI releases every key when the window loses the keyboard, at the start of the
            // frame it is told: key changes and characters handed in that frame would be wiped
            // with them, so a focus change has a frame of its own.
            if (keyChanged.any() || typed || buttonChanged.any()) break;
            io.AddFocusEvent(e.down);
            queued.pop_front();
            break;
        } else {
            bool& state = buttons[size_t(e.code)];
            if (state != e.down) {
                // With no field holding the keyboard, only what a field would act on keeps a click
                // from going with key changes: the characters and the keys that edit.
                if (buttonChanged[size_t(e.code)] || typed || (fieldHasKeyboard ? keyChanged.any() : actingKeyChanged)) break;
                state = e.down;
                buttonChanged.set(size_t(e.code));
                place = e.place;
                clickPlace = true;
                if (e.down) judgeDoubleClick(io, e);
            }
        }
        lastPress = pressed;
        queued.pop_front();
    }
    // The backend wrote the window's newest button state; the UI gets the state the queue reached.
    for (int button = 0; button < kButtons; ++button) io.MouseDown[button] = buttons[size_t(button)];
    if (clickPlace) io.MousePos = place;
    if (keyChanged.any()) updateModifiers(io);
    // The UI repeats a key held over frames by the frames' time: at three frames a second a tap
    // held across two frames would repeat, a second Enter or Backspace. A key held down in the UI
    // repeats only once the window reported it repeating, as the keyboard repeats a held key.
    // The keyboard never repeats Shift, Control, Alt or Super, and one held with another key
    // would keep that key from repeating too: the UI's delay is one for all keys.
    float delay = repeatDelay;
    for (int key = 0; key < kKeys; ++key)
        if (io.KeysDown[key] && io.KeysDownDuration[key] >= 0 && !repeating[size_t(key)] && !keyboardNeverRepeats(key))
            delay = std::max(delay, io.KeysDownDuration[key] + io.DeltaTime + 0.001f);
    io.KeyRepeatDelay = delay;
    // Of the repeats of a key held down in the UI, the UI acts on one in this frame; of those of a
    // key released in this frame, on none.
    for (int key = 0; key < kKeys; ++key) {
        const size_t k = size_t(key);
        const int waiting = repeating[k] ? repeatsWaiting[k] : 0;
        repeatsBeyondFrame[k] = io.KeysDown[key] ? std::max(waiting - 1, 0) : keyChanged[k] ? waiting : 0;
        if (io.KeysDown[key] || keyChanged[k] || !repeating[k]) repeatsWaiting[k] = 0;
    }
}

namespace {

int previousLetter(const char* text, int at) {
    while (at > 0 && (static_cast<unsigned char>(text[--at]) & 0xC0) == 0x80) {}
    return at;
}

int nextLetter(const char* text, int length, int at) {
    if (at < length) ++at;
    while (at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

} // namespace

int repeatHeldKeys(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
    const ImGuiIO& io = ImGui::GetIO();
    // Word moves and the keys held with Control, Alt or Super act once a frame, as the UI has them.
    if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return 0;
    const int left = repeatsBeyondFrame[GLFW_KEY_LEFT], right = repeatsBeyondFrame[GLFW_KEY_RIGHT];
    const int back = repeatsBeyondFrame[GLFW_KEY_BACKSPACE], del = repeatsBeyondFrame[GLFW_KEY_DELETE];
    if (left > 0 || right > 0) {
        int cursor = data->CursorPos;
        for (int i = 0; i < left; ++i) cursor = previousLetter(data->Buf, cursor);
        for (int i = 0; i < right; ++i) cursor = nextLetter(data->Buf, data->BufTextLen, cursor);
        if (io.KeyShift) {
            // The selection keeps its anchor and follows the cursor.
            if (!data->HasSelection()) data->SelectionStart = data->CursorPos;
            data->SelectionEnd = cursor;
        } else {
            data->SelectionStart = data->SelectionEnd = cursor;
        }
        data->CursorPos = cursor;
    }
    if ((back > 0 || del > 0) && !(data->Flags & ImGuiInputTextFlags_ReadOnly) && !data->HasSelection()) {
        int from = data->CursorPos, to = data->CursorPos;
        for (int i = 0; i < back; ++i) from = previousLetter(data->Buf, from);
        for (int i = 0; i < del; ++i) to = nextLetter(data->Buf, data->BufTextLen, to);
        if (to > from) data->DeleteChars(from, to - from);
    }
    return 0;
}

bool keyDown(int key) {
    if (key < 0 || key >= kKeys || !ImGui::GetCurrentContext()) return false;
    return ImGui::GetIO().KeysDown[key];
}

} // namespace keyqueue
