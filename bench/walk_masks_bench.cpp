// Peak memory of the walk masks of blocking pictures without a mask of their own: four pictures of
// <side> x <side> (default 8192) in one level, entered <entries> times in a row (default 5), each
// arena left for the next <gap> seconds after it was entered (default 0.3), as arena switches do,
// and after the last entry until every picture blocks at its centre. The pictures are written
// first, by a child process, so that their making is not counted. Frames run the level load, the
// making of masks ahead of the walk tests and a walk test at the gladiator, as the arena does; no
// window. Prints the process's resident size before, its peak, and how long the last entry took.
// Goal: a peak of 1.5 GB or less. Usage: vrl_walk_masks_bench [side] [entries] [gap]
#include "bench/bench_arena.h"
#include "bench/headless_ui.h"
#include "bench/process_memory.h"
#include "ui/picture_budget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
// transparent elsewhere; written row by row.
void writePicture(const std::string& path, int side, int seed) {
    std::ofstream out(path, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr(13, '\0');
    for (int i = 0; i < 4; ++i) ihdr[size_t(i)] = ihdr[size_t(4 + i)] = char(uint32_t(side) >> (24 - 8 * i));
    ihdr[8] = 8, ihdr[9] = 6; // 8 bits, RGBA
    chunk(out, "IHDR", ihdr);
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<unsigned char> row(size_t(side) * 4 + 1), buffer(1 << 20);
    for (int y = 0; y < side; ++y) {
        row[0] = 0;
        const bool band = std::abs(y - side / 2) < side / (4 + seed);
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &row[1 + size_t(x) * 4];
            p[0] = uint8_t(x * 7 + seed), p[1] = uint8_t(y * 3), p[2] = 90, p[3] = band ? 255 : 0;
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            const size_t made = buffer.size() - z.avail_out;
            if (made) chunk(out, "IDAT", std::string(reinterpret_cast<char*>(buffer.data()), made));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    chunk(out, "IEND", "");
}

const float kPlaces[4][2] = {{-8, 8}, {8, 8}, {-8, -8}, {8, -8}};

} // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 8192;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 5;
    const double gap = argc > 3 ? std::atof(argv[3]) : 0.3;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vrl_walk_masks_" + std::to_string(getpid()));
    const std::filesystem::path pictures = dir / "public" / "assets" / "images" / "arena";
    std::filesystem::create_directories(pictures);
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 4; ++i) writePicture((pictures / ("wand" + std::to_string(i) + ".png")).string(), side, i);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);

    Http::globalInit();
    headlessUi();
    std::string trees;
    for (int i = 0; i < 4; ++i)
        trees += std::string(i ? "," : "") + R"({"model_path":"/assets/images/arena/wand)" + std::to_string(i) +
                 R"(.png","blocks_walk":1,"scale":6,"pos_x":)" + std::to_string(kPlaces[i][0]) + R"(,"pos_z":)" +
                 std::to_string(kPlaces[i][1]) + "}";
    bench::BenchArena arena(R"({"arena_name":"Mauern","trees":[)" + trees + "]}", (dir / "public").string());
    double& now = arena.now;
    ArenaScreen& s = *arena.screen;
    s.spawnPlaced = true;

    const long before = residentKiB();
    const auto frame = [&] {
        now += 1.0 / 60.0;
        advancePictureFrame();
        s.loadLevel();
        s.pumpRequests();
        s.prepareWalkMasks();
        if (s.levelReady) s.obstacleAt(s.playerX, s.playerZ);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    auto entered = Clock::now();
    for (int entry = 0; entry < entries; ++entry) {
        if (entry > 0) s.softSwitchArena(3 + entry % 2);
        entered = Clock::now();
        while (!s.levelReady || s.switchInProgress || Clock::now() - entered < std::chrono::duration<double>(gap)) frame();
    }
    // The last arena stays: every picture blocks at its centre once its mask is made.
    bool all = false;
    while (!all) {
        frame();
        all = true;
        for (const auto& p : kPlaces) all = all && s.obstacleAt(p[0], p[1]);
    }
    const double lastEntry = std::chrono::duration<double>(Clock::now() - entered).count();
    std::printf("walk masks of 4 pictures of %d x %d, %d entries %.2f s apart: resident %.0f MiB before, peak %.0f MiB "
                "(goal <= 1536 MiB); the last entry blocked everywhere after %.2f s\n",
                side, side, entries, gap, double(before) / 1024.0, double(peakKiB()) / 1024.0, lastEntry);
    std::fflush(stdout);

    arena.screen.reset();
    bench::endRequestsAndWorkers();
    std::filesystem::remove_all(dir);
    return 0;
}
