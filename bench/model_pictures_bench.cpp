// Peak memory of loading one model whose pictures are many and large: writes a model with <count>
// pictures of <side> x <side> (default 16 of 8192), loads it through the model cache on a hidden
// OpenGL window until it draws, and prints the process's resident size before and its peak after.
// Needs a display. Usage: vrl_model_pictures_bench [count] [side]
#include "gfx/scene.h"
#include "gfx/model.h"
#include "tools/modelgen/glb_builder.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), size_t(size));
}

// One quad per picture, each picture its own copy of a banded image (small on the wire, as a
// hostile one would be), so every one decodes.
void writeModel(const std::string& path, int count, int side) {
    std::vector<unsigned char> rgba(size_t(side) * size_t(side) * 4);
    for (size_t y = 0; y < size_t(side); ++y)
        for (size_t x = 0; x < size_t(side); ++x) {
            unsigned char* p = &rgba[(y * size_t(side) + x) * 4];
            p[0] = (unsigned char)((y / 512) * 16), p[1] = (unsigned char)(x < size_t(side) / 2 ? 40 : 200), p[2] = 90, p[3] = 255;
        }
    std::string png;
    stbi_write_png_to_func(appendBytes, &png, side, side, 4, rgba.data(), side * 4);
    rgba = {};
    modelgen::GlbBuilder g;
    nlohmann::json primitives = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const float x0 = float(i);
        const int pos = g.addFloats({x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0}, "VEC3", true);
        const int uv = g.addFloats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2");
        const int idx = g.addIndices({0, 1, 2, 0, 2, 3});
        const int tex = g.addImage(png, "image/png");
        const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
        primitives.push_back({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"indices", idx}, {"material", mat}});
    }
    g.doc["meshes"] = nlohmann::json::array({{{"primitives", primitives}}});
    g.addNode({{"name", "Panels"}, {"mesh", 0}});
    const std::vector<uint8_t> glb = g.bytes();
    modelgen::writeFile(path, glb);
    std::printf("model: %d pictures of %dx%d, %zu bytes (%zu a picture)\n", count, side, side, glb.size(), png.size());
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 16;
    const int side = argc > 2 ? std::atoi(argv[2]) : 8192;
    const std::string path = (std::filesystem::temp_directory_path() / ("vrl-model-pictures-" + std::to_string(getpid()) + ".glb")).string();
    // Written by a child process, so the encoding's own memory stays out of the peak measured here.
    const pid_t child = fork();
    if (child == 0) {
        writeModel(path, count, side);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "model pictures", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    if (!gladLoadGL(glfwGetProcAddress) || !gfx::loadGlFunctions()) return 1;
    const long before = residentKiB();
    const auto start = std::chrono::steady_clock::now();
    auto model = gfx::Model::get(path);
    while (!model->ready() && !model->failed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t textured = 0;
    for (uint32_t t : model->impl->glTextures) textured += t != 0;
    std::printf("%s in %.1f s, %zu of %zu pictures as textures\n", model->ready() ? "ready" : "failed", seconds, textured,
                model->impl->glTextures.size());
    std::printf("resident before: %ld MiB, peak: %ld MiB\n", before / 1024, peakKiB() / 1024);
    model.reset();
    gfx::releaseAll();
    std::filesystem::remove(path);
    glfwDestroyWindow(window);
    glfwTerminate();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
