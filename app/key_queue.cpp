#include "app/key_queue.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <array>
#include <deque>

namespace keyqueue {

namespace {

constexpr int kKeys = 512; // the UI's key array
// Changes kept per key: more than a player taps within a few frames, bounded for a flood.
constexpr size_t kMaxQueued = 16;

std::array<std::deque<bool>, kKeys> queued;

void updateModifiers(ImGuiIO& io) {
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    onKey(key, action);
}

} // namespace

void install(GLFWwindow* window) {
    for (auto& q : queued) q.clear();
    if (window) glfwSetKeyCallback(window, keyCallback);
}

void onKey(int key, int action) {
    if (key < 0 || key >= kKeys || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    std::deque<bool>& q = queued[size_t(key)];
    if (q.size() >= kMaxQueued) q.pop_front();
    q.push_back(action == GLFW_PRESS);
}

void beginFrame() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    bool changed = false;
    for (int key = 0; key < kKeys; ++key) {
        std::deque<bool>& q = queued[size_t(key)];
        // The backend already wrote the newest state: put the oldest change not yet seen instead.
        while (!q.empty() && q.front() == io.KeysDownDuration[key] >= 0.0f) q.pop_front();
        if (q.empty()) continue;
        io.KeysDown[key] = q.front();
        q.pop_front();
        changed = true;
    }
    if (changed) updateModifiers(io);
}

bool keyDown(int key) {
    if (key < 0 || key >= kKeys || !ImGui::GetCurrentContext()) return false;
    return ImGui::GetIO().KeysDown[key];
}

} // namespace keyqueue
