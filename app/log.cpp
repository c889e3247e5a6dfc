#include "app/log.h"

#include "app/log_limits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::ofstream& logFile() {
    static std::ofstream f;
    return f;
}

// What the log remembers between lines, under the log mutex: the last line (its repeats in an
// unbroken run are counted rather than written) and how much the file holds against its ceiling.
struct LogState {
    bool any = false; // a last line that a repeat would continue
    std::string lastLevel, lastText;
    uint64_t repeats = 0;
    double burstFrom = 0; // log clock seconds of the run's first repeat
    std::function<double()> clock; // a test's driven clock; the steady clock when empty
    bool flushAtExit = false; // the exit writes the count of a run left open
    uint64_t fileBytes = 0;
    uint64_t ceiling = kLogFileMaxBytes;
    bool full = false;
};

LogState& logState() {
    static LogState s;
    return s;
}

// What a fatal signal's handler may read without the log mutex (it may have been taken by the very
// code that crashed): plain values only, kept beside the log state as it changes.
struct CrashView {
    std::atomic<int> fd{-1};               // the log file, opened for appending
    std::atomic<bool> fileFull{false};     // the file took its last line
    std::atomic<uint64_t> repeats{0};      // the open run's count not yet written
    std::atomic<const char*> level{"INFO "}; // the level of that run's line
    std::atomic<long> utcOffset{0};        // seconds east of UTC when the log was opened
    std::atomic<bool> crashWritten{false}; // the terminate handler logged the crash already
};

CrashView& crashView() {
    static CrashView v;
    return v;
}

// The level as one of the fixed texts, so the signal handler never reads a string that may change.
const char* fixedLevel(const std::string& level) {
    if (level == "WARN ") return "WARN ";
    if (level == "ERROR") return "ERROR";
    return "INFO ";
}

void localStamp(char (&stamp)[32]) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
}

// Room kept under the ceiling for the line that says the file is full.
constexpr uint64_t kFullLineReserve = 160;

// Under the log mutex: one line to standard error and, while the file stays under its ceiling, to
// the file; the line that would pass it is replaced by one that says so, and the file takes no more.
void emitLine(const char* stamp, const char* level, const std::string& text) {
    std::fprintf(stderr, "[%s] %s %s\n", stamp, level, text.c_str());
    auto& f = logFile();
    LogState& s = logState();
    if (!f.is_open() || s.full) return;
    std::string line = std::string("[") + stamp + "] " + level + " " + text + "\n";
    if (s.fileBytes + line.size() + kFullLineReserve > s.ceiling) {
        const std::string full = "Protokolldatei voll (" + std::to_string(s.ceiling) +
                                 " Bytes): weitere Zeilen nur auf der Standardfehlerausgabe";
        std::fprintf(stderr, "[%s] WARN  %s\n", stamp, full.c_str());
        line = std::string("[") + stamp + "] WARN  " + full + "\n";
        s.full = true;
        crashView().fileFull = true;
    }
    f.write(line.data(), std::streamsize(line.size()));
    f.flush();
    s.fileBytes += line.size();
}

// Under the log mutex: the count of the last line's repeats not yet written, if any.
void emitRepeats(const char* stamp) {
    LogState& s = logState();
    if (s.repeats == 0) return;
    emitLine(stamp, s.lastLevel.c_str(), "Letzte Zeile noch " + std::to_string(s.repeats) + "-mal wiederholt");
    s.repeats = 0;
    crashView().repeats = 0;
}

// Under the log mutex: the run of repeats ends; the next line is written whatever it says.
void endRun(const char* stamp) {
    emitRepeats(stamp);
    logState().any = false;
}

void flushAtExit() { flushLog(); }

// Under the log mutex: seconds on the clock bursts are timed by.
double logClockNow() {
    const LogState& s = logState();
    if (s.clock) return s.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Under the log mutex: a run repeated for the summary's time has its count written, and goes on
// being counted from there.
void emitDueRepeats(const char* stamp) {
    LogState& s = logState();
    if (s.repeats > 0 && logClockNow() - s.burstFrom >= kLogBurstSummarySeconds) emitRepeats(stamp);
}

} // namespace

