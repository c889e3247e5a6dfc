/*
 * Turns the command line into a DevOptions by looking each argument up in a table of switches,
 * whose rows check the value and store it. Arguments are split at the first equals sign, handled
 * from left to right, and the first problem ends the parse with a message. Rules that span two
 * switches are tested after the loop, when defaults and arguments are both in place. A separate
 * helper creates a folder and confirms that it can be written to.
 */
#include "tools/devserver/options.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace devserver {

namespace {

// Whole text as a decimal integer within [low, high].
bool readInteger(const std::string& text, long long low, long long high, long long& out) {
    long long v = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no spaces and takes no plus sign. It stops at the first foreign character,
    // so "80x" leaves ptr short of end, and a number too large for long long sets ec.
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || text.empty() || v < low || v > high) return false;
    out = v;
    return true;
}

// Whole text as a number of seconds: finite, not negative.
bool readSeconds(const std::string& text, double& out) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars also reads "inf" and "nan", hence the finite test. Exponents are fine: "1e3" is
    // 1000 seconds.
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

// major.minor.patch, each a run of digits: the form the client compares.
bool isVersion(const std::string& text) {
    // parts counts the dots and digits the length of the current run. "1.2.3" ends with parts 2
    // and digits 1; "1..2" fails at the second dot, and "1.2." ends with digits 0.
    int parts = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && digits > 0) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 2;
}

// value does two jobs: its presence decides whether the switch needs a value, and its text
// completes the error messages.
struct Switch {
    const char* name;
    const char* value; // what the value must be; nullptr for a switch without one
    // Takes the value; false when it cannot be used.
    std::function<bool(const std::string&, DevOptions&)> take;
};

bool port(const std::string& text, int& to) {
    long long v = 0;
    if (!readInteger(text, 1, 65535, v)) return false;
    to = int(v);
    return true;
}

// Refuses just the empty text, as in "--public="; whether the path exists is not looked at here.
bool path(const std::string& text, std::string& to) {
    to = text;
    return !text.empty();
}

// The row with a null name ends the table and must stay last, because the lookup has no other
// bound. Switches without a value return the result of their assignment, which is true.
const Switch* switches() {
    static const Switch list[] = {
        {"--port", "a port from 1 to 65535", [](const std::string& v, DevOptions& o) { return port(v, o.port); }},
        {"--arena-port", "a port from 1 to 65535", [](const std::string& v, DevOptions& o) { return port(v, o.arenaPort); }},
        {"--public", "a folder", [](const std::string& v, DevOptions& o) { return path(v, o.folder); }},
        {"--programs", "a folder", [](const std::string& v, DevOptions& o) { return path(v, o.programs); }},
        {"--signing-key", "a key file", [](const std::string& v, DevOptions& o) { return path(v, o.signingKey); }},
        {"--make-launcher-dev", "a build folder", [](const std::string& v, DevOptions& o) { return path(v, o.makeLauncherDev); }},
        {"--version", "a version x.y.z", [](const std::string& v, DevOptions& o) {
             o.switches.version = v;
             return isVersion(v);
         }},
        {"--happy-hour", "whole seconds, 0 or more", [](const std::string& v, DevOptions& o) {
             long long s = 0;
             // The bound is 100 years of 365 days, 3153600000 seconds. The LL keeps the product in
             // 64 bits; it would overflow a 32-bit int.
             if (!readInteger(v, 0, 100LL * 365 * 24 * 3600, s)) return false;
             o.switches.happyHourSeconds = s;
             return true;
         }},
        {"--arena-closes-after", "seconds, 0 or more", [](const std::string& v, DevOptions& o) { return readSeconds(v, o.arenaClosesAfter); }},
        {"--force-logout-after", "seconds, 0 or more", [](const std::string& v, DevOptions& o) { return readSeconds(v, o.forceLogoutAfter); }},
        {"--chat-clear-after", "seconds, 0 or more", [](const std::string& v, DevOptions& o) { return readSeconds(v, o.chatClearAfter); }},
        {"--maintenance-kick-after", "seconds, 0 or more",
         [](const std::string& v, DevOptions& o) { return readSeconds(v, o.switches.maintenanceKickSec); }},
        {"--maintenance", nullptr, [](const std::string&, DevOptions& o) { return o.switches.maintenance = true; }},
        {"--vendor-closed", nullptr, [](const std::string&, DevOptions& o) { return o.switches.vendorClosed = true; }},
        {"--exact-names", nullptr, [](const std::string&, DevOptions& o) { return o.exactNames = true; }},
        {"--public-written", nullptr, [](const std::string&, DevOptions& o) { return o.publicWritten = true; }},
        {nullptr, nullptr, {}},
    };
    return list;
}

} // namespace

// Values are written to out as they are read, so after a false return it may be partly changed. A
// repeated switch overwrites the earlier value, so the last one counts.
bool parseDevOptions(int argc, const char* const* argv, DevOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the first equals sign splits, so a value may contain more: "--public=/a=b" gives
        // the folder "/a=b". Without one, substr takes the whole argument as the name.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const Switch* s = switches();
        while (s->name && name != s->name) ++s;
        if (!s->name) {
            error = arg + ": unknown switch";
            return false;
        }
        const bool hasValue = eq != std::string::npos;
        if (!s->value && hasValue) {
            error = arg + ": " + name + " takes no value";
            return false;
        }
        if (s->value && !hasValue) {
            error = name + ": needs a value (" + s->value + ")";
            return false;
        }
        if (!s->take(hasValue ? arg.substr(eq + 1) : std::string(), out)) {
            // s->value cannot be null here, since the switches without a value never return false.
            // A new one that could fail would need its own message.
            error = arg + ": not " + s->value;
            return false;
        }
    }
    // Both servers listen on 127.0.0.1: one port cannot serve both.
    if (out.port == out.arenaPort) {
        // Defaults take part too: "--port=8781" alone collides with the default arena port and is
        // refused with this message.
        error = "--arena-port=" + std::to_string(out.arenaPort) + ": the same port as --port";
        return false;
    }
    // The rule runs one way: a signing key without programs is accepted.
    if (!out.programs.empty() && out.signingKey.empty()) {
        error = "--programs=" + out.programs + " needs --signing-key=<pem> to sign the program files";
        return false;
    }
    return true;
}

// Written by hand, separately from the table, so a new switch has to be added in both places.
const char* devUsage() {
    return "usage: vrl_devserver [--port=8780] [--arena-port=8781] [--public=<folder>] [--programs=<folder> "
           "--signing-key=<pem>] [--version=<x.y.z>] [--maintenance] [--vendor-closed] [--happy-hour=<seconds>] "
           "[--arena-closes-after=<seconds>] [--force-logout-after=<seconds>] [--chat-clear-after=<seconds>] "
           "[--maintenance-kick-after=<seconds>] [--exact-names] [--public-written] | --make-launcher-dev=<build folder>\n";
}

bool makeWritableFolder(const std::string& folder, std::string& reason) {
    namespace fs = std::filesystem;
    // With error codes these calls report failures instead of throwing. A failed creation does not
    // end the function by itself; what counts is whether a folder is there afterwards.
    std::error_code made, seen;
    fs::create_directories(folder, made);
    if (!fs::is_directory(folder, seen)) {
        // The creation error comes first because it explains why the folder is absent; the fixed
        // text covers the case where neither call reported an error.
        reason = made ? made.message() : seen ? seen.message() : "not a folder";
        return false;
    }
    // Creating files in a folder takes search permission as well as write permission. errno is
    // read straight away, before another call can change it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace devserver
