// Cost of asking for a picture that is still downloading, in a folder of 3,000 files, against a
// plain stat of the same path. Screens ask every frame for every pending picture, so this is paid
// per picture per frame for as long as a download runs.
#include "app/assets.h"
#include "app/http.h"
#include "app/tasks.h"
#include "tests/fakes/fake_web.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFilesInFolder = 3000;

std::string g_path; // the pending picture

void BM_PlainStat(benchmark::State& state) {
    struct stat st{};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(g_path.c_str(), &st));
}

void BM_PendingRequest(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        const int code = assets::request(g_path, out);
        if (code != 1) state.SkipWithError("the request is not pending");
        benchmark::DoNotOptimize(code);
    }
}

// A frame of a screen waiting for kWaitingNames pictures of one folder while their downloads land
// there one after another: every waiting name is asked for once a frame. What a download writes
// there is taken into the folder's listing as it is written, so the folder is not read again
// (scans_per_frame 0; it was 7 to 9 when each landing and each temporary file had it read again,
// at 30 to 34 ms a frame on a busy 8-core machine, now 12 to 17 ms). Goal: a few ms, what one
// stat of the folder per name costs; a frame now costs about twice that, and nothing in it grows
// with the number of names but the names themselves.
constexpr int kWaitingNames = 3000;
std::vector<std::string> g_waiting;

void BM_FrameOfWaitingNames(benchmark::State& state) {
    std::string out;
    const size_t scansBefore = assets::folderScans();
    size_t landed = 0;
    for (auto _ : state) {
        landed = 0;
        for (const std::string& path : g_waiting) landed += assets::request(path, out) == 0;
    }
    state.counters["scans_per_frame"] =
        benchmark::Counter(double(assets::folderScans() - scansBefore) / double(state.iterations()));
    state.counters["landed"] = double(landed);
}

BENCHMARK(BM_PlainStat)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PendingRequest)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameOfWaitingNames)->Iterations(200)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the medians kept for the ratio.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median") {
                realMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> realMedians, cpuMedians;
};

} // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/vrl-assetbench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string root = std::string(folder) + "/public";
    fs::create_directories(root + "/assets/items");
    for (int i = 0; i < kFilesInFolder; ++i) std::ofstream(root + "/assets/items/Item_" + std::to_string(i) + ".webp") << "x";
    g_path = root + "/assets/items/pending.png";
    for (int i = 0; i < kWaitingNames; ++i) g_waiting.push_back(root + "/assets/items/waiting_" + std::to_string(i) + ".png");

    Http::globalInit();
    fakes::FakeWeb web; // on 127.0.0.1; holds the download until the end
    web.onHandler("GET", "assets/items/pending.png", [](const fakes::RecordedRequest&) {
        fakes::Reply reply;
        reply.status = 404;
        reply.delayMs = 600000;
        return reply;
    });
    // The waiting pictures arrive a few milliseconds after they are asked for.
    static const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "waiting";
    for (int i = 0; i < kWaitingNames; ++i)
        web.on("GET", "assets/items/waiting_" + std::to_string(i) + ".png", fakes::Reply{200, picture, "image/png", 3});
    if (!web.start()) return 1;
    const std::string base = web.baseUrl();
    assets::init(root, base.c_str(), root);

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // CPU time is the steadier figure on a busy machine; both are shown.
    for (auto* medians : {&reporter.cpuMedians, &reporter.realMedians}) {
        const double plain = (*medians)["BM_PlainStat"];
        const double pending = (*medians)["BM_PendingRequest"];
        if (plain > 0 && pending > 0)
            std::printf("%s: pending request in a folder of %d files %.0f ns, plain stat %.0f ns, ratio %.2f× "
                        "(goal ≤ 3×)\n",
                        medians == &reporter.cpuMedians ? "median CPU time" : "median real time", kFilesInFolder,
                        pending, plain, pending / plain);
    }

    web.stop();
    Http::abortAll(true);
    assets::shutdown();
    tasks::shutdown();
    Http::globalCleanup();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