void openLog(const std::string& path) {
    char stamp[32];
    localStamp(stamp);
    std::lock_guard<std::mutex> lock(logMutex());
    endRun(stamp);
    LogState& s = logState();
    s.fileBytes = 0;
    s.full = false;
    auto& f = logFile();
    if (f.is_open()) f.close();
    f.clear();
    f.open(path, std::ios::out | std::ios::trunc | std::ios::binary);

    CrashView& v = crashView();
    v.fileFull = false;
    const int old = v.fd.exchange(-1);
    if (old >= 0) ::close(old);
    if (f.is_open()) v.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    v.utcOffset = local.tm_gmtoff;
}

void flushLog() {
    char stamp[32];
    localStamp(stamp);
    std::lock_guard<std::mutex> lock(logMutex());
    endRun(stamp);
}

void sayDueLogRepeats() {
    char stamp[32];
    localStamp(stamp);
    std::lock_guard<std::mutex> lock(logMutex());
    emitDueRepeats(stamp);
}

void setLogClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> lock(logMutex());
    logState().clock = std::move(clock);
}

void setLogFileCeiling(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(logMutex());
    logState().ceiling = bytes;
}

void writeLogLine(const char* level, const std::string& rawText) {
    // Every line passes here: whatever a text from outside holds, it cannot end its line, start a
    // forged one or send a terminal its codes.
    const std::string text = printableForLog(boundedLogText(withoutTypedSecrets(rawText)));
    char stamp[32];
    localStamp(stamp);

    std::lock_guard<std::mutex> lock(logMutex());
    LogState& s = logState();
    // The same line again right after itself (a server's notice per message, a failure per
    // frame): counted, and the count written when the run ends, at the latest after a while.
    if (s.any && s.lastText == text && s.lastLevel == level) {
        if (s.repeats++ == 0) s.burstFrom = logClockNow();
        crashView().repeats = s.repeats;
        emitDueRepeats(stamp);
        if (!s.flushAtExit) {
            // Registered after the log's own objects were made, so it runs before they go.
            s.flushAtExit = true;
            std::atexit(flushAtExit);
        }
        return;
    }
    emitRepeats(stamp);
    s.any = true;
    s.lastLevel = level;
    s.lastText = text;
    crashView().level = fixedLevel(s.lastLevel);
    emitLine(stamp, level, text);
}

void logInfo(const std::string& text) { writeLogLine("INFO ", text); }
void logWarn(const std::string& text) { writeLogLine("WARN ", text); }
void logError(const std::string& text) { writeLogLine("ERROR", text); }

void onTerminate() { crashHandler(); }

namespace {

// "Absturz: " with what the exception says.
std::string crashText(const std::exception_ptr& current) {
    if (!current) return "Absturz: std::terminate ohne Exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string("Absturz: ") + e.what();
    } catch (...) {
        return "Absturz: unbekannte Exception";
    }
}

} // namespace

void crashHandler() {
    std::exception_ptr current = std::current_exception();
    // An exception thrown while logging is logged the same way in its place. A few rounds: when
    // the log itself keeps failing, the cause still goes to standard error as a last resort.
    for (int round = 0; round < 3; ++round) {
        try {
            logError(crashText(current));
            flushLog();
            crashView().crashWritten = true; // the abort's signal adds no second crash line
            std::abort();
        } catch (...) {
            current = std::current_exception();
        }
    }
    std::fputs("Absturz: Fehler beim Protokollieren\n", stderr);
    std::abort();
}

namespace {

// Async-signal-safe pieces of the fatal signal's lines: fixed texts, digits and write(2) only.
struct SignalLine {
    char text[192];
    size_t size = 0;
    void add(const char* s) {
        while (*s && size < sizeof text) text[size++] = *s++;
    }
    void add(const SignalLine& other) {
        for (size_t i = 0; i < other.size && size < sizeof text; ++i) text[size++] = other.text[i];
    }
    void addNumber(uint64_t n, int width = 1) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + n % 10);
            n /= 10;
        } while (n > 0 && count < 24);
        while (count < width && count < 24) digits[count++] = '0';
        while (count > 0 && size < sizeof text) text[size++] = digits[--count];
    }
};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "?";
    }
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

