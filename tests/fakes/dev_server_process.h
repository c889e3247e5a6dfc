#pragma once
// The development server as a new user's run starts it: its own program on free loopback ports
// with a public folder of its own. The test program names the binary (VRL_DEVSERVER_BINARY).
#include "app/http.h"
#include "tests/fakes/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fakes {

// A loopback port nobody listens on right now.
inline int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// stop() ends it with SIGTERM and tells whether it exited cleanly.
struct DevServerProcess {
    testsupport::TempFolder folder;
    int port = freePort();
    int arenaPort = freePort();
    pid_t pid = 0;
    // Where the server's standard output goes (a file, as when its output is redirected); empty
    // leaves it on the test's own.
    std::string outputFile;

    // A new server knows no session of an earlier one, so the test's client starts as a new user's
    // does, without cookies (a sign-in on an earlier server would be refused here as expired).
    bool start(std::vector<std::string> switches = {}) {
        Http::globalCleanup();
        Http::globalInit();
        return spawn(std::move(switches));
    }
    // The server ended and started anew on the same ports, while the test's client runs on with the
    // cookies it has.
    bool restart(std::vector<std::string> switches = {}) { return stop() && spawn(std::move(switches)); }
    bool spawn(std::vector<std::string> switches) {
        switches.push_back("--port=" + std::to_string(port));
        switches.push_back("--arena-port=" + std::to_string(arenaPort));
        switches.push_back("--public=" + (folder / "public").string());
        std::vector<char*> argv{const_cast<char*>(VRL_DEVSERVER_BINARY)};
        for (std::string& s : switches) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!outputFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool started = posix_spawn(&pid, VRL_DEVSERVER_BINARY, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    std::string api() const { return base() + "api/"; }
    std::string arenaUrl() const { return "ws://127.0.0.1:" + std::to_string(arenaPort) + "/arena"; }
    // Waits until the server answers (it writes its public folder first, slowly on a busy machine).
    bool serving() const {
        for (int i = 0; i < 600; ++i) {
            if (Http::get(api() + "client/launcher.php?action=version").ok()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool stop() {
        ::kill(pid, SIGTERM);
        int status = 0;
        const bool reaped = ::waitpid(pid, &status, 0) == pid;
        pid = 0;
        return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~DevServerProcess() {
        if (pid > 0) stop();
    }
};

} // namespace fakes
