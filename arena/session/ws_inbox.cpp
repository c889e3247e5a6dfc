#include "arena/session/ws_inbox.h"

#include "app/log.h"

#include <array>

namespace {

// Past this multiple of its bounds a queue drops even the frames it keeps otherwise: a server
// that floods replies must not take the memory either.
constexpr size_t kHardCeilingFactor = 4;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
    while (i < s.size() && space(s[i])) ++i;
    return i;
}

// The end of the string starting at the quote at i (one past its closing quote), or npos.
size_t stringEnd(std::string_view s, size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::string_view frameType(std::string_view s) {
    size_t i = skipSpace(s, 0);
    if (i >= s.size() || s[i] != '{') return {};
    int depth = 0;
    bool expectKey = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const size_t end = stringEnd(s, i);
            if (end == std::string_view::npos) return {};
            if (depth == 1 && expectKey && s.substr(i, end - i) == "\"t\"") {
                size_t v = skipSpace(s, end);
                if (v >= s.size() || s[v] != ':') return {};
                v = skipSpace(s, v + 1);
                if (v >= s.size() || s[v] != '"') return {};
                const size_t vEnd = stringEnd(s, v);
                if (vEnd == std::string_view::npos) return {};
                return s.substr(v + 1, vEnd - v - 2);
            }
            expectKey = false;
            i = end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            if (--depth <= 0) return {};
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return {};
}

FrameTier frameTier(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kStates = {"state", "states_batch", "presence", "enemy_state",
                                                               "object_sync"};
    static constexpr std::array<std::string_view, 2> kChatter = {"chat", "kill_feed"};
    const std::string_view t = frameType(text);
    for (std::string_view s : kStates)
        if (t == s) return FrameTier::RelayedState;
    for (std::string_view s : kChatter)
        if (t == s) return FrameTier::Chatter;
    return FrameTier::Kept;
}

BoundedFrames::BoundedFrames(FrameLimits limits, const char* what) : limits_(limits), what_(what) {}

void BoundedFrames::push(std::string text, bool ping, size_t pinned) {
    const FrameTier tier = ping ? FrameTier::Kept : frameTier(text);
    bytes_ += text.size();
    ++tierCount_[size_t(tier)];
    frames_.push_back(Frame{std::move(text), tier, ping});
    trim(pinned);
}

std::deque<std::string> BoundedFrames::take(size_t maxCount, size_t maxBytes) {
    std::deque<std::string> out;
    size_t taken = 0;
    while (out.size() < maxCount && !frames_.empty()) {
        const size_t n = frames_.front().text.size();
        if (!out.empty() && taken + n > maxBytes) break;
        taken += n;
        out.push_back(std::move(frames_.front().text));
        popFront();
    }
    return out;
}

void BoundedFrames::popFront() {
    bytes_ -= frames_.front().text.size();
    --tierCount_[size_t(frames_.front().tier)];
    frames_.pop_front();
    if (frames_.empty()) dropping_ = false;
}

void BoundedFrames::clear() {
    frames_.clear();
    bytes_ = 0;
    tierCount_ = {};
    dropping_ = false;
}

void BoundedFrames::prepend(BoundedFrames&& older) {
    bytes_ += older.bytes_;
    for (size_t i = 0; i < tierCount_.size(); ++i) tierCount_[i] += older.tierCount_[i];
    frames_.insert(frames_.begin(), std::make_move_iterator(older.frames_.begin()),
                   std::make_move_iterator(older.frames_.end()));
    older.clear();
    trim(0);
}

void BoundedFrames::trim(size_t pinned) {
    if (frames_.size() <= limits_.count && bytes_ <= limits_.bytes) return;
    // Down to three quarters, so a steady flood trims once per many frames, not on every one.
    const size_t countGoal = limits_.count / 4 * 3, bytesGoal = limits_.bytes / 4 * 3;
    const uint64_t before = dropped_;
    dropWhere(FrameTier::RelayedState, pinned, countGoal, bytesGoal);
    dropWhere(FrameTier::Chatter, pinned, countGoal, bytesGoal);
    if (frames_.size() > limits_.count * kHardCeilingFactor || bytes_ > limits_.bytes * kHardCeilingFactor)
        dropWhere(FrameTier::Kept, pinned, countGoal, bytesGoal);
    if (dropped_ > before && !dropping_) {
        dropping_ = true;
        logWarn(std::string(what_) + " voll (" + std::to_string(frames_.size() + (dropped_ - before)) +
                " Nachrichten, " + std::to_string(bytes_) + " Bytes nach dem Kürzen): älteste Zustände verworfen");
    }
}

void BoundedFrames::dropWhere(FrameTier tier, size_t pinned, size_t countGoal, size_t bytesGoal) {
    size_t count = frames_.size();
    auto over = [&] { return count > countGoal || bytes_ > bytesGoal; };
    if (!over() || tierCount_[size_t(tier)] == 0 || frames_.size() <= pinned) return;
    // The pinned frames stay where they are: a write in flight reads from the front one.
    std::deque<Frame> kept;
    for (size_t i = pinned; i < frames_.size(); ++i) {
        Frame& f = frames_[i];
        if (f.tier == tier && over()) {
            bytes_ -= f.text.size();
            --count;
            --tierCount_[size_t(tier)];
            ++dropped_;
            continue;
        }
        kept.push_back(std::move(f));
    }
    frames_.erase(frames_.begin() + std::ptrdiff_t(pinned), frames_.end());
    for (Frame& f : kept) frames_.push_back(std::move(f));
}
