// Models with many large pictures beside an arena's own: writes <models> models (default 1) with
// <count> pictures of <side> x <side> each (default 16 of 8192), each decodable or (with
// --undecodable) only claiming that size in its header, no two pictures alike, and loads
// them through the model cache on a hidden OpenGL window in a loop of frames, as the client does,
// all of them asked for at once as an arena asks for its gladiators'. With --noisy the pictures
// are noise, so a model file is as large as its pictures' pixels (28 of 1024 x 1024 make a file of
// about 117 MB, which loads side by side with others only within the bound of model loads).
// Once a model's first picture is through, each frame also asks for the arena's floor (a 3D
// texture) and three interface icons. Prints when the models, the floor and the icons were ready,
// the longest frame, and the process's resident size before and its peak. An undecodable picture
// holds a row less than its header claims: it fails once it is inflated.
// Needs a display; gives up after 600 s or --seconds. Usage:
// vrl_model_pictures_bench [count] [side] [--undecodable] [--noisy] [--models=N] [--seconds=N]
#include "app/assets.h"
#include "bench/process_memory.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture3d.h"
#include "tools/modelgen/glb_builder.h"
#include "ui/texture_cache.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::peakKiB;
using bench::residentKiB;

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), size_t(size));
}

std::string banded(int width, int height, unsigned char blue) {
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    for (size_t y = 0; y < size_t(height); ++y)
        for (size_t x = 0; x < size_t(width); ++x) {
            unsigned char* p = &rgba[(y * size_t(width) + x) * 4];
            p[0] = (unsigned char)((y / 512) * 16), p[1] = (unsigned char)(x < size_t(width) / 2 ? 40 : 200), p[2] = blue, p[3] = 255;
        }
    std::string png;
    stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4);
    return png;
}

// Pixels that no compression makes smaller.
std::string noise(int side) {
    std::vector<unsigned char> rgba(size_t(side) * size_t(side) * 4);
    uint32_t state = 2463534242u;
    for (unsigned char& c : rgba) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        c = (unsigned char)(state >> 24);
    }
    std::string png;
    stbi_write_png_to_func(appendBytes, &png, side, side, 4, rgba.data(), side * 4);
    return png;
}

// A PNG whose header claims side x side and whose data holds a row less: it fails only once all
// of it has been inflated, as a truncated download does.
std::string undecodable(int side) {
    std::string png = banded(side, side - 1, 90);
    const unsigned char height[4] = {(unsigned char)(side >> 24), (unsigned char)(side >> 16), (unsigned char)(side >> 8),
                                     (unsigned char)side};
    std::memcpy(&png[20], height, 4);
    return png;
}

// The picture with a private chunk after its header holding number: the same pixels in a file of
// its own, so no two pictures are one.
std::string numbered(const std::string& png, uint32_t number) {
    std::string chunk("\0\0\0\4vrLn", 8);
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char((number >> shift) & 0xFF);
    chunk += std::string(4, '\0'); // its check sum is not read
    return png.substr(0, 33) + chunk + png.substr(33);
}

