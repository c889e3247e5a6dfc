#include "app/seen_ids.h"

#include "platform/digest.h"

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

size_t SeenIds::keptBytes() const {
    size_t bytes = 0;
    for (const SeenId& id : ids_) bytes += id.keptBytes();
    return bytes;
}
