#include "arena/session/ws_inbox.h"

#include "app/json_read.h"
#include "app/log.h"

#include <array>
#include <unordered_set>
#include <vector>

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

namespace {

bool numberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The value of the top-level member name: a string's contents (isString set) or a number as
// written; empty when the member is missing or of another kind.
std::string_view topLevelValue(std::string_view s, std::string_view name, bool& isString) {
    isString = false;
    size_t i = skipSpace(s, 0);
    if (i >= s.size() || s[i] != '{') return {};
    int depth = 0;
    bool expectKey = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const size_t end = stringEnd(s, i);
            if (end == std::string_view::npos) return {};
            if (depth == 1 && expectKey && end - i == name.size() + 2 && s.substr(i + 1, name.size()) == name) {
                size_t v = skipSpace(s, end);
                if (v >= s.size() || s[v] != ':') return {};
                v = skipSpace(s, v + 1);
                if (v >= s.size()) return {};
                if (s[v] == '"') {
                    const size_t vEnd = stringEnd(s, v);
                    if (vEnd == std::string_view::npos) return {};
                    isString = true;
                    return s.substr(v + 1, vEnd - v - 2);
                }
                size_t n = v;
                while (n < s.size() && numberChar(s[n])) ++n;
                return s.substr(v, n - v);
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

} // namespace

std::string_view frameType(std::string_view s) {
    bool isString = false;
    const std::string_view t = topLevelValue(s, "t", isString);
    return isString ? t : std::string_view();
}

std::string_view frameMember(std::string_view s, std::string_view name) {
    bool isString = false;
    return topLevelValue(s, name, isString);
}

namespace {

FrameTier tierOfType(std::string_view t) {
    static constexpr std::array<std::string_view, 5> kStates = {"state", "states_batch", "presence", "enemy_state",
                                                               "object_sync"};
    static constexpr std::array<std::string_view, 2> kChatter = {"chat", "kill_feed"};
    for (std::string_view s : kStates)
        if (t == s) return FrameTier::RelayedState;
    for (std::string_view s : kChatter)
        if (t == s) return FrameTier::Chatter;
    return FrameTier::Kept;
}

} // namespace

FrameTier frameTier(std::string_view text) { return tierOfType(frameType(text)); }

namespace {

// Who a relayed state comes from, for superseding: its type with its "id", or for an enemy list
// the ids of the enemies it lists (a partial list never supersedes another part).
std::string frameSender(std::string_view type, std::string_view text) {
    std::string sender = std::string(type) + '\n';
    if (type != "enemy_state") return sender + std::string(frameMember(text, "id"));
    // The list carries its enemies, not a sender: an unreadable list is its type's only sender.
    const Json doc = jsonParse(text);
    for (const Json& enemy : jsonArray(doc, "list")) {
        const Json* id = enemy.is_object() && enemy.contains("id") ? &enemy["id"] : nullptr;
        sender += id ? id->dump() : std::string("-");
        sender += ',';
    }
    return sender;
}

} // namespace

BoundedFrames::BoundedFrames(FrameLimits limits, const char* what) : limits_(limits), what_(what) {}

void BoundedFrames::push(std::string text, bool ping, size_t pinned) {
    const std::string_view type = ping ? std::string_view() : frameType(text);
    const FrameTier tier = ping ? FrameTier::Kept : tierOfType(type);
    // A state without an id (a batch, a snapshot) is its type's only sender: only a newer one of
    // the same type supersedes it.
    std::string sender;
    const bool enemyList = tier == FrameTier::RelayedState && type == "enemy_state";
    if (tier == FrameTier::RelayedState && !enemyList) sender = frameSender(type, text);
    bytes_ += text.size();
    ++tierCount_[size_t(tier)];
    frames_.push_back(Frame{std::move(text), tier, ping, std::move(sender), enemyList});
    countSender(frames_.back());
    trim(pinned);
}

void BoundedFrames::countSender(const Frame& f) {
    if (f.tier != FrameTier::RelayedState) return;
    if (f.senderUnread) ++unreadSenders_;
    else ++senders_[f.sender];
    if (f.senderUnread || f.sender.rfind("enemy_state\n", 0) == 0) ++enemyLists_;
}

void BoundedFrames::uncountSender(const Frame& f) {
    if (f.tier != FrameTier::RelayedState) return;
    if (f.senderUnread || f.sender.rfind("enemy_state\n", 0) == 0) --enemyLists_;
    if (f.senderUnread) {
        --unreadSenders_;
        return;
    }
    auto it = senders_.find(f.sender);
    if (it != senders_.end() && --it->second == 0) senders_.erase(it);
}

void BoundedFrames::readUnreadSenders() {
    // One list alone has nothing to supersede it.
    if (unreadSenders_ == 0 || enemyLists_ < 2) return;
    for (Frame& f : frames_) {
        if (!f.senderUnread) continue;
        uncountSender(f);
        f.sender = frameSender("enemy_state", f.text);
        f.senderUnread = false;
        countSender(f);
    }
}

std::deque<std::string> BoundedFrames::take(size_t maxCount, size_t maxBytes) {
    std::deque<std::string> out;
    size_t taken = 0;
    while (out.size() < maxCount && !frames_.empty()) {
        const size_t n = frames_.front().text.size();
        if (!out.empty() && taken + n > maxBytes) break;
        taken += n;
        // The text leaves before its frame: its bytes are counted off here, and popFront finds it
        // empty. Counting the moved-from text instead left the bytes counted for ever.
        out.push_back(std::move(frames_.front().text));
        frames_.front().text.clear();
        bytes_ -= n;
        popFront();
    }
    return out;
}

void BoundedFrames::popFront() {
    uncountSender(frames_.front());
    bytes_ -= frames_.front().text.size();
    --tierCount_[size_t(frames_.front().tier)];
    frames_.pop_front();
    if (frames_.empty()) dropping_ = false;
}

void BoundedFrames::clear() {
    frames_.clear();
    bytes_ = 0;
    tierCount_ = {};
    senders_.clear();
    unreadSenders_ = enemyLists_ = 0;
    dropping_ = false;
}

void BoundedFrames::prepend(BoundedFrames&& older) {
    bytes_ += older.bytes_;
    for (size_t i = 0; i < tierCount_.size(); ++i) tierCount_[i] += older.tierCount_[i];
    for (const auto& [sender, n] : older.senders_) senders_[sender] += n;
    unreadSenders_ += older.unreadSenders_;
    enemyLists_ += older.enemyLists_;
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
    // A state goes only when a newer one of its sender follows: the last state of a player who
    // stopped, or a snapshot sent once, must reach the world, or it shows an old picture until the
    // next one comes.
    dropWhere(FrameTier::RelayedState, pinned, countGoal, bytesGoal, true);
    dropWhere(FrameTier::Chatter, pinned, countGoal, bytesGoal);
    if (frames_.size() > limits_.count * kHardCeilingFactor || bytes_ > limits_.bytes * kHardCeilingFactor) {
        dropWhere(FrameTier::RelayedState, pinned, countGoal, bytesGoal);
        dropWhere(FrameTier::Kept, pinned, countGoal, bytesGoal);
    }
    if (dropped_ > before) logDrops(frames_.size() + (dropped_ - before), bytes_);
}

void BoundedFrames::logDrops(size_t count, size_t bytes) {
    if (dropping_) return;
    dropping_ = true;
    logWarn(std::string(what_) + " voll (" + std::to_string(count) + " Nachrichten, " + std::to_string(bytes) +
            " Bytes nach dem Kürzen): älteste Zustände verworfen");
}

void BoundedFrames::noteDropped(uint64_t n) {
    if (n == 0) return;
    dropped_ += n;
    logDrops(frames_.size() + n, bytes_);
}

void BoundedFrames::dropWhere(FrameTier tier, size_t pinned, size_t countGoal, size_t bytesGoal, bool supersededOnly) {
    size_t count = frames_.size();
    auto over = [&] { return count > countGoal || bytes_ > bytesGoal; };
    if (!over() || tierCount_[size_t(tier)] == 0 || frames_.size() <= pinned) return;
    // Newest first: a frame whose sender was already seen has a newer one behind it. With one
    // state per sender there is nothing to look for (a flood of new senders is not scanned).
    std::vector<bool> superseded;
    if (supersededOnly) {
        readUnreadSenders();
        if (tierCount_[size_t(tier)] <= senders_.size() + unreadSenders_) return;
        superseded.assign(frames_.size(), false);
        std::unordered_set<std::string_view> seen;
        for (size_t i = frames_.size(); i-- > pinned;) {
            const Frame& f = frames_[i];
            if (f.tier == tier && !f.senderUnread && !seen.insert(f.sender).second) superseded[i] = true;
        }
    }
    // The pinned frames stay where they are: a write in flight reads from the front one.
    std::deque<Frame> kept;
    for (size_t i = pinned; i < frames_.size(); ++i) {
        Frame& f = frames_[i];
        if (f.tier == tier && over() && (!supersededOnly || superseded[i])) {
            uncountSender(f);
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
