// What every hub page reads from a reply or a query before anything is drawn.
#include "pages/page_common.h"

const Json& unwrappedReply(const Json& reply) {
    if (reply.is_object()) {
        auto it = reply.find("json");
        if (it != reply.end() && it->is_object()) return *it;
    }
    return reply;
}

Json unwrapReply(Json reply) {
    if (reply.is_object()) {
        auto it = reply.find("json");
        // Moved out, not copied: a reply may hold lists of millions.
        if (it != reply.end() && it->is_object()) {
            Json inner = std::move(*it);
            return inner;
        }
    }
    return reply;
}

std::string pageParam(const std::string& query) {
    if (query.size() <= 4) return {};
    const size_t at = query.find("page=");
    if (at == std::string::npos) return {};
    if (at > 0 && query[at - 1] != '&') return {};
    const size_t from = at + 5;
    const size_t end = query.find('&', from);
    return query.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
