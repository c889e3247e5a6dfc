#pragma once
// Bounds for the arena socket's queues: the received frames the main thread sorts in and drains,
// and the client's write queue. A flooding server, or a screen that does not drain (the briefing,
// a minimised window), must not grow either without limit. Over the bounds a relayed state goes
// first when a newer one of the same type and sender waits behind it (the newer one supersedes
// it), then the oldest relayed chatter; the newest state of each sender, the newest snapshot of
// each kind and the session's own replies stay unless the queue passes a hard ceiling far above
// the bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

// Largest single frame read from the arena server. Real messages stay within a few hundred KB.
constexpr size_t kMaxArenaFrameBytes = 2u << 20;

// The value of a frame's top-level "t" member, without parsing the frame; empty when there is none.
std::string_view frameType(std::string_view text);
// The text of a frame's top-level member (a string's contents, or a number as written), without
// parsing the frame; empty when it is missing or neither a string nor a number.
std::string_view frameMember(std::string_view text, std::string_view name);

enum class FrameTier : uint8_t {
    RelayedState, // positions and states of others, superseded by the next one
    Chatter,      // chat and kill feed lines of others
    Kept,         // everything else, the replies to this client above all
};
FrameTier frameTier(std::string_view text);

struct FrameLimits {
    size_t count;
    size_t bytes;
};

class BoundedFrames {
public:
    struct Frame {
        std::string text;
        FrameTier tier = FrameTier::Kept;
        bool ping = false; // the write queue's transport pings
        std::string sender; // relayed states: type and "id" (enemy lists: their ids); a newer one with the same supersedes it
        // An enemy list whose ids are not read yet: that takes parsing the whole list, which only
        // a trim with another list queued needs. Until then it counts as a sender of its own.
        bool senderUnread = false;
    };

    // what names the queue in the log line ("Arena-WS Eingang").
    BoundedFrames(FrameLimits limits, const char* what);

    // Appends and trims. pinned frames at the front are never dropped (a write in flight).
    void push(std::string text, bool ping = false, size_t pinned = 0);
    // Up to maxCount frames, oldest first, and no more than maxBytes unless the first alone is larger.
    std::deque<std::string> take(size_t maxCount, size_t maxBytes);
    void clear();
    // Puts older frames in front of these (a connection changing owner), then trims.
    void prepend(BoundedFrames&& older);

    bool empty() const { return frames_.empty(); }
    size_t size() const { return frames_.size(); }
    size_t bytes() const { return bytes_; }
    Frame& front() { return frames_.front(); }
    void popFront();
    // Frames dropped since construction.
    uint64_t dropped() const { return dropped_; }
    // Counts n frames dropped before they reached this queue (logged as its own drops are).
    void noteDropped(uint64_t n);

private:
    void trim(size_t pinned);
    void countSender(const Frame& f);
    void uncountSender(const Frame& f);
    // Reads the senders of the queued enemy lists once two or more of them wait.
    void readUnreadSenders();
    void logDrops(size_t count, size_t bytes);
    // Drops frames of the tier, oldest first, until the goals are met; with supersededOnly, only
    // those that a newer frame of the same sender follows.
    void dropWhere(FrameTier tier, size_t pinned, size_t countGoal, size_t bytesGoal, bool supersededOnly = false);

    FrameLimits limits_;
    const char* what_;
    std::deque<Frame> frames_;
    size_t bytes_ = 0;
    std::array<size_t, 3> tierCount_{}; // frames per FrameTier, so a queue with none to drop is not scanned
    // Queued relayed states per sender: fewer senders than states means some are superseded.
    std::unordered_map<std::string, size_t> senders_;
    size_t unreadSenders_ = 0; // enemy lists queued with senderUnread
    size_t enemyLists_ = 0;
    uint64_t dropped_ = 0;
    bool dropping_ = false; // within an episode of drops: logged once, over once the queue empties
};
