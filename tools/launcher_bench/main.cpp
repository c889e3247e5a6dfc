// Measures the launcher's data check on a generated tree: the first run hashes every file (MD5
// throughput, compared with md5sum over the same files), the second finds every file in the patch
// index by size and modification time and reads none. Each figure is the median of several rounds,
// and each round times md5sum and both checks side by side, so a change in the machine's load
// falls on all of them alike.
#include "app/http.h"
#include "app/tasks.h"
#include "launcher/updater.h"
#include "tests/fakes/launcher_site.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU time of this process (RUSAGE_SELF) or of its finished children (RUSAGE_CHILDREN), in seconds.
double cpuSeconds(int who) {
    rusage r {};
    ::getrusage(who, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

double timeCommand(const std::string& cmd, double* cpu = nullptr) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "md5sum failed\n");
    const double wall = seconds(start);
    if (cpu) *cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return wall;
}

// count files of varied sizes adding up to about totalMb MiB, in folders of 100.
int64_t makeTree(const fs::path& root, int count, int totalMb) {
    std::mt19937_64 rng(29);
    const int64_t mean = int64_t(totalMb) * 1024 * 1024 / count;
    std::uniform_int_distribution<int64_t> size(mean / 4, mean * 7 / 4);
    std::string block(size_t(mean * 2), '\0');
    for (char& c : block) c = char(rng());
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        fs::path file = root / ("pack" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".bin");
        fs::create_directories(file.parent_path());
        int64_t n = size(rng);
        block[size_t(i) % block.size()] ^= char(i); // no two files alike
        std::ofstream(file, std::ios::binary).write(block.data(), std::streamsize(n));
        total += n;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int files = 3000, totalMb = 300, runs = 5;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--files=", 8) == 0) files = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--mb=", 5) == 0) totalMb = std::max(1, std::atoi(argv[i] + 5));
        else if (std::strncmp(argv[i], "--dir=", 6) == 0) base = argv[i] + 6;
        else if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else {
            std::fprintf(stderr,
                         "usage: vrl_launcher_bench [--files=3000] [--mb=300] [--runs=5] [--dir=<temp folder>]\n");
            return 2;
        }
    }
    const fs::path work = base / ("vrl-launcher-bench-" + std::to_string(::getpid()));
    const fs::path site = work / "site";
    const fs::path app = work / "app";
    std::printf("generating %d files, about %d MiB ...\n", files, totalMb);
    const int64_t bytes = makeTree(site, files, totalMb);
    // The installed copy is what the launcher checks.
    fs::create_directories(app / "data");
    fs::copy(site, app / "data" / "public", fs::copy_options::recursive);
    const double mib = double(bytes) / (1024.0 * 1024.0);

    Http::globalInit();
    fakes::FakeWeb web;
    if (!web.start()) return 1;
    // Both lists are sent uncompressed: the fake server compresses a JSON reply with brotli, which
    // costs it about 2 ms even for this one, more than a tenth of the second run.
    web.on("GET", "api/client/launcher.php?action=client",
           fakes::Reply{200, R"({"files":[]})", "application/octet-stream"});
    // Computing the manifest also reads every file once: all three runs below start from a warm cache.
    fakes::installDataManifest(web, site.string());
    web.on("GET", "api/client/launcher.php?action=manifest",
           fakes::Reply{200, fakes::manifestOf(site.string()), "application/octet-stream"});

    const std::string cmd = "cd '" + (app / "data" / "public").string() + "' && find . -type f -print0 | xargs -0 md5sum > /dev/null";
    // What four processes of md5sum make of the same tree now: on a busy machine the workers can
    // gain no more than this.
    const std::string four = "cd '" + (app / "data" / "public").string() +
                             "' && find . -type f -print0 | xargs -0 -P4 -n" + std::to_string(std::max(1, files / 4)) +
                             " md5sum > /dev/null";
    const fs::path indexPath = app / "data" / "patch_index.json";

    double checkCpu = 0;
    auto check = [&] {
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        Updater u(web.baseUrl() + "api/", web.baseUrl(), app / "data" / "public", indexPath, app, "");
        auto t = std::chrono::steady_clock::now();
        u.run();
        double s = seconds(t);
        checkCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        if (u.state() != UpdaterState::Ready || u.downloadsTotal.load() != 0)
            std::fprintf(stderr, "unexpected result: %s\n", u.status().c_str());
        return s;
    };
    std::vector<double> md5sums, fours, firsts, seconds2, md5sumCpus, firstCpus;
    for (int r = 0; r < runs; ++r) {
        double md5sumCpu = 0;
        md5sums.push_back(timeCommand(cmd, &md5sumCpu));
        md5sumCpus.push_back(md5sumCpu);
        fours.push_back(timeCommand(four));
        // Without the index every file is hashed again.
        std::error_code ec;
        fs::remove(indexPath, ec);
        firsts.push_back(check());
        firstCpus.push_back(checkCpu);
        // The second check is short and the most easily disturbed by other work: more samples.
        for (int k = 0; k < 5; ++k) seconds2.push_back(check());
    }
    const double md5sumSeconds = median(md5sums), md5sumFourSeconds = median(fours);
    const double first = median(firsts), second = median(seconds2);
    const double firstCpu = median(firstCpus), md5sumCpu = median(md5sumCpus);
    // What the manifest transfer alone costs of each run.
    std::string body, error;
    std::atomic<bool> cancel{false};
    auto t = std::chrono::steady_clock::now();
    httpGetText(web.baseUrl() + "api/client/launcher.php?action=manifest", body, error, cancel);
    const double transfer = seconds(t);

    std::printf("files %d, %.1f MiB, medians of %d rounds\n", files, mib, runs);
    std::printf("md5sum over the tree:          %7.3f s  %8.1f MiB/s\n", md5sumSeconds, mib / md5sumSeconds);
    std::printf("md5sum on four processes:      %7.3f s  %8.1f MiB/s\n", md5sumFourSeconds, mib / md5sumFourSeconds);
    std::printf("first check (every file hashed): %7.3f s  %8.1f MiB/s\n", first, mib / first);
    std::printf("second check (patch index):    %7.3f s  (%.1f us a file)\n", second, second * 1e6 / files);
    std::printf("of each, the manifest transfer: %7.3f s (%zu bytes)\n", transfer, body.size());
    std::printf("first check without it:        %7.3f s  %8.1f MiB/s\n", first - transfer, mib / (first - transfer));
    std::printf("second check without it:       %7.3f s  (%.1f us a file)\n", second - transfer,
                (second - transfer) * 1e6 / files);
    // Whether the workers ran side by side, and what a byte costs each: on a busy machine the
    // first check can gain no more than the cores it gets.
    std::printf("first check CPU time:          %7.3f s  (%.1f cores busy; md5sum's CPU time %.3f s)\n", firstCpu,
                firstCpu / first, md5sumCpu);
    std::printf("first check against md5sum: %.2f× its speed (goal ≥ 3×; four md5sum processes reach %.2f× now)\n",
                md5sumSeconds / first, md5sumSeconds / md5sumFourSeconds);
    std::printf("second check against md5sum: %.1f× its speed (goal ≥ 50×)\n", md5sumSeconds / second);

    web.stop();
    tasks::shutdown();
    Http::globalCleanup();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
