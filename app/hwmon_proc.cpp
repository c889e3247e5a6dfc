/*
 * Turns kernel and distribution text files into figures. The read functions load a file under the
 * given root and hand its text to the matching parser; a file that cannot be read becomes empty
 * text, which the parsers answer with their unknown values. The graphics reader instead walks a
 * folder and combines the cards' figures itself.
 */
#include "app/hwmon_proc.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "app/hwmon.h"
#include "platform/files.h"

namespace hwmon {
namespace {

// Strips NUL bytes as well as blanks, but not newlines.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

// Reads the leading number and ignores what follows, so "37\n" from a sysfs file gives 37. Empty,
// non-numeric or out-of-range text returns false and leaves out unchanged.
template <class T>
bool parseNumber(std::string_view s, T& out) {
    std::string t = trim(s);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p != t.data();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// "key : value" of /proc/cpuinfo.
bool splitColon(const std::string& line, std::string& key, std::string& value) {
    size_t c = line.find(':');
    if (c == std::string::npos) return false;
    key = trim(std::string_view(line).substr(0, c));
    value = trim(std::string_view(line).substr(c + 1));
    return true;
}

// An os-release value: quoted with " or ', with backslash escapes inside double quotes.
std::string unquote(std::string v) {
    v = trim(v);
    // The size test keeps a lone quote character from counting as both opening and closing quote.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        char q = v.front();
        std::string inner = v.substr(1, v.size() - 2);
        if (q == '\'') return inner;
        std::string out;
        for (size_t i = 0; i < inner.size(); ++i) {
            // Drops the backslash and keeps the next character, whatever it is: \" becomes ". A
            // backslash at the very end stays.
            if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
            out.push_back(inner[i]);
        }
        return out;
    }
    return v;
}

std::string readText(const std::filesystem::path& path) {
    std::string text;
    if (!platform::readFile(path, text)) text.clear();
    return text;
}

} // namespace

// Relies on "physical id" coming before "core id" in each processor's block, as the id is carried
// from line to line. Hyperthreads repeat a pair and the set drops them: two packages of four cores
// with two threads each make 16 blocks but 8 cores.
CpuInfo parseCpuInfo(const std::string& text) {
    CpuInfo info;
    std::set<std::pair<int, int>> cores;
    std::set<int> packages;
    int coresPerPackage = 0;
    int physicalId = 0;
    std::string key, value;
    for (const auto& line : lines(text)) {
        if (!splitColon(line, key, value)) continue;
        if (key == "model name" && info.modelName.empty()) {
            info.modelName = value;
        } else if (key == "physical id") {
            parseNumber(value, physicalId);
            packages.insert(physicalId);
        } else if (key == "core id") {
            int core = 0;
            if (parseNumber(value, core)) cores.insert({physicalId, core});
        } else if (key == "cpu cores" && coresPerPackage == 0) {
            parseNumber(value, coresPerPackage);
        }
    }
    // Without core ids the count is "cpu cores" times packages: 4 with two packages gives 8. With
    // no package listed, one is assumed.
    if (!cores.empty()) info.physicalCores = static_cast<int32_t>(cores.size());
    else if (coresPerPackage > 0) info.physicalCores = coresPerPackage * static_cast<int32_t>(std::max<size_t>(packages.size(), 1));
    return info;
}

std::optional<CpuTimes> parseProcStat(const std::string& text) {
    for (const auto& line : lines(text)) {
        // The space after "cpu" keeps out the per-processor lines such as "cpu0".
        if (line.rfind("cpu ", 0) != 0) continue;
        std::istringstream in(line.substr(4));
        in.imbue(std::locale::classic());
        // user nice system idle iowait irq softirq steal; guest time is already in user.
        uint64_t v[8] = {};
        int n = 0;
        std::string field;
        while (n < 8 && in >> field) {
            if (!parseNumber(field, v[n])) return std::nullopt;
            ++n;
        }
        // Idle is the fourth field, so fewer give no reading; later fields that are absent count
        // as 0.
        if (n < 4) return std::nullopt;
        CpuTimes t;
        // For "cpu 100 0 50 800 50" idle is 800 + 50 = 850 and total is 1000.
        t.idle = v[3] + v[4];
        for (int i = 0; i < n; ++i) t.total += v[i];
        return t;
    }
    return std::nullopt;
}

float cpuBusyPercent(const CpuTimes& before, const CpuTimes& after) {
    // Counters only grow; a smaller reading (a different source) gives no figure.
    if (after.total <= before.total || after.idle < before.idle) return -1.0f;
    double total = static_cast<double>(after.total - before.total);
    double idle = static_cast<double>(after.idle - before.idle);
    // If total grew by 100 and idle by 75, the load is 25 percent. Idle can outgrow total when
    // another counter fell: 12 against 10 gives -0.2, which is held at 0.
    double busy = 1.0 - idle / total;
    if (busy < 0.0) busy = 0.0;
    return static_cast<float>(busy * 100.0);
}

MemInfo parseMemInfo(const std::string& text) {
    MemInfo m;
    // These serve only the estimate below, where -1 means the line was absent. MemFree 1000,
    // Buffers 200 and Cached 300 give 1500 kB, or 1536000 bytes; absent buffers or cache count as
    // 0, but without MemFree the result stays unknown.
    int64_t freeKb = -1, buffersKb = -1, cachedKb = -1;
    std::string key, value;
    for (const auto& line : lines(text)) {
        if (!splitColon(line, key, value)) continue;
        // Cuts off the unit, as in "16384000 kB"; with no space the whole value is parsed.
        size_t sp = value.find(' ');
        int64_t kb = 0;
        if (!parseNumber(std::string_view(value).substr(0, sp), kb) || kb < 0) continue;
        if (key == "MemTotal") m.totalBytes = kb * 1024;
        else if (key == "MemAvailable") m.availableBytes = kb * 1024;
        else if (key == "MemFree") freeKb = kb;
        else if (key == "Buffers") buffersKb = kb;
        else if (key == "Cached") cachedKb = kb;
    }
    // Kernels before 3.14 have no MemAvailable.
    if (m.availableBytes < 0 && freeKb >= 0)
        m.availableBytes = (freeKb + std::max<int64_t>(buffersKb, 0) + std::max<int64_t>(cachedKb, 0)) * 1024;
    return m;
}

std::string parseOsRelease(const std::string& text) {
    std::string pretty, name, version;
    for (const auto& line : lines(text)) {
        // Splits at the first equals sign, so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(line).substr(0, eq));
        std::string value = unquote(line.substr(eq + 1));
        if (key == "PRETTY_NAME") pretty = value;
        else if (key == "NAME") name = value;
        else if (key == "VERSION") version = value;
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty() && !version.empty()) return name + " " + version;
    return name;
}

CpuInfo readCpuInfo(const std::filesystem::path& root) { return parseCpuInfo(readText(root / "proc/cpuinfo")); }

std::optional<CpuTimes> readCpuTimes(const std::filesystem::path& root) {
    return parseProcStat(readText(root / "proc/stat"));
}

MemInfo readMemInfo(const std::filesystem::path& root) { return parseMemInfo(readText(root / "proc/meminfo")); }

DrmGpu readDrmGpu(const std::filesystem::path& root) {
    DrmGpu gpu;
    std::error_code ec;
    std::filesystem::directory_iterator it(root / "sys/class/drm", ec), end;
    // A missing folder, as on a system without such drivers, leaves both figures at -1.
    if (ec) return gpu;
    double busy = -1.0;
    int64_t mostUsed = -1;
    for (; it != end; it.increment(ec)) {
        // An error while listing ends the walk, but the figures of the cards already visited are
        // still used.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.compare(0, 4, "card") != 0 ||
            name.find_first_not_of("0123456789", 4) != std::string::npos)
            continue;
        const std::filesystem::path device = it->path() / "device";
        int64_t percent = -1, used = -1;
        // The sum starts from 0 at the first card that reports, so an idle card gives 0 rather
        // than -1. Cards at 40 and 70 percent add up to 110, reported as 100.
        if (parseNumber(readText(device / "gpu_busy_percent"), percent) && percent >= 0)
            busy = std::max(busy, 0.0) + double(percent);
        if (parseNumber(readText(device / "mem_info_vram_used"), used) && used >= 0) mostUsed = std::max(mostUsed, used);
    }
    if (busy >= 0.0) gpu.percent = float(std::min(busy, 100.0));
    if (mostUsed >= 0) gpu.vramUsedGiB = double(mostUsed) / kGiB;
    return gpu;
}

std::string readOsName(const std::filesystem::path& root) {
    std::string text = readText(root / "etc/os-release");
    // An empty first file also leads to the second, since readText makes no difference between
    // empty and unreadable.
    if (text.empty()) text = readText(root / "usr/lib/os-release");
    return parseOsRelease(text);
}

} // namespace hwmon