// One quad per picture, each picture a numbered copy of a banded image (small on the wire, as a
// hostile one would be), so every one decodes; or of a header claiming the size.
void writeModel(const std::string& path, int count, int side, const std::string& png, uint32_t firstNumber) {
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(numbered(png, firstNumber + uint32_t(i)));
    const modelgen::GlbBuilder g = modelgen::picturePanels(
        pictures,
        [](size_t i) {
            const float x0 = float(i);
            return std::array<float, 12>{x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0};
        },
        {0, 0, 1});
    const std::vector<uint8_t> glb = g.bytes();
    modelgen::writeFile(path, glb);
    std::printf("model: %d pictures of %dx%d, %zu bytes (%zu a picture)\n", count, side, side, glb.size(), png.size());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string when(double seconds) {
    char text[32];
    if (seconds < 0) return "never";
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool broken = std::erase(args, "--undecodable") > 0;
    const bool noisy = std::erase(args, "--noisy") > 0;
    int models = 1, seconds = 600;
    std::erase_if(args, [&](const std::string& a) {
        if (a.rfind("--models=", 0) == 0) models = std::max(std::atoi(a.c_str() + 9), 1);
        else if (a.rfind("--seconds=", 0) == 0) seconds = std::max(std::atoi(a.c_str() + 10), 1);
        else return false;
        return true;
    });
    const int count = args.size() > 0 ? std::atoi(args[0].c_str()) : 16;
    const int side = args.size() > 1 ? std::atoi(args[1].c_str()) : 8192;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vrl-model-pictures-" + std::to_string(getpid()));
    auto modelPath = [&](int m) { return (dir / ("public/model" + std::to_string(m) + ".glb")).string(); };
    const std::string root = (dir / "public").string();
    // Written by a child process, so the encoding's own memory stays out of the peak measured here.
    const pid_t child = fork();
    if (child == 0) {
        std::filesystem::create_directories(dir / "public");
        const std::string png = broken ? undecodable(side) : noisy ? noise(side) : banded(side, side, 90);
        std::printf("%d model(s)%s\n", models, broken ? ", pictures undecodable" : noisy ? ", pictures of noise" : "");
        for (int m = 0; m < models; ++m) writeModel(modelPath(m), count, side, png, uint32_t(m * count));
        writeFile(dir / "public/floor.png", banded(1024, 1024, 40));
        for (int i = 0; i < 3; ++i) writeFile(dir / ("public/icon" + std::to_string(i) + ".png"), banded(64, 64, 200));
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
    assets::init(root, "", (dir / "cache").string());
    const long before = residentKiB();
    const auto start = Clock::now();
    std::vector<std::shared_ptr<gfx::Model>> loading;
    for (int m = 0; m < models; ++m) loading.push_back(gfx::Model::get(modelPath(m)));
    double modelAt = -1, floorAt = -1, iconsAt = -1, askedAt = -1, longest = 0;
    for (;;) {
        const auto frameStart = Clock::now();
        uploadDecodedTextures();
        bool settled = true, begun = false;
        for (const auto& model : loading) {
            settled = (model->ready() || model->failed()) && settled;
            begun = begun || model->impl->nextImage >= 2;
        }
        if (settled && modelAt < 0) modelAt = since(start);
        // The arena's own pictures are asked for once a model's first picture is through and the
        // next one decodes, as in an arena whose gladiators were loaded on the screen before.
        if (askedAt < 0 && (settled || begun)) askedAt = since(start);
        if (askedAt >= 0) {
            if (gfx::texture3d(root + "/floor.png", true) && floorAt < 0) floorAt = since(start) - askedAt;
            bool icons = true;
            for (int i = 0; i < 3; ++i) icons = getTexture(root + "/icon" + std::to_string(i) + ".png")->drawId && icons;
            if (icons && iconsAt < 0) iconsAt = since(start) - askedAt;
        }
        glFinish();
        longest = std::max(longest, since(frameStart));
        if (settled && floorAt >= 0 && iconsAt >= 0) break;
        if (since(start) > seconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    size_t textured = 0, pictures = 0, ready = 0;
    for (const auto& model : loading) {
        ready += model->ready();
        pictures += model->impl->glTextures.size();
        for (uint32_t t : model->impl->glTextures) textured += t != 0;
    }
    std::printf("%zu of %d model(s) ready, all settled after %s, %zu of %zu pictures as textures\n", ready, models,
                when(modelAt).c_str(), textured, pictures);
    std::printf("asked for the arena's pictures after %s: floor %s later, icons %s later\n", when(askedAt).c_str(),
                when(floorAt).c_str(), when(iconsAt).c_str());
    std::printf("longest frame: %.0f ms\n", longest * 1000);
    std::printf("resident before: %ld MiB, peak: %ld MiB\n", before / 1024, peakKiB() / 1024);
    loading.clear();
    gfx::releaseAll();
    clearTextureCache();
    assets::shutdown();
    std::filesystem::remove_all(dir);
    glfwDestroyWindow(window);
    glfwTerminate();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
