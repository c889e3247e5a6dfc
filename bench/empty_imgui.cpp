// The yardstick for the client's start-up: an empty Dear ImGui program with the client's window
// (size, OpenGL 3.3 core, multisampling) and its eight font bakes from plain DejaVu files, no
// fallbacks. Prints the monotonic time of its first presented frame and exits.
#include <glad/gl.h>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Accepts only the joined form, so "--width=800" gives 800 while "--width 800" gives the fallback.
// The first match wins, and text that is no number comes back as 0 from atoi. Reading argv[i][n]
// stays inside the string, since a match on n characters puts its terminator at n or later.
int intArg(int argc, char** argv, const char* name, int fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int width = intArg(argc, argv, "--width", 1600);
    const int height = intArg(argc, argv, "--height", 900);
    const int samples = intArg(argc, argv, "--samples", 4);

    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // Hints only affect windows created after them, so they all precede glfwCreateWindow.
    if (samples > 0) glfwWindowHint(GLFW_SAMPLES, samples);
    GLFWwindow* window = glfwCreateWindow(width, height, "empty", nullptr, nullptr);
    if (!window) return 1;
    // The loader below looks up OpenGL functions through the current context, so this has to come
    // first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress))) return 1;
    if (samples > 0) glEnable(GL_MULTISAMPLE);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from reading or writing a settings file, so runs do not influence
    // each other.
    io.IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(window, &fbw, &fbh);
    // Framebuffer height relative to 1080, at least 1, rounded to quarters: 900 gives 1, 1440
    // gives 1.333 and then 1.25, 2160 gives 2.
    const float scale = std::round(std::max(float(fbh) / 1080.0f, 1.0f) * 4.0f) / 4.0f;
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    struct Bake {
        const char* file;
        float size;
    };
    // The client's six faces and its two large bakes of the display faces.
    const Bake bakes[] = {{"DejaVuSerif.ttf", 14},      {"DejaVuSerif-Bold.ttf", 13}, {"DejaVuSerif-Bold.ttf", 20},
                          {"DejaVuSerif.ttf", 11.5f},   {"DejaVuSans.ttf", 10},       {"DejaVuSans-Bold.ttf", 10},
                          {"DejaVuSerif.ttf", 28},      {"DejaVuSerif-Bold.ttf", 26}};
    // The builder and its flags must be set before the atlas is built, which happens in the first
    // backend frame below.
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    for (const Bake& b : bakes) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        if (!io.Fonts->AddFontFromFileTTF((dejavu + b.file).c_str(), b.size * scale, &cfg))
            io.Fonts->AddFontDefault();
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::Render();
    glViewport(0, 0, fbw, fbh);
    glClearColor(0.043f, 0.008f, 0.008f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    // Waits until the GPU has finished the submitted work, so the time read next includes it.
    glFinish();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before multiplying: 5 s and 20 ns print as 5000000020.
    std::printf("first-frame-ns %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);

    // The backends go before the ImGui context they are attached to, and the renderer while its
    // OpenGL context still exists.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
