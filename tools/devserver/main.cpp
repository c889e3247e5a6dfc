// Local stand-in for the web back end: serves the shell's endpoints and a small generated public
// folder on fixed loopback ports, so the client can be started and tried without real servers.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

} // namespace

int main(int argc, char** argv) {
    int port = 8780;
    std::string folder = (std::filesystem::temp_directory_path() / "vrl-devserver-public").string();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--port=", 7) == 0) port = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--public=", 9) == 0) folder = argv[i] + 9;
        else {
            std::fprintf(stderr, "usage: vrl_devserver [--port=8780] [--public=<folder>]\n");
            return 2;
        }
    }

    fakes::writeSamplePublicFolder(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    web.serveFolder("", folder);
    if (!web.start(port)) {
        std::fprintf(stderr, "devserver: port %d on 127.0.0.1 is not free\n", port);
        return 1;
    }
    std::printf("devserver: %s (public folder %s)\n", web.baseUrl().c_str(), folder.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    web.stop();
    return 0;
}
