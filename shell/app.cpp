#include "shell/app.h"

#include "shell/owned.h"
#include "shell/window_icon.h"

#include "app/gamepad.h"
#include "app/hwmon.h"
#include "app/key_queue.h"
#include "app/log.h"
#include "arena/session/arena_screen.h"
#include "gfx/gl_functions.h"
#include "gfx/preview_demo.h"
#include "media/clip_demo.h"
#include "media/recorder.h"
#include "media/sfx.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "ui/draw_list_guard.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "ui/widgets.h"
#include "vk/dlss.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <cmath>
#include <glad/gl.h>
#include <imgui.h>

namespace {

void* withTextureId(vkr::UiTex* tex, ImTextureID* outId) {
    if (outId) *outId = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(vkr::uiTextureId(tex)));
    return tex;
}

void* uiTextureCreate(const unsigned char* rgba, int width, int height, ImTextureID* outId) {
    return withTextureId(vkr::createUiTexture(rgba, width, height), outId);
}

void uiTextureFree(void* handle) { vkr::destroyUiTexture(static_cast<vkr::UiTex*>(handle)); }

void* uiTextureBegin(int width, int height, ImTextureID* outId) {
    return withTextureId(vkr::beginUiTexture(width, height), outId);
}

bool uiTextureRows(void* handle, const unsigned char* rgba, int firstRow, int rows) {
    return vkr::uiTextureRows(static_cast<vkr::UiTex*>(handle), rgba, firstRow, rows);
}

void uiTextureFinish(void* handle) { vkr::finishUiTexture(static_cast<vkr::UiTex*>(handle)); }

const TextureHooks kVulkanTextureHooks{uiTextureCreate, uiTextureFree, uiTextureBegin, uiTextureRows, uiTextureFinish};

} // namespace

const TextureHooks& vulkanTextureHooks() { return kVulkanTextureHooks; }

App::App(Config c) : AppContext(std::move(c)) { clock = [] { return glfwGetTime(); }; }

App::~App() {
    shutdown();
    // A screen or socket still held (after a failed start) goes with the App.
    deleteScreens();
}

void App::deleteScreens() {
    deleteOwned(loaderScreen);
    deleteOwned(arenaScreen);
    preconnectedSocket.reset();
    deleteOwned(mainFrame);
    deleteOwned(loginScreen);
}

bool App::init() {
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) return false;
    glfwReady = true;

    // Everything sized from the window (font atlas, window, swapchain, framebuffers) follows the
    // configured size, so a size no window system can hold is bounded before any of them is made.
    {
        int width = config.window_width;
        int height = config.window_height;
        if (boundWindowSize(width, height)) {
            logWarn("Fenstergröße " + std::to_string(config.window_width) + "x" +
                    std::to_string(config.window_height) + " angepasst auf " + std::to_string(width) + "x" +
                    std::to_string(height));
            config.window_width = width;
            config.window_height = height;
        }
    }

    // The font atlas takes a good part of start-up; it is built on a worker while the window
    // and its context are made, for the scale the window will most likely have.
    int expectedHeight = config.window_height;
    if (config.fullscreen) {
        const GLFWvidmode* mode = glfwGetPrimaryMonitor() ? glfwGetVideoMode(glfwGetPrimaryMonitor()) : nullptr;
        expectedHeight = mode ? mode->height : 0;
    }
    if (expectedHeight > 0) prepareUiFonts(config, uiScaleForHeight(expectedHeight));

    if (config.vulkan) {
        std::string mode = dlss::resolveMode(config.dlss, config.graphics);
        // MSAA stays on the Vulkan path only when no upscaler runs and the preset asks for it.
        if (mode != "off" || config.msaaSamples() == 0) vkr::disableMsaa(true);
        if (createWindow(true) && vkr::init(window)) {
            usingVulkan = true;
            dlss::onDeviceCreated();
            recorder::setVulkanCapture(vkr::captureSupported());
            vkr::setCaptureCallback([](const unsigned char* px, int w, int h, bool bgra, double requestedAt) {
                recorder::submitFrame(px, w, h, bgra, requestedAt);
            });
        } else {
            usingVulkan = false;
            logWarn("Vulkan nicht verfügbar — OpenGL wird verwendet");
            if (window) glfwDestroyWindow(window);
            window = nullptr;
        }
    }

    if (!usingVulkan) {
        if (!createWindow(false)) return false;
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        if (!charmodel::loadGlFunctions()) logWarn("OpenGL-Funktionen für 3D-Modelle nicht ladbar");
        if (!gfx::loadGlFunctions()) logWarn("OpenGL-Funktionen für die 3D-Szene nicht ladbar");
        if (config.msaaSamples() > 0 && gfx::loadGlFunctions()) glEnable(GL_MULTISAMPLE);
    }

    waitForPreparedUiFonts();
    IMGUI_CHECKVERSION();
    guardDrawLists(ImGui::CreateContext());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    imguiReady = true;

    if (usingVulkan) {
        platformBackend = ImGui_ImplGlfw_InitForVulkan(window, true);
        if (!platformBackend || !vkr::initImGui()) return false;
        rendererBackend = true;
        setTextureHooks(&kVulkanTextureHooks);
        gfx::vks::ensureInit();
    } else {
        platformBackend = ImGui_ImplGlfw_InitForOpenGL(window, true);
        rendererBackend = platformBackend && ImGui_ImplOpenGL3_Init("#version 330");
        if (!rendererBackend) return false;
    }
    keyqueue::install(window);

    logInfo(usingVulkan ? "Renderer: Vulkan" : "Renderer: OpenGL");

    if (usingVulkan) {
        std::string name;
        double vram = 0;
        vkr::gpuInfo(name, vram);
        hwmon::setGpuInfo(name, vram, "Vulkan");
    } else {
        const char* renderer = gfx::loadGlFunctions() ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
        const char* version = gfx::loadGlFunctions() ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : nullptr;
        hwmon::setGpuInfo(renderer ? renderer : "", 0.0, std::string("OpenGL ") + (version ? version : ""));
    }

    setAssetRoot(&config);

    updateUiScale();
    return true;
}

