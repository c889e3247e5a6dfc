#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <utility>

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

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool spawnProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  std::string* error, int* errorCode) {
    return startWith(program, args, workDir, false, error, errorCode);
}

bool openUrl(const std::string& url, std::string* error) {
    return openableUrl(url, error) && startWith("xdg-open", {url}, {}, true, error);
}

UrlOpening::UrlOpening(State answer, std::string reason) : state(answer), why(std::move(reason)) {}

UrlOpening::UrlOpening(int child, std::chrono::milliseconds limit)
    : pid(child), deadline(std::chrono::steady_clock::now() + limit) {}

UrlOpening::UrlOpening(UrlOpening&& other) noexcept
    : pid(std::exchange(other.pid, -1)), state(other.state), why(std::move(other.why)), deadline(other.deadline) {}

UrlOpening& UrlOpening::operator=(UrlOpening&& other) noexcept {
    if (this != &other) {
        letGo();
        pid = std::exchange(other.pid, -1);
        state = other.state;
        why = std::move(other.why);
        deadline = other.deadline;
    }
    return *this;
}

UrlOpening::~UrlOpening() { letGo(); }

void UrlOpening::letGo() {
    if (pid > 0) reapWhenDone(std::exchange(pid, -1));
}

UrlOpening::State UrlOpening::poll() {
    if (pid <= 0) return state;
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
        pid = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return state = State::Started;
        why = WIFEXITED(status) ? "xdg-open ended with code " + std::to_string(WEXITSTATUS(status))
                                : "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
        return state = State::Failed;
    }
    if (done < 0 && errno != EINTR) {
        pid = -1; // collected elsewhere: nothing more to learn
        return state = State::Started;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        letGo();
        return state = State::Started;
    }
    return state;
}

UrlOpening startOpeningUrl(const std::string& url, std::chrono::milliseconds limit) {
    std::string error;
    pid_t pid = 0;
    if (!openableUrl(url, &error) || !startWith("xdg-open", {url}, {}, true, &error, nullptr, &pid))
        return UrlOpening(UrlOpening::State::Failed, error);
    return UrlOpening(pid, limit);
}

} // namespace platform
