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

// A set of seen ids; a repeated id is recognised however long it is.
class SeenIds {
public:
    SeenIds() = default;
    SeenIds(std::initializer_list<SeenId> ids) : ids_(ids) {}

    // True when the id was not known yet.
    bool insert(const SeenId& id) { return ids_.insert(id).second; }
    bool contains(const SeenId& id) const { return ids_.count(id) != 0; }
    size_t count(const SeenId& id) const { return ids_.count(id); }
    size_t erase(const SeenId& id) { return ids_.erase(id); }
    void clear() { ids_.clear(); }
    size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    size_t keptBytes() const;

    bool operator==(const SeenIds&) const = default;

private:
    std::set<SeenId> ids_;
};
