// Peak memory and longest frame of the walk masks of blocking pictures without a mask of their own:
// <count> pictures (default 4) of <side> x <side> (default 8192) in one level, entered <entries>
// times in a row (default 5), each arena left for the next <gap> seconds after it was entered
// (default 0.3), as arena switches do, and after the last entry until every picture's decode has
// ended. With <cut> 1 each picture lacks the last quarter of its data, so the drawing's decoder
// reads it all and refuses it (nothing blocks); 0 (default) is the control. The pictures are written
// first, by a child process, so that their making is not counted. Frames run the level load, the
// decodes that draw the pictures asked ahead of the walk tests (they tell the masks) and a walk test
// at the gladiator, as the arena does, on a hidden OpenGL window. Prints the process's resident size
// before, its peak, the longest frame after the last entry and how long that entry took.
// Goals: a peak of 1.5 GB or less; no frame waits on a decode (the longest as with small pictures).
// Usage: vrl_walk_masks_bench [side] [entries] [gap] [count] [cut]
#include "bench/bench_arena.h"
#include "bench/headless_ui.h"
#include "bench/process_memory.h"
#include "ui/picture_budget.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::peakKiB;
using bench::residentKiB;

void chunk(std::ofstream& out, const char* type, const std::string& data) {
    const uint32_t n = uint32_t(data.size());
    const unsigned char len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.write(reinterpret_cast<const char*>(len), 4);
    std::string body = std::string(type, 4) + data;
    out.write(body.data(), std::streamsize(body.size()));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    const unsigned char c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    out.write(reinterpret_cast<const char*>(c), 4);
}

// An RGBA picture of side x side, opaque in a band across its middle whose height depends on seed,
// transparent elsewhere; written row by row. cut: its last quarter of rows and its end left out.
void writePicture(const std::string& path, int side, int seed, bool cut) {
    std::ofstream out(path, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr(13, '\0');
    for (int i = 0; i < 4; ++i) ihdr[size_t(i)] = ihdr[size_t(4 + i)] = char(uint32_t(side) >> (24 - 8 * i));
    ihdr[8] = 8, ihdr[9] = 6; // 8 bits, RGBA
    chunk(out, "IHDR", ihdr);
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<unsigned char> row(size_t(side) * 4 + 1), buffer(1 << 20);
    const int rows = cut ? side - side / 4 : side;
    for (int y = 0; y < rows; ++y) {
        row[0] = 0;
        const bool band = std::abs(y - side / 2) < side / (4 + seed);
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &row[1 + size_t(x) * 4];
            p[0] = uint8_t(x * 7 + seed), p[1] = uint8_t(y * 3), p[2] = 90, p[3] = band ? 255 : 0;
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            const size_t made = buffer.size() - z.avail_out;
            if (made) chunk(out, "IDAT", std::string(reinterpret_cast<char*>(buffer.data()), made));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    if (!cut) chunk(out, "IEND", "");
}

const float kPlaces[8][2] = {{-8, 8}, {8, 8}, {-8, -8}, {8, -8}, {0, 9}, {9, 0}, {0, -9}, {-9, 0}};

} // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 8192;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 5;
    const double gap = argc > 3 ? std::atof(argv[3]) : 0.3;
    const int count = std::clamp(argc > 4 ? std::atoi(argv[4]) : 4, 1, 8);
    const bool cut = argc > 5 && std::atoi(argv[5]) != 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vrl_walk_masks_" + std::to_string(getpid()));
    const std::filesystem::path pictures = dir / "public" / "assets" / "images" / "arena";
    std::filesystem::create_directories(pictures);
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < count; ++i)
            writePicture((pictures / ("wand" + std::to_string(i) + ".png")).string(), side, i, cut);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);

    // The decodes that tell the masks are the scene's textures: they go up to a GL context.
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "walk masks", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    if (!gladLoadGL(glfwGetProcAddress)) return 1;

    Http::globalInit();
    headlessUi();
    std::string trees;
    for (int i = 0; i < count; ++i)
        trees += std::string(i ? "," : "") + R"({"model_path":"/assets/images/arena/wand)" + std::to_string(i) +
                 R"(.png","blocks_walk":1,"scale":6,"pos_x":)" + std::to_string(kPlaces[i][0]) + R"(,"pos_z":)" +
                 std::to_string(kPlaces[i][1]) + "}";
    bench::BenchArena arena(R"({"arena_name":"Mauern","trees":[)" + trees + "]}", (dir / "public").string());
    double& now = arena.now;
    ArenaScreen& s = *arena.screen;
    s.spawnPlaced = true;

    const long before = residentKiB();
    double longest = 0;
    const auto frame = [&] {
        const auto start = Clock::now();
        now += 1.0 / 60.0;
        advancePictureFrame();
        ImGui::NewFrame(); // uploads send their bands per frame of the UI
        ImGui::EndFrame();
        s.loadLevel();
        s.pumpRequests();
        s.prepareWalkMasks();
        if (s.levelReady) s.obstacleAt(s.playerX, s.playerZ);
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    auto entered = Clock::now();
    for (int entry = 0; entry < entries; ++entry) {
        if (entry > 0) s.softSwitchArena(3 + entry % 2);
        entered = Clock::now();
        if (entry + 1 == entries) longest = 0; // the last entry's frames from its first
        while (!s.levelReady || s.switchInProgress || Clock::now() - entered < std::chrono::duration<double>(gap)) frame();
    }
    // The last arena stays until every picture's decode has ended; a well-formed one then blocks at
    // its centre.
    bool all = false;
    while (!all) {
        frame();
        all = s.levelReady && s.decorGrid.describes(s.decor);
        for (int i = 0; all && i < count; ++i) {
            const int32_t picture = s.decorKindStates[s.decorGrid.kindOf(size_t(i))].walkPicture;
            all = picture >= 0 && s.walkMasks.decoded(picture) && (cut || s.obstacleAt(kPlaces[i][0], kPlaces[i][1]));
        }
    }
    const double lastEntry = std::chrono::duration<double>(Clock::now() - entered).count();
    std::printf("walk masks of %d %s pictures of %d x %d, %d entries %.2f s apart: resident %.0f MiB before, peak %.0f "
                "MiB (goal <= 1536 MiB); the last entry's decodes all ended after %.2f s, its longest frame %.1f ms\n",
                count, cut ? "cut" : "whole", side, side, entries, gap, double(before) / 1024.0,
                double(peakKiB()) / 1024.0, lastEntry, longest * 1000.0);
    std::fflush(stdout);

    arena.screen.reset();
    bench::endRequestsAndWorkers();
    std::filesystem::remove_all(dir);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
