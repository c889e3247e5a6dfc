#pragma once
// What a session keeps of a server's id to know it again later. A short id is kept as it came; a
// long one only as a digest, so a server that sends ids of megabytes costs the session a few bytes
// per id. The text that goes back to the server lives with its request, never here.
#include <compare>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

// Ids up to this length are kept as they came: every id a real server sends.
constexpr size_t kSeenIdTextKept = 64;

class SeenId {
public:
    SeenId() = default;
    // Implicit: wherever an id is looked up, its text stands for it.
    SeenId(std::string_view id);
    SeenId(const std::string& id) : SeenId(std::string_view(id)) {}
    SeenId(const char* id) : SeenId(std::string_view(id)) {}

    auto operator<=>(const SeenId&) const = default;
    bool operator==(const SeenId&) const = default;

    // Bytes this id keeps: at most kSeenIdTextKept, whatever the id's length.
    size_t keptBytes() const { return key_.size(); }
    size_t hash() const { return std::hash<std::string>{}(key_) ^ size_t(digested_); }

private:
    bool digested_ = false; // a digest never equals a kept text, whatever its bytes
    std::string key_;       // the id, or the first 16 bytes of its SHA-256
};

template <> struct std::hash<SeenId> {
    size_t operator()(const SeenId& id) const noexcept { return id.hash(); }
};

// Ids one set knows at most: far more than a login's kills, crates and coins. Past it, the oldest
// half is forgotten at once (one WARN per run), so a flood of new ids costs bounded memory.
constexpr size_t kSeenIdsMax = 32768;

// A set of seen ids; a repeated id is recognised however long it is.
class SeenIds {
public:
    SeenIds() = default;
    SeenIds(std::initializer_list<SeenId> ids) : recent_(ids) {}

    // True when the id was not known yet.
    bool insert(const SeenId& id);
    bool contains(const SeenId& id) const { return recent_.count(id) != 0 || older_.count(id) != 0; }
    size_t count(const SeenId& id) const { return contains(id) ? 1 : 0; }
    size_t erase(const SeenId& id) { return recent_.erase(id) + older_.erase(id); }
    void clear() {
        recent_.clear();
        older_.clear();
    }
    size_t size() const { return recent_.size() + older_.size(); }
    bool empty() const { return recent_.empty() && older_.empty(); }
    size_t keptBytes() const;

    // The same ids, whenever each came.
    bool operator==(const SeenIds& other) const;

private:
    // The ids since the last turn, and those of the turn before; an id is in one of them only.
    std::set<SeenId> recent_, older_;
};