bool boundWindowSize(int& width, int& height) {
    // Sides of 0 or less stay: window creation refuses them and the start fails.
    const int w = std::min(width, kMaxWindowSide);
    const int h = std::min(height, kMaxWindowSide);
    const bool changed = w != width || h != height;
    width = w;
    height = h;
    return changed;
}

bool App::createWindow(bool vulkan) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (vulkan) {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    } else {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        if (config.msaaSamples() > 0) glfwWindowHint(GLFW_SAMPLES, config.msaaSamples());
    }
    // The taskbar id of the original becomes the X11 class name.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Vorlane.Ostrel");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "VrlOstrelClient");

    GLFWmonitor* monitor = config.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode) {
        glfwWindowHint(GLFW_RED_BITS, mode->redBits);
        glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
        glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
        glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
        window = glfwCreateWindow(mode->width, mode->height, "Vorlane Ostrel", monitor, nullptr);
    } else {
        // Bounded above by init() already; a side of 0 or less makes the window library refuse.
        // A negative side goes in as 0: the window library refuses it with its error (and the start
        // fails) where a negative one would end the program on its own assertion.
        window = glfwCreateWindow(std::max(0, config.window_width), std::max(0, config.window_height), "Vorlane Ostrel",
                                  nullptr, nullptr);
    }
    if (!window) return false;
    // The largest size accepted at start holds while the program runs: a window resized beyond it
    // would need an image larger than window systems can copy.
    glfwSetWindowSizeLimits(window, GLFW_DONT_CARE, GLFW_DONT_CARE, kMaxWindowSide, kMaxWindowSide);

    setWindowIcon(window);
    glfwShowWindow(window);
    if (mode) glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    return true;
}

void App::updateUiScale() {
    if (!window) return;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    float scale = uiScaleForHeight(h);
    if (std::fabs(scale - appliedUiScale) >= 0.01f) {
        appliedUiScale = scale;
        applyUiScale(scale);
    }
}

float uiScaleForHeight(int framebufferHeight) {
    return std::min(std::round(std::max(float(framebufferHeight) / 1080.0f, 1.0f) * 4.0f) / 4.0f, kMaxUiScale);
}

void App::shutdown() {
    dropPreparedUiFonts();
    // UI asset paths resolve against this App's configuration only while it lives.
    forgetAssetRoot(&config);
    recorder::stop();
    // Effects and music would otherwise outlive the window on threads of their own.
    sfx::shutdown();
    releasePresence();
    hwmon::stop();
    if (!window) {
        if (imguiReady) {
            ImGui::DestroyContext();
            imguiReady = false;
        }
        if (glfwReady) {
            glfwTerminate();
            glfwReady = false;
        }
        return;
    }
    if (usingVulkan) vkr::waitIdle();
    deleteScreens();

    releasePreviewDemo();
    gfx::releaseAll();
    releaseClipDemo();
    clearTextureCache();
    releaseTorchResources();

    if (usingVulkan) {
        dlss::shutdown();
        vkr::shutdown();
        setTextureHooks(nullptr);
    } else if (rendererBackend) {
        ImGui_ImplOpenGL3_Shutdown();
    }
    rendererBackend = false;
    if (platformBackend) ImGui_ImplGlfw_Shutdown();
    platformBackend = false;
    if (imguiReady) ImGui::DestroyContext();
    imguiReady = false;

    glfwDestroyWindow(window);
    glfwTerminate();
    glfwReady = false;
    window = nullptr;
}

