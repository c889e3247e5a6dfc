#pragma once
// What the targets that drive whole screens share: the headless UI (no window, no renderer; the
// game's faces baked on the CPU, pictures given ids by texture hooks that make no GPU texture), the
// program's context against a web back end on 127.0.0.1 that answers every request with the
// current input, and the task pool waited for after each input, as the client waits for it before
// it ends (a worker must never outlive what it reads).
#include "app/app_context.h"
#include "app/http.h"
#include "app/tasks.h"
#include "tests/fakes/fake_textures.h"
#include "tests/fakes/fake_web.h"
#include "ui/draw_list_guard.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace clientfuzz {

// The body every request is answered with, and its status; a request whose path names a captcha
// gets captcha instead when it is set. With markers set, only a request whose path and query hold
// one of them gets the body, the others a plain refusal: the screens around a page (the hub's
// header keeps the camp loaded) then do not read the input once more each.
struct Answer {
    std::mutex mutex;
    std::string body;
    std::string captcha;
    std::vector<std::string> markers;
    int status = 200;
    // Of a kind the server does not compress: compressing a large reply for every request would
    // take most of each run, and the client reads any kind.
    std::string contentType = "application/octet-stream";
};

inline Answer& answer() {
    static Answer* a = new Answer;
    return *a;
}

inline void answerWith(const std::string& body, int status = 200, const std::string& type = "application/octet-stream",
                       const std::string& captcha = {}) {
    std::lock_guard<std::mutex> lock(answer().mutex);
    answer().body = body;
    answer().captcha = captcha;
    answer().markers.clear();
    answer().status = status;
    answer().contentType = type;
}

// Only requests holding one of markers get the body from now on.
inline void answerOnly(std::vector<std::string> markers) {
    std::lock_guard<std::mutex> lock(answer().mutex);
    answer().markers = std::move(markers);
}

inline fakes::FakeWeb& web() {
    static fakes::FakeWeb* w = [] {
        auto* made = new fakes::FakeWeb;
        made->onOther([](const fakes::RecordedRequest& request) {
            std::lock_guard<std::mutex> lock(answer().mutex);
            fakes::Reply r;
            r.status = answer().status;
            const bool captcha = !answer().captcha.empty() && request.path.find("captcha") != std::string::npos;
            const std::string asked = request.path + "?" + request.query;
            bool marked = answer().markers.empty();
            for (const std::string& marker : answer().markers) marked = marked || asked.find(marker) != std::string::npos;
            r.body = captcha ? answer().captcha : marked ? answer().body : std::string(R"({"ok":false})");
            r.contentType = answer().contentType;
            return r;
        });
        if (!made->start()) std::abort();
        return made;
    }();
    return *w;
}

// A private folder for the public root, the settings and the temporary files of one process.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        static char dir[] = "/tmp/vrl-client-fuzz-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        std::filesystem::create_directories(std::filesystem::path(dir) / "public");
        return std::filesystem::path(dir);
    }();
    return path;
}

// The headless UI with the game's faces, made once per process.
inline void uiOnce() {
    static const bool made = [] {
        ImGuiContext* context = ImGui::CreateContext();
        guardDrawLists(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        FontPaths paths;
        paths.displayRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
        paths.displayBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
        paths.compactRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        paths.compactBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        buildUiFonts(paths, 1.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        setTextureHooks(&fakes::kFakeTextureHooks);
        return true;
    }();
    (void)made;
}

// The program's context, made once per process (as the client makes one): requests go to the
// fake back end, the clock is the harness's.
inline double& clockNow() {
    static double now = 1000.0;
    return now;
}

inline AppContext& app() {
    static AppContext* context = [] {
        Http::globalInit();
        Config config;
        config.api_base = web().baseUrl() + "api/";
        config.web_base = web().baseUrl();
        config.public_root = (folder() / "public").string();
        config.settings_path = (folder() / "launcher_settings.json").string();
        auto* made = new AppContext(config);
        made->clock = [] { return clockNow(); };
        made->session.loggedIn = true;
        made->session.username = "gladius";
        made->session.characterName = "Marcus";
        made->session.userId = 77;
        made->session.characterId = 770;
        made->session.level = 4;
        made->session.arenaId = 3;
        return made;
    }();
    return *context;
}

// One frame of the client: pictures decoded since the last one are taken up, then body draws into
// a full-window stage, as the hub draws its pages.
inline void frame(const std::function<void()>& body) {
    uploadDecodedTextures();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("stage", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    clockNow() += 1.0 / 60.0;
}

// Mouse input of the next frame: a position, the left button, the wheel.
inline void mouse(float x, float y, bool down, float wheel = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    io.MouseWheel = wheel;
}

// Waits until every task posted so far has finished: what an input set off ends with it, and no
// worker is left reading a static the exit destroys.
inline void settlePool() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tasks::pending() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Reads input bytes in order; past the end every read gives zeros.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The rest, as text.
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace clientfuzz
