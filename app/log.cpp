#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <regex>

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::ofstream& logFile() {
    static std::ofstream f;
    return f;
}

} // namespace

void openLog(const std::string& path) {
    std::lock_guard<std::mutex> lock(logMutex());
    auto& f = logFile();
    if (f.is_open()) f.close();
    f.clear();
    f.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
}

void writeLogLine(const char* level, const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

    std::lock_guard<std::mutex> lock(logMutex());
    std::fprintf(stderr, "[%s] %s %s\n", stamp, level, text.c_str());
    auto& f = logFile();
    if (f.is_open()) {
        std::string line = std::string("[") + stamp + "] " + level + " " + text + "\n";
        f.write(line.data(), std::streamsize(line.size()));
        f.flush();
    }
}

void logInfo(const std::string& text) { writeLogLine("INFO ", text); }
void logWarn(const std::string& text) { writeLogLine("WARN ", text); }
void logError(const std::string& text) { writeLogLine("ERROR", text); }

void onTerminate() { crashHandler(); }

void crashHandler() {
    try {
        std::exception_ptr current = std::current_exception();
        if (current) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                logError(std::string("Absturz: ") + e.what());
            } catch (...) {
                logError("Absturz: unbekannte Exception");
            }
        } else {
            logError("Absturz: std::terminate ohne Exception");
        }
    } catch (...) {
        std::fputs("Absturz: Fehler beim Protokollieren\n", stderr);
    }
    std::abort();
}

void onGlfwError(int code, const char* description) { logGlfwError(code, description); }

void logGlfwError(int code, const char* description) {
    logError("GLFW " + std::to_string(code) + ": " + (description ? description : ""));
}

std::string printableForLog(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string redactSecrets(const std::string& text) {
    // Key names that carry secrets in the back end's URLs, forms and JSON bodies.
    static const std::string keys =
        "password|passwort|pass|pw|token|client_token|ws_join_token|join_token|event_token|session_id|"
        "sessionid|phpsessid|sid|signature|sig|ticket|steam_ticket|otp|code_2fa|totp|secret|key";
    static const std::regex jsonPair("(\"(?:" + keys + ")\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"",
                                     std::regex::icase);
    static const std::regex queryPair("((?:^|[?&;])(?:" + keys + ")=)[^&#\\s]*", std::regex::icase);
    std::string out = std::regex_replace(text, jsonPair, "$1\"***\"");
    return std::regex_replace(out, queryPair, "$1***");
}
