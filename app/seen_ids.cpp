#include "app/seen_ids.h"

#include "app/log.h"
#include "platform/digest.h"

#include <atomic>

// 128 bits of SHA-256: a server cannot make two of its ids meet, however many it sends.
constexpr size_t kDigestKept = 16;

SeenId::SeenId(std::string_view id) {
    if (id.size() > kSeenIdTextKept) {
        std::string digest = platform::sha256Raw(id);
        if (digest.size() >= kDigestKept) {
            digested_ = true;
            key_ = digest.substr(0, kDigestKept);
            return;
        }
    }
    key_ = std::string(id); // short, or no digest to be had: the text itself
}

bool SeenIds::insert(const SeenId& id) {
    if (contains(id)) return false;
    if (recent_.size() >= kSeenIdsMax / 2) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            logWarn("Gemerkte Kennungen: mehr als " + std::to_string(kSeenIdsMax) + " in einer Menge, die ältesten werden vergessen");
        older_ = std::move(recent_);
        recent_.clear();
    }
    recent_.insert(id);
    return true;
}

bool SeenIds::operator==(const SeenIds& other) const {
    if (size() != other.size()) return false;
    for (const auto* part : {&recent_, &older_})
        for (const SeenId& id : *part)
            if (!other.contains(id)) return false;
    return true;
}

size_t SeenIds::keptBytes() const {
    size_t bytes = 0;
    for (const auto* part : {&recent_, &older_})
        for (const SeenId& id : *part) bytes += id.keptBytes();
    return bytes;
}