void onFatalSignal(int sig) {
    const int savedErrno = errno;
    CrashView& v = crashView();
    if (!v.crashWritten.exchange(true)) {
        const int64_t local = int64_t(std::time(nullptr)) + v.utcOffset.load();
        const uint64_t daySeconds = uint64_t(((local % 86400) + 86400) % 86400);
        SignalLine stamp;
        stamp.add("[");
        stamp.addNumber(daySeconds / 3600, 2);
        stamp.add(":");
        stamp.addNumber(daySeconds / 60 % 60, 2);
        stamp.add(":");
        stamp.addNumber(daySeconds % 60, 2);
        stamp.add("] ");
        SignalLine lines;
        const uint64_t repeats = v.repeats.load();
        if (repeats > 0) {
            lines.add(stamp);
            lines.add(v.level.load());
            lines.add(" Letzte Zeile noch ");
            lines.addNumber(repeats);
            lines.add("-mal wiederholt\n");
        }
        lines.add(stamp);
        lines.add("ERROR Absturz: Signal ");
        lines.add(signalName(sig));
        lines.add("\n");
        writeAll(STDERR_FILENO, lines.text, lines.size);
        const int fd = v.fd.load();
        if (fd >= 0 && !v.fileFull.load()) writeAll(fd, lines.text, lines.size);
    }
    errno = savedErrno;
    // The default action ends the process as the signal would have (a core dump where enabled).
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

void installFatalSignalHandlers() {
    // Its own stack, so a crash from a stack that ran out still has room to write its line.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
}

void onGlfwError(int code, const char* description) { logGlfwError(code, description); }

void logGlfwError(int code, const char* description) {
    logError("GLFW " + std::to_string(code) + ": " + (description ? description : ""));
}

std::string printableForLog(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    // What ends a line or drives a terminal: the C0 controls and DEL (one byte each), the C1
    // controls (U+0080..U+009F, NEL among them) and the line and paragraph separators U+2028/9.
    const auto escapedLength = [&](size_t i) -> size_t {
        const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
        const unsigned c = byte(i);
        if (c < 0x20 || c == 0x7f) return 1;
        if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
        if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
        return 0;
    };
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t n = escapedLength(i);
        if (n == 0) continue;
        if (out.empty()) out.reserve(text.size() + 16);
        out.append(text, from, i - from);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n == 1) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            const unsigned cp = n == 2 ? static_cast<unsigned char>(text[i + 1]) : 0x2028u + (text[i + 2] == '\xA9');
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0x0F];
        }
        i += n - 1;
        from = i + 1;
    }
    if (from == 0) return text;
    out.append(text, from, std::string::npos);
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when the byte there starts none (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF, cut sequences).
size_t utf8SequenceAt(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

} // namespace

std::string boundedLogText(std::string_view text, size_t maxBytes) {
    // The bytes as given; only the cut looks for a character's end, so it never splits one.
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = std::max<size_t>(utf8SequenceAt(text, i), 1);
        if (i + n > maxBytes) break;
        i += n;
    }
    std::string out(text.substr(0, i));
    if (i < text.size()) out += " \xE2\x80\xA6[gek\xC3\xBCrzt, " + std::to_string(text.size()) + " Bytes]";
    return out;
}

