#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Nobody waits for what we start (a browser, the client after the launcher), yet an exited child
// stays a zombie until its parent collects it. One small detached waiter per child collects it;
// a process-wide SIGCHLD setting would also swallow the exit codes that others wait for.
void reapWhenDone(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is collected by nobody until we exit, as before.
    }
}

// Starts the program; its id goes to started when given (the caller then collects it), else one
// small waiter collects it.
bool startWith(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
               bool searchPath, std::string* error, int* errorCode = nullptr, pid_t* started = nullptr) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // What we start gets the signal setting it would have had: an ignored signal stays ignored
    // across exec, and ignoreFileSizeSignal is this program's own choice.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        if (errorCode) *errorCode = rc;
        return false;
    }
    if (started) *started = pid;
    else reapWhenDone(pid);
    return true;
}

bool hasWebScheme(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    return starts("http://") || starts("https://");
}

bool openableUrl(const std::string& url, std::string* error) {
    if (!hasWebScheme(url)) {
        if (error) *error = "only http and https addresses are opened";
        return false;
    }
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            if (error) *error = "control character in address";
            return false;
        }
    }
    return true;
}

} // namespace

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool spawnProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  std::string* error, int* errorCode) {
    return startWith(program, args, workDir, false, error, errorCode);
}

bool openUrl(const std::string& url, std::string* error) {
    return openableUrl(url, error) && startWith("xdg-open", {url}, {}, true, error);
}

bool openUrlAndWait(const std::string& url, std::chrono::milliseconds wait, std::string* error) {
    pid_t pid = 0;
    if (!openableUrl(url, error) || !startWith("xdg-open", {url}, {}, true, error, nullptr, &pid)) return false;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            if (error)
                *error = WIFEXITED(status) ? "xdg-open ended with code " + std::to_string(WEXITSTATUS(status))
                                           : "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
            return false;
        }
        if (done < 0 && errno != EINTR) return true; // collected elsewhere: nothing more to learn
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: a browser started in the foreground keeps xdg-open until it is closed.
    reapWhenDone(pid);
    return true;
}

} // namespace platform
