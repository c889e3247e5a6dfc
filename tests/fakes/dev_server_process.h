#pragma once
// The development server as a new user's run starts it: its own program on free loopback ports
// with a public folder of its own. The test program names the binary (VRL_DEVSERVER_BINARY).
#include "app/http.h"
#include "tests/fakes/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// Whether a server on this port answers, within about 30 s (it writes its public folder first,
// slowly on a busy machine).
inline bool answers(int port) {
    const std::string version = "http://127.0.0.1:" + std::to_string(port) + "/api/client/launcher.php?action=version";
    for (int i = 0; i < 600; ++i) {
        if (Http::get(version).ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The public folder the server of this build writes at its start, written once by a server of its
// own for every test of the build and then copied for each server (--public-written): writing it
// takes seconds on a busy machine, copying it a fraction of that. It lies beside the binary, named
// by the binary's time and size, so a new build writes it afresh; test programs running side by
// side wait for the one writing it. Empty when it could not be written.
inline std::string writtenPublicFolder() {
    namespace fs = std::filesystem;
    static const std::string written = []() -> std::string {
        struct stat st{};
        if (::stat(VRL_DEVSERVER_BINARY, &st) != 0) return {};
        const fs::path bin = fs::path(VRL_DEVSERVER_BINARY).parent_path();
        const std::string name = "devserver-public-" + std::to_string(st.st_mtim.tv_sec) + "-" + std::to_string(st.st_size);
        const fs::path folder = bin / name, done = bin / (name + ".written");
        const int lock = ::open((bin / "devserver-public.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            if (lock >= 0) ::close(lock);
            return {};
        }
        std::error_code ec;
        if (!fs::exists(done, ec)) {
            // An earlier build's folder goes; so does one whose writer did not finish.
            for (const auto& entry : fs::directory_iterator(bin, ec))
                if (entry.path().filename().string().rfind("devserver-public-", 0) == 0) fs::remove_all(entry.path(), ec);
            const int port = freePort(), arenaPort = freePort();
            std::vector<std::string> args{VRL_DEVSERVER_BINARY, "--port=" + std::to_string(port),
                                          "--arena-port=" + std::to_string(arenaPort), "--public=" + folder.string()};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const bool started = posix_spawn(&pid, VRL_DEVSERVER_BINARY, &quiet, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy(&quiet);
            const bool served = started && answers(port);
            if (started) {
                ::kill(pid, SIGTERM);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            if (served) std::ofstream(done) << name << "\n";
        }
        const bool ready = fs::exists(done, ec);
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return ready ? folder.string() : std::string();
    }();
    return written;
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
    // The public folder starts as a copy of the one the server writes (writtenPublicFolder), which
    // it then serves as it is.
    bool copyWrittenFolder = false;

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
        if (copyWrittenFolder && publicFolder_ == PublicFolder::Unmade) {
            const std::string written = writtenPublicFolder();
            std::error_code ec;
            if (!written.empty())
                std::filesystem::copy(written, folder / "public", std::filesystem::copy_options::recursive, ec);
            publicFolder_ = !written.empty() && !ec ? PublicFolder::Copied : PublicFolder::Written;
        }
        if (publicFolder_ == PublicFolder::Copied) switches.push_back("--public-written");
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
    bool serving() const { return answers(port); }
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

private:
    enum class PublicFolder { Unmade, Copied, Written };
    PublicFolder publicFolder_ = PublicFolder::Unmade;
};

} // namespace fakes