namespace {

// Key names that carry secrets in the back end's URLs, forms and JSON bodies.
constexpr std::string_view kSecretKeys[] = {
    "password", "passwort",  "pass",     "pw",          "token", "client_token", "ws_join_token", "join_token",
    "event_token", "session_id", "sessionid", "phpsessid", "sid", "signature", "sig", "ticket", "steam_ticket",
    "otp", "code_2fa", "totp", "secret", "key", "ws_token", "loot_token", "kill_sig",
    "access_token", "auth", "new_pw", "old_pw", "confirm_pw", "join_password", "password_confirm",
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whether text at pos starts with one of the secret keys followed by terminator; sets the key's length.
bool secretKeyAt(std::string_view text, size_t pos, char terminator, size_t& keyLength) {
    for (std::string_view key : kSecretKeys) {
        if (pos + key.size() >= text.size() || text[pos + key.size()] != terminator) continue;
        bool same = true;
        for (size_t k = 0; k < key.size() && same; ++k) same = lowerAscii(text[pos + k]) == key[k];
        if (same) {
            keyLength = key.size();
            return true;
        }
    }
    return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// "key": "value" pairs of JSON bodies: the value's string becomes "***".
std::string redactJsonPairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Linear: a value's scan ends at the latest at the closing quote of the next key, which no
    // escape can hide (a key letter stands before it), so no byte is scanned twice as a value.
    size_t i = 0;
    while (i < text.size()) {
        size_t keyLength = 0;
        if (text[i] != '"' || !secretKeyAt(text, i + 1, '"', keyLength)) {
            out += text[i++];
            continue;
        }
        size_t p = i + 1 + keyLength + 1;
        while (p < text.size() && isBlank(text[p])) ++p;
        if (p >= text.size() || text[p] != ':') {
            out += text[i++];
            continue;
        }
        ++p;
        while (p < text.size() && isBlank(text[p])) ++p;
        if (p >= text.size() || text[p] != '"') {
            out += text[i++];
            continue;
        }
        // The value as the back end's JSON writes it; an escaped line break ends the match.
        size_t end = p + 1;
        bool closed = false;
        while (end < text.size()) {
            if (text[end] == '"') {
                closed = true;
                break;
            }
            if (text[end] != '\\') ++end;
            else if (end + 1 < text.size() && text[end + 1] != '\n' && text[end + 1] != '\r') end += 2;
            else break;
        }
        if (!closed) {
            out += text[i++];
            continue;
        }
        out.append(text.substr(i, p - i));
        out += "\"***\"";
        i = end + 1;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Whether text at pos holds a key, URL-decoded one of names, followed by "="; sets the key's
// length. The scan ends where a next key could begin, so no byte is scanned twice as a key.
bool namedKeyAt(std::string_view text, size_t pos, const std::vector<std::string>& names, size_t& keyLength) {
    if (names.empty()) return false;
    std::string key;
    size_t end = pos;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '=' || c == '&' || c == '?' || c == ';' || c == '#' || isBlank(c)) break;
        if (c == '%' && end + 2 < text.size() && hexDigit(text[end + 1]) >= 0 && hexDigit(text[end + 2]) >= 0) {
            key += char(hexDigit(text[end + 1]) * 16 + hexDigit(text[end + 2]));
            end += 2;
        } else {
            key += c == '+' ? ' ' : c;
        }
    }
    if (end >= text.size() || text[end] != '=' || std::find(names.begin(), names.end(), key) == names.end()) return false;
    keyLength = end - pos;
    return true;
}

// key=value pairs of queries and forms, a key at the start or after '?', '&' or ';': those of the
// fixed secret keys and those named in names.
std::string redactQueryPairs(std::string_view text, const std::vector<std::string>& names) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool keyMayStart = i == 0 || text[i - 1] == '?' || text[i - 1] == '&' || text[i - 1] == ';';
        size_t keyLength = 0;
        if (!keyMayStart || !(secretKeyAt(text, i, '=', keyLength) || namedKeyAt(text, i, names, keyLength))) {
            out += text[i++];
            continue;
        }
        out.append(text.substr(i, keyLength + 1));
        out += "***";
        i += keyLength + 1;
        while (i < text.size() && text[i] != '&' && text[i] != '#' && !isBlank(text[i])) ++i;
    }
    return out;
}

// "scheme://user:pass@host" becomes "scheme://***@host".
std::string redactUrlCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t mark = text.find("://", i);
        if (mark == std::string_view::npos) break;
        const size_t start = mark + 3;
        out.append(text.substr(i, start - i));
        size_t end = start;
        size_t lastAt = std::string_view::npos;
        while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != '"' &&
               !isBlank(text[end])) {
            if (text[end] == '@') lastAt = end;
            ++end;
        }
        if (lastAt != std::string_view::npos) {
            out += "***";
            out.append(text.substr(lastAt, end - lastAt));
        } else {
            out.append(text.substr(start, end - start));
        }
        i = end;
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

} // namespace

