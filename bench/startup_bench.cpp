// Start-up time of the client against an empty Dear ImGui program with the same window,
// multisampling and font bakes: process start to the first presented frame, several runs of each
// taken in turns, medians and their ratio. Run it on a display (scripts/bench.sh uses xvfb-run).
#include "app/config.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Timing {
    double firstFrameMs = 0; // wall time from just before the start to the first presented frame
    double cpuMs = 0;        // processor time of the whole run, every thread, up to its exit
};

// Starts the program with its output on a pipe and times it; nothing when it printed no frame time.
std::optional<Timing> timeToFirstFrame(const std::string& program, const std::vector<std::string>& args,
                                       const std::vector<std::string>& extraEnv) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const long long start = monotonicNs();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        return std::nullopt;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(n));
        if (text.find('\n', text.find("first-frame-ns")) != std::string::npos) break;
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);

    const size_t at = text.find("first-frame-ns ");
    if (at == std::string::npos) return std::nullopt;
    const long long frame = std::atoll(text.c_str() + at + 15);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return Timing{double(frame - start) / 1e6, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));

    const fs::path bin = platform::exeDir();
    // The client's own start-up, built into a program that ends at its first frame.
    const std::string client = (bin / "vrl_first_frame").string();
    const std::string empty = (bin / "vrl_empty_imgui").string();

    // The window the client opens: its configuration beside it, player settings kept out of it.
    char home[] = "/tmp/vrl-startbench-XXXXXX";
    if (!::mkdtemp(home)) return 1;
    const std::vector<std::string> env{std::string("XDG_CONFIG_HOME=") + home,
                                       std::string("XDG_DATA_HOME=") + home};
    const Config config = loadConfig((bin / "config" / "client_settings.json").string());
    const std::vector<std::string> emptyArgs{"--width=" + std::to_string(config.window_width),
                                             "--height=" + std::to_string(config.window_height),
                                             "--samples=" + std::to_string(config.msaaSamples())};
    const std::vector<std::string> clientArgs{"--renderer=opengl"};

    std::printf("window %dx%d, %d× MSAA, %d runs each (one warm-up run each first)\n", config.window_width,
                config.window_height, config.msaaSamples(), runs);
    std::vector<double> clientMs, emptyMs, clientCpu, emptyCpu;
    bool failed = false;
    for (int run = -1; run < runs && !failed; ++run) {
        // Taken in turns so both see the same state of the machine.
        auto e = timeToFirstFrame(empty, emptyArgs, env);
        auto c = timeToFirstFrame(client, clientArgs, env);
        if (!e || !c) {
            std::fprintf(stderr, "a run printed no first frame (is there a display?)\n");
            failed = true;
            break;
        }
        if (run < 0) continue;
        emptyMs.push_back(e->firstFrameMs);
        clientMs.push_back(c->firstFrameMs);
        emptyCpu.push_back(e->cpuMs);
        clientCpu.push_back(c->cpuMs);
        std::printf("run %d: client %8.1f ms (CPU %7.1f ms)   empty %8.1f ms (CPU %7.1f ms)\n", run + 1,
                    c->firstFrameMs, c->cpuMs, e->firstFrameMs, e->cpuMs);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    if (failed) return 1;

    const double c = median(clientMs), e = median(emptyMs);
    std::printf("start-up to first frame, median: client %.1f ms, empty Dear ImGui program %.1f ms, ratio %.2f× "
                "(goal ≤ 1.20×)\n",
                c, e, c / e);
    // Wall times follow the machine's load; processor time (start to exit) is the steadier check.
    const double cpuClient = median(clientCpu), cpuEmpty = median(emptyCpu);
    std::printf("processor time of a whole run, median: client %.1f ms, empty program %.1f ms, ratio %.2f×\n", cpuClient,
                cpuEmpty, cpuClient / cpuEmpty);
    return 0;
}
