/*
 * Identifies a JSON list by its element storage, and counts characters by skipping UTF-8
 * continuation bytes: "ü" counts once.
 */
#include "pages/long_lists.h"

ListIdentity listIdentity(const Json& list) {
    const Json::array_t* elements = list.get_ptr<const Json::array_t*>();
    return elements ? ListIdentity{elements, elements->size()} : ListIdentity{};
}

size_t shownLength(const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