namespace {

// Every form in which a typed password may come back in a line: as typed, in a URL or form
// (percent-encoded, a blank as "%20" or "+", hex digits in either case) and in JSON (as most
// writers escape it, and with "/" and every non-ASCII character escaped as well).
std::vector<std::string> typedSecretForms(const std::string& value) {
    auto percent = [&](bool plusForBlank, const char* hex) {
        std::string out;
        for (char ch : value) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~') {
                out += ch;
            } else if (c == ' ' && plusForBlank) {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            }
        }
        return out;
    };
    auto json = [&](const std::string& plain, bool escapeAll) {
        static const char hex[] = "0123456789abcdef";
        auto unit = [&](std::string& out, unsigned u) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0x0F];
        };
        std::string out;
        for (size_t i = 0; i < plain.size();) {
            const unsigned char c = static_cast<unsigned char>(plain[i]);
            const size_t n = escapeAll && c >= 0x80 ? utf8SequenceAt(plain, i) : 0;
            if (n > 1) {
                unsigned cp = c & (0xFF >> (n + 1));
                for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(plain[i + k]) & 0x3F);
                if (cp >= 0x10000) {
                    unit(out, 0xD800 + ((cp - 0x10000) >> 10));
                    unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    unit(out, cp);
                }
                i += n;
                continue;
            }
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/':
                out += escapeAll ? "\\/" : "/";
                break;
            default:
                if (c < 0x20) unit(out, c);
                else out += char(c);
            }
            ++i;
        }
        return out;
    };
    std::vector<std::string> forms = {value,
                                      percent(false, "0123456789ABCDEF"),
                                      percent(true, "0123456789ABCDEF"),
                                      percent(false, "0123456789abcdef"),
                                      percent(true, "0123456789abcdef"),
                                      json(value, false),
                                      json(value, true)};
    // A JSON string written into another JSON string.
    forms.push_back(json(forms[5], false));
    return forms;
}

struct TypedSecrets {
    std::mutex mutex;
    std::vector<std::string> forms; // the longest first, so a value inside another never leaves a part of it
    std::atomic<bool> any{false};
};

TypedSecrets& typedSecrets() {
    static TypedSecrets secrets;
    return secrets;
}

} // namespace

