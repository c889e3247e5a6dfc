// Feeds arbitrary text to the one entry point for outside JSON and to the tolerant getters. The
// first byte picks whether comments are allowed. Aborts when the depth scan and the parser
// disagree: a document within the limit refused, or one beyond it accepted.
#include "app/json_read.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The longest array anywhere in a value, walked without recursion.
size_t longestArray(const Json& root) {
    size_t longest = 0;
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* v = stack.back();
        stack.pop_back();
        if (v->is_array()) longest = std::max(longest, v->size());
        if (v->is_structured())
            for (const Json& child : *v) stack.push_back(&child);
    }
    return longest;
}

// Depth of a parsed value, walked without recursion.
int depthOf(const Json& root) {
    int deepest = 0;
    std::vector<std::pair<const Json*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [v, d] = stack.back();
        stack.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, d + 1);
        for (const Json& child : *v) stack.push_back({&child, d + 1});
    }
    return deepest;
}

void readEverything(const Json& obj) {
    for (const char* key : {"ok", "token", "n", "", "a"}) {
        (void)jsonBooleanOr(obj, key, true);
        (void)jsonInt(obj, key, -1);
        (void)jsonNumber(obj, key, 0.5);
        (void)jsonString(obj, key, "d");
        (void)jsonObject(obj, key).size();
        (void)jsonArray(obj, key).size();
    }
    if (obj.is_object())
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            (void)jsonInt(obj, it.key().c_str(), 0);
            (void)jsonString(obj, it.key().c_str());
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool comments = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string why;
    const Json doc = jsonParse(text, comments, &why);
    if (doc.is_discarded()) {
        if (why.empty()) std::abort();
        // Whatever the parser alone accepts within the limit must be accepted here too.
        const Json plain = Json::parse(text, nullptr, false, comments);
        if (!plain.is_discarded() && depthOf(plain) <= kJsonMaxDepth) std::abort();
        return 0;
    }
    if (depthOf(doc) > kJsonMaxDepth) std::abort();
    readEverything(doc);
    if (doc.is_object())
        for (auto it = doc.begin(); it != doc.end(); ++it) readEverything(*it);
    // Cutting the lists leaves none longer than the cap.
    Json cut = doc;
    const size_t cap = size_t(data[0] >> 1);
    jsonCapArrays(cut, cap, "fuzz");
    if (longestArray(cut) > cap) std::abort();
    // Whatever was accepted can be written out and read back.
    const std::string dumped = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (jsonParse(dumped).is_discarded()) std::abort();
    return 0;
}
