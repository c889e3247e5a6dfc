/*
 * Turns the first connected game controller into button presses, stick values and a mouse cursor
 * for ImGui. poll() shifts the current buttons into the previous ones, chooses a pad, reads it
 * through g_backend and passes any new press to captureStep. The query functions then compare the
 * two button sets, so poll() belongs once in each frame, ahead of them and of updateCursor(). All
 * of this state lives in g_dev. While a binding is being captured, the action queries and sticks
 * read as idle, but rawPressed() still answers.
 */
#include "app/gamepad.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/log.h"

namespace gamepad {
namespace {

constexpr float kDeadZone = 0.18f;
constexpr float kTriggerThreshold = 0.55f;
constexpr float kStickCursorSpeed = 980.0f; // pixels a second at full deflection
constexpr float kDpadCursorSpeed = 420.0f;
// The real mouse takes over the cursor once it moves more than this in a frame.
constexpr double kMouseJump = 1.5;

bool glfwIsGamepad(int id) { return glfwJoystickPresent(id) && glfwJoystickIsGamepad(id); }

// Leaves out untouched when GLFW has no state for the joystick. The six axes keep GLFW's order:
// left x, left y, right x, right y, left trigger, right trigger.
bool glfwReadState(int id, PadState& out) {
    GLFWgamepadstate st;
    if (!glfwGetGamepadState(id, &st)) return false;
    for (int i = 0; i < kButtonCount; ++i) out.buttons[i] = st.buttons[i] == GLFW_PRESS;
    for (int i = 0; i < 6; ++i) out.axes[i] = st.axes[i];
    return true;
}

// GLFW returns null for a joystick that is absent or has no mapping, and building a std::string
// from null is undefined.
std::string orEmpty(const char* s) { return s ? s : ""; }
std::string glfwJoyName(int id) { return orEmpty(glfwGetJoystickName(id)); }
std::string glfwPadName(int id) { return orEmpty(glfwGetGamepadName(id)); }
std::string glfwGuid(int id) { return orEmpty(glfwGetJoystickGUID(id)); }
double glfwNow() { return glfwGetTime(); }
bool glfwEscape(GLFWwindow* w) { return w && glfwGetKey(w, GLFW_KEY_ESCAPE) == GLFW_PRESS; }

bool glfwCursor(GLFWwindow* w, double& x, double& y) {
    if (!w) return false;
    glfwGetCursorPos(w, &x, &y);
    return true;
}

// The entries are positional, and the two name functions and the GUID one share a signature, so
// swapping them would still compile.
const PadBackend kGlfwBackend{glfwIsGamepad, glfwReadState, glfwJoyName, glfwPadName,
                              glfwGuid,      glfwNow,       glfwEscape,  glfwCursor};

struct Device {
    int joystickId = -1; // -1 at start, so a start without a controller logs nothing
    bool connected = false;
    std::string name;
    int family = kFamilyUnknown;
    double connectTime = 0.0;
    bool held[kButtonCount] = {};
    bool prevHeld[kButtonCount] = {};
    bool rightTrigger = false;
    bool leftTrigger = false;
    bool prevRightTrigger = false;
    bool prevLeftTrigger = false;
    float leftX = 0, leftY = 0, rightX = 0;
    GLFWwindow* window = nullptr;
    bool cursorMode = true;
    // False makes updateCursor() start from the middle of the display.
    bool cursorPlaced = false;
    float cursorX = 0, cursorY = 0;
    double lastMouseX = 0, lastMouseY = 0;
    bool lastMouseKnown = false;
    // True while the pad is what holds ImGui's left mouse button down, so that only the pad's own
    // press gets released.
    bool virtualButton = false;
};

const PadBackend* g_backend = &kGlfwBackend;
Device g_dev;

// Leaves the previous-state fields alone; the next poll() overwrites them with these cleared
// values, so a lost pad produces no new press.
void clearInputs() {
    std::fill(std::begin(g_dev.held), std::end(g_dev.held), false);
    g_dev.rightTrigger = g_dev.leftTrigger = false;
    g_dev.leftX = g_dev.leftY = g_dev.rightX = 0.0f;
}

const char* familyText(int f) {
    switch (f) {
    case kFamilyXbox: return "Xbox";
    case kFamilyPs4: return "PS4";
    case kFamilyPs5: return "PS5";
    default: return "?";
    }
}

// A code that is neither a trigger nor a valid button index, negative ones included, reads as not
// held and never indexes the array.
bool heldCode(int code) {
    if (code == kRightTrigger) return g_dev.rightTrigger;
    if (code == kLeftTrigger) return g_dev.leftTrigger;
    if (code >= 0 && code < kButtonCount) return g_dev.held[code];
    return false;
}

// The first button that went down this frame, in the order capture takes them; -1 for none.
int firstNewPress() {
    for (int i = 0; i < kButtonCount; ++i) {
        // The guide button opens the system's overlay on most pads; it is never bound.
        if (i == kGuideButton) continue;
        if (g_dev.held[i] && !g_dev.prevHeld[i]) return i;
    }
    if (g_dev.rightTrigger && !g_dev.prevRightTrigger) return kRightTrigger;
    if (g_dev.leftTrigger && !g_dev.prevLeftTrigger) return kLeftTrigger;
    return -1;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool active() { return g_dev.connected && !isCapturing(); }

} // namespace

const PadBackend& glfwPadBackend() { return kGlfwBackend; }

// Null selects GLFW again. Only the pointer is kept, so the backend must outlive its use.
// Everything known about the pad is dropped, but the window survives because it is set separately.
void setPadBackend(const PadBackend* backend) {
    g_backend = backend ? backend : &kGlfwBackend;
    GLFWwindow* window = g_dev.window;
    g_dev = Device{};
    g_dev.window = window;
}

void setWindow(GLFWwindow* window) { g_dev.window = window; }

// Reads two bytes starting at byte k as a little-endian 16-bit value: with k = 4, the characters
// "4c05" at positions 8 to 11 give 0x4C | (0x05 << 8) = 0x054C. A GUID that is too short or not
// hexadecimal there gives -1, which matches no id.
int hexByte(const std::string& guid, int k) {
    if (k < 0 || guid.size() < static_cast<size_t>(2 * k + 4)) return -1;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int d[4];
    for (int i = 0; i < 4; ++i) {
        d[i] = digit(guid[static_cast<size_t>(2 * k + i)]);
        if (d[i] < 0) return -1;
    }
    int low = d[0] * 16 + d[1];
    int high = d[2] * 16 + d[3];
    return low | (high << 8);
}

int familyFrom(const std::string& joystickName, const std::string& gamepadName, const std::string& guid) {
    std::string text = joystickName + " " + gamepadName;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    constexpr int kSony = 0x054C;
    constexpr int kMicrosoft = 0x045E;
    int vendor = hexByte(guid, 4);
    int product = hexByte(guid, 6);
    // GLFW's GUIDs on Linux keep two zero bytes between vendor and product: the product id then
    // sits at byte 8.
    if (product == 0) product = hexByte(guid, 8);
    bool sony = false;
    if (vendor == kSony) {
        sony = true;
    } else {
        bool skipNames = false;
        if (vendor != kMicrosoft) {
            // Some GUIDs carry the vendor two bytes earlier, with the product right behind it.
            // This position counts only if it holds one of the two known vendors.
            int v = hexByte(guid, 2);
            if (v == kSony || v == kMicrosoft) {
                vendor = v;
                product = hexByte(guid, 4);
            }
            if (v == kSony) {
                sony = true;
                skipNames = true;
            }
        }
        if (!skipNames)
            sony = contains(text, "sony") || contains(text, "dualshock") || contains(text, "dualsense") ||
                   contains(text, "playstation");
    }
    bool ps5Product = product == 0x0CE5 || product == 0x0CE6 || product == 0x0DF2;
    bool ps4Product = product == 0x05C4 || product == 0x09CC || product == 0x0BA0;

    // Names that state the model decide without a vendor. A product id counts only together with
    // Sony, as product numbers are unique only within one vendor.
    if (contains(text, "dualsense") || contains(text, "ps5") || contains(text, "dual sense") || (sony && ps5Product))
        return kFamilyPs5;
    if (contains(text, "dualshock") || contains(text, "ps4")) return kFamilyPs4;
    if (sony) {
        if (ps4Product) return kFamilyPs4;
        if (contains(text, "playstation(r)5") || contains(text, "playstation 5")) return kFamilyPs5;
    }
    if (contains(text, "xbox") || contains(text, "xinput") || contains(text, "x-box") || vendor == kMicrosoft ||
        contains(text, "microsoft") || guid.rfind("7869", 0) == 0)
        return kFamilyXbox;
    return kFamilyUnknown;
}

int familyOf(int id) {
    return familyFrom(g_backend->joystickName(id), g_backend->gamepadName(id), g_backend->guid(id));
}

// The dead zone is round, and the rest is stretched so that movement starts at 0 at its edge
// instead of jumping to 0.18. For (0.59, 0) the length becomes 0.41 / 0.82 = 0.5, giving (0.5, 0).
// A corner such as (1, 1) is capped at length 1. The early return also keeps a zero length out of
// the division.
void applyDeadZone(float& x, float& y) {
    float m = std::sqrt(x * x + y * y);
    if (m < kDeadZone) {
        x = y = 0.0f;
        return;
    }
    float scale = std::min((m - kDeadZone) / (1.0f - kDeadZone), 1.0f) / m;
    x *= scale;
    y *= scale;
}

// GLFW triggers rest at -1. Negative values map to 0 up to 0.5, which stays below the threshold:
// -0.2 becomes 0.4 and counts as up, while 0.6 is compared as it is and counts as down.
bool triggerDown(float v) {
    if (v < 0.0f) v = (v + 1.0f) * 0.5f;
    return v > kTriggerThreshold;
}

void poll() {
    // Has to come before anything below changes the held state, or the presses of this frame would
    // be lost.
    std::copy(std::begin(g_dev.held), std::end(g_dev.held), std::begin(g_dev.prevHeld));
    g_dev.prevRightTrigger = g_dev.rightTrigger;
    g_dev.prevLeftTrigger = g_dev.leftTrigger;

    int id = -1;
    for (int j = 0; j < kMaxJoysticks; ++j) {
        if (g_backend->isGamepad(j)) {
            id = j;
            break;
        }
    }
    // Entered only when the chosen index changes. After a failed read the index stays stored, so
    // the same pad is not announced again until the index has changed in between, for example to
    // -1 on unplugging.
    if (id != g_dev.joystickId) {
        g_dev.joystickId = id;
        g_dev.connected = id >= 0;
        g_dev.name.clear();
        g_dev.family = kFamilyUnknown;
        if (id < 0) {
            logInfo("Controller getrennt");
            clearInputs();
        } else {
            g_dev.name = g_backend->joystickName(id);
            if (g_dev.name.empty()) g_dev.name = g_backend->gamepadName(id);
            g_dev.family = familyOf(id);
            g_dev.connectTime = g_backend->now();
            g_dev.cursorPlaced = false;
            logInfo("Controller verbunden: " + (g_dev.name.empty() ? std::to_string(id) : g_dev.name) + " (" +
                    familyText(g_dev.family) + ")");
        }
    }

    if (g_dev.connected) {
        PadState st;
        if (!g_backend->readState(id, st)) {
            // Counts as gone until another pad appears; stale buttons would fire on reconnection.
            g_dev.connected = false;
            clearInputs();
            return;
        }
        for (int i = 0; i < kButtonCount; ++i) g_dev.held[i] = st.buttons[i];
        g_dev.rightTrigger = triggerDown(st.axes[5]);
        g_dev.leftTrigger = triggerDown(st.axes[4]);
        // GLFW's vertical axes grow downward; the sign is flipped so that up is positive.
        float lx = st.axes[0], ly = -st.axes[1];
        applyDeadZone(lx, ly);
        g_dev.leftX = lx;
        g_dev.leftY = ly;
        // The vertical part is needed only for the length in the round dead zone; it is not
        // stored.
        float rx = st.axes[2], ry = -st.axes[3];
        applyDeadZone(rx, ry);
        g_dev.rightX = rx;
    }

    bool escape = g_dev.window && g_backend->escapeHeld(g_dev.window);
    // Runs without a pad too, so capture still receives Escape and the lost connection.
    captureStep(escape, g_dev.connected, g_dev.connected ? firstNewPress() : -1);
}

bool connected() { return g_dev.connected; }
int family() { return g_dev.connected ? g_dev.family : kFamilyUnknown; }
const char* controllerName() { return g_dev.name.c_str(); }

float secondsSinceConnect() {
    if (!g_dev.connected) return -1.0f;
    return static_cast<float>(g_backend->now() - g_dev.connectTime);
}

// True only between the poll() that saw the button go down and the next one. It ignores capture,
// unlike buttonPressed().
bool rawPressed(int code) {
    if (code == kRightTrigger) return g_dev.rightTrigger && !g_dev.prevRightTrigger;
    if (code == kLeftTrigger) return g_dev.leftTrigger && !g_dev.prevLeftTrigger;
    if (code >= 0 && code < kButtonCount) return g_dev.held[code] && !g_dev.prevHeld[code];
    return false;
}

bool buttonPressed(int code) { return active() && rawPressed(code); }
bool actionPressed(int action) { return active() && rawPressed(actionButton(action)); }
bool actionHeld(int action) { return active() && heldCode(actionButton(action)); }
float leftStickX() { return active() ? g_dev.leftX : 0.0f; }
float leftStickY() { return active() ? g_dev.leftY : 0.0f; }
float rightStickX() { return active() ? g_dev.rightX : 0.0f; }

void setCursorMode(bool on) {
    // Only switching from off to on recentres the cursor, so passing true every frame does not
    // move it.
    if (on && !g_dev.cursorMode) g_dev.cursorPlaced = false;
    g_dev.cursorMode = on;
}

// Must run after the platform backend has filled in ImGui's mouse state for the frame, because it
// overrides that state.
void updateCursor(float dt) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    if (!g_dev.connected || !g_dev.cursorMode || isCapturing()) {
        if (g_dev.virtualButton) {
            io.MouseDown[0] = false;
            g_dev.virtualButton = false;
        }
        io.MouseDrawCursor = false;
        return;
    }
    float w = io.DisplaySize.x, h = io.DisplaySize.y;
    // Without a display size the cursor stays unplaced, so it is centred once a real width
    // arrives.
    if (!g_dev.cursorPlaced || w <= 0.0f) {
        g_dev.cursorX = w * 0.5f;
        g_dev.cursorY = h * 0.5f;
        g_dev.cursorPlaced = w > 0.0f;
    }
    double mx = 0, my = 0;
    if (g_dev.window && g_backend->cursorPos(g_dev.window, mx, my)) {
        // The first reading only sets the baseline. Later ones are compared with the frame before,
        // so slow drift of the real mouse never takes the cursor.
        if (g_dev.lastMouseKnown &&
            (std::abs(mx - g_dev.lastMouseX) > kMouseJump || std::abs(my - g_dev.lastMouseY) > kMouseJump)) {
            g_dev.cursorX = static_cast<float>(mx);
            g_dev.cursorY = static_cast<float>(my);
        }
        g_dev.lastMouseX = mx;
        g_dev.lastMouseY = my;
        g_dev.lastMouseKnown = true;
    }
    // Speeds are multiplied by dt to be independent of the frame rate: full deflection at 60
    // frames a second moves about 980 / 60 = 16 pixels. Screen y grows downward, hence the minus
    // for leftY.
    float x = g_dev.cursorX + g_dev.leftX * kStickCursorSpeed * dt;
    float y = g_dev.cursorY - g_dev.leftY * kStickCursorSpeed * dt;
    // GLFW numbers the D-pad 11 up, 12 right, 13 down, 14 left. It adds to the stick, and opposite
    // directions cancel out.
    if (g_dev.held[14]) x -= kDpadCursorSpeed * dt;
    if (g_dev.held[12]) x += kDpadCursorSpeed * dt;
    if (g_dev.held[11]) y -= kDpadCursorSpeed * dt;
    if (g_dev.held[13]) y += kDpadCursorSpeed * dt;
    // The inner max keeps the upper bound from falling below 0 on an empty display, where
    // std::clamp would be undefined.
    g_dev.cursorX = std::clamp(x, 0.0f, std::max(w - 1.0f, 0.0f));
    g_dev.cursorY = std::clamp(y, 0.0f, std::max(h - 1.0f, 0.0f));
    io.MousePos = ImVec2(g_dev.cursorX, g_dev.cursorY);

    bool down = heldCode(actionButton(kConfirm));
    // Writes only on a change or while held, so clicks of the real mouse still get through when
    // the confirm button is up.
    if (down != g_dev.virtualButton) {
        io.MouseDown[0] = down;
        g_dev.virtualButton = down;
    } else if (down) {
        // The platform backend rewrites the button from the real mouse each frame.
        io.MouseDown[0] = true;
    }
    io.MouseDrawCursor = true;
}

} // namespace gamepad