void hideTypedSecret(const std::string& value) {
    if (value.empty()) return;
    TypedSecrets& secrets = typedSecrets();
    std::lock_guard<std::mutex> lock(secrets.mutex);
    for (std::string& form : typedSecretForms(value))
        if (std::find(secrets.forms.begin(), secrets.forms.end(), form) == secrets.forms.end())
            secrets.forms.push_back(std::move(form));
    std::stable_sort(secrets.forms.begin(), secrets.forms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    secrets.any.store(true);
}

namespace {

// Whether a character belongs to a word: a letter or a digit of any script. Outside ASCII only the
// signs, punctuation, symbols and pictographs are told apart; everything else counts as a letter.
bool wordCharacter(unsigned cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    if (cp <= 0xBF || cp == 0xD7 || cp == 0xF7) return false;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;
    if (cp >= 0x3000 && cp <= 0x303F) return false;
    if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
    if (cp >= 0x1F000 && cp <= 0x1FAFF) return false;
    return true;
}

// The character of the UTF-8 bytes, or the first byte's value when they are no valid sequence.
unsigned decodedCharacter(std::string_view bytes) {
    const unsigned char lead = static_cast<unsigned char>(bytes.empty() ? 0 : bytes[0]);
    const size_t n = bytes.empty() ? 0 : utf8SequenceAt(bytes, 0);
    if (n <= 1) return lead;
    unsigned cp = lead & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    return cp;
}

bool hexAt(std::string_view text, size_t pos, size_t digits) {
    if (pos + digits > text.size()) return false;
    for (size_t k = 0; k < digits; ++k)
        if (hexDigit(text[pos + k]) < 0) return false;
    return true;
}

unsigned hexValue(std::string_view text, size_t pos, size_t digits) {
    unsigned v = 0;
    for (size_t k = 0; k < digits; ++k) v = v * 16 + unsigned(hexDigit(text[pos + k]));
    return v;
}

bool percentAt(std::string_view text, size_t pos) { return pos < text.size() && text[pos] == '%' && hexAt(text, pos + 1, 2); }

// The character that ends right before pos, read through a percent or JSON escape ending there.
unsigned characterBefore(std::string_view text, size_t pos) {
    if (pos >= 6 && text[pos - 6] == '\\' && text[pos - 5] == 'u' && hexAt(text, pos - 4, 4)) return hexValue(text, pos - 4, 4);
    if (pos >= 2 && text[pos - 2] == '\\' && std::string_view("bfnrt").find(text[pos - 1]) != std::string_view::npos)
        return '\n';
    if (pos >= 3 && percentAt(text, pos - 3)) {
        // Percent-escaped bytes back to the start of their character.
        std::string bytes;
        size_t at = pos;
        while (at >= 3 && percentAt(text, at - 3) && bytes.size() < 4) {
            at -= 3;
            const unsigned char b = static_cast<unsigned char>(hexValue(text, at + 1, 2));
            bytes.insert(bytes.begin(), char(b));
            if ((b & 0xC0) != 0x80) break;
        }
        return decodedCharacter(bytes);
    }
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (utf8SequenceAt(text, start) != pos - start) return static_cast<unsigned char>(text[pos - 1]);
    return decodedCharacter(text.substr(start, pos - start));
}

// The character that starts at pos, read through a percent or JSON escape starting there.
unsigned characterAt(std::string_view text, size_t pos) {
    if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == 'u' && hexAt(text, pos + 2, 4))
        return hexValue(text, pos + 2, 4);
    if (percentAt(text, pos)) {
        std::string bytes;
        for (size_t at = pos; percentAt(text, at) && bytes.size() < 4; at += 3) {
            const unsigned char b = static_cast<unsigned char>(hexValue(text, at + 1, 2));
            if (!bytes.empty() && (b & 0xC0) != 0x80) break;
            bytes += char(b);
            if (b < 0x80) break;
        }
        return decodedCharacter(bytes);
    }
    return decodedCharacter(text.substr(pos, 4));
}

} // namespace

std::string withoutTypedSecrets(std::string text) {
    TypedSecrets& secrets = typedSecrets();
    if (!secrets.any.load()) return text;
    std::lock_guard<std::mutex> lock(secrets.mutex);
    for (const std::string& form : secrets.forms) {
        std::string out;
        size_t from = 0;
        bool any = false;
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
            const size_t end = at + form.size();
            if (at < from) continue;
            // Only where it stands apart: a letter or digit beside it makes it part of a longer word.
            if (at > 0 && wordCharacter(characterBefore(text, at))) continue;
            if (end < text.size() && wordCharacter(characterAt(text, end))) continue;
            out.append(text, from, at - from);
            out += "***";
            from = end;
            any = true;
        }
        if (!any) continue;
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

namespace {

const std::vector<std::string> kNoNames;
thread_local const std::vector<std::string>* threadSecretNames = &kNoNames;

} // namespace

SecretNamesScope::SecretNamesScope(const std::vector<std::string>& names) : previous(threadSecretNames) {
    threadSecretNames = &names;
}

SecretNamesScope::~SecretNamesScope() { threadSecretNames = previous; }

const std::vector<std::string>& secretNamesInForce() { return *threadSecretNames; }

std::string redactSecrets(const std::string& text) { return redactSecrets(text, *threadSecretNames); }

std::string redactSecrets(const std::string& text, const std::vector<std::string>& names) {
    return withoutTypedSecrets(redactUrlCredentials(redactQueryPairs(redactJsonPairs(text), names)));
}

std::string redactedExcerpt(const std::string& text, size_t maxBytes) {
    return boundedLogText(redactSecrets(text), maxBytes);
}
