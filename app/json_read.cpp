/*
 * Turns JSON text from outside into a Json tree and looks members up in it, with a fallback for
 * whatever is missing or of the wrong type. A text is scanned for depth, parsed, and then has its
 * piled marks cut; a failure on the way becomes a discarded value, which the lookups treat like an
 * object without members. The caps shorten a finished tree in place, and the restore functions
 * copy chosen values back from the copy taken before the marks were cut.
 */
#include "app/json_read.h"

#include "app/json_texts.h"
#include "app/log.h"
#include "app/server_text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

namespace {

const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool numberFromText(const std::string& s, double& out) {
    if (s.empty()) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars stops at the first character it cannot use, so ptr must reach the end: "12"
    // passes, "12px" fails although out already holds 12. It also reads "inf" and "nan", which
    // isfinite turns away.
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && std::isfinite(out);
}

} // namespace

int jsonNestingDepth(std::string_view text, bool allowComments, int limit) {
    // The parser ends the input at a zero byte (or fails there, inside a string or comment), so
    // what follows one is never built and does not count.
    text = text.substr(0, text.find('\0'));
    int depth = 0;
    int deepest = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // To the closing quote; an escape pair is skipped whole so \" does not end the string.
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && allowComments && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
            if (text[i + 1] == '/') {
                i = text.find_first_of("\r\n", i + 2);
            } else {
                i = text.find("*/", i + 2);
                if (i != std::string_view::npos) ++i;
            }
            // An unclosed comment runs to the end of the text; going on with npos would wrap i to
            // 0 and start the scan over.
            if (i == std::string_view::npos) break;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // With limit 512 the scan ends at the 513th open level and returns 513, enough for
            // jsonParse to refuse.
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return deepest;
}

namespace {

// Walks strings anywhere in doc (at most kJsonMaxDepth deep, so the recursion is bounded).
template <typename Visit> void forEachString(Json& doc, const Visit& visit) {
    if (doc.is_string()) visit(doc.get_ref<std::string&>());
    else if (doc.is_structured())
        for (Json& el : doc) forEachString(el, visit);
}

bool anyMarksPileUp(const Json& doc) {
    if (doc.is_string()) return marksPileUp(doc.get_ref<const std::string&>());
    if (doc.is_structured())
        for (const Json& el : doc)
            if (anyMarksPileUp(el)) return true;
    return false;
}

// The copy must come before the walk, which overwrites the strings in place.
void capMarkRuns(Json& doc, Json* whole) {
    // Only a document that needs the cut pays for a copy of itself.
    if (whole && anyMarksPileUp(doc)) *whole = doc;
    bool cut = false;
    forEachString(doc, [&](std::string& s) {
        if (!marksPileUp(s)) return;
        // The limit is the string's own size, so its length gives no reason to cut here, unlike in
        // jsonCapTexts.
        s = shownText(s, s.size());
        cut = true;
    });
    static std::atomic<bool> logged{false};
    // cut is tested first, so a document with nothing to cut does not use up the one message.
    if (cut && !logged.exchange(true))
        logWarn("JSON: Text mit mehr als " + std::to_string(kShownTextMaxMarks) +
                " gestapelten Zeichen auf einem Buchstaben gekürzt (weitere ohne Meldung)");
}

} // namespace

// Every string of a parsed document keeps at most kShownTextMaxMarks marks on one base character:
// a run of them piles every glyph into one spot wherever the text is drawn.
namespace {
std::atomic<uint64_t> g_parses{0};
} // namespace

uint64_t jsonParseCount() { return g_parses.load(std::memory_order_relaxed); }

Json jsonParse(std::string_view text, bool allowComments, std::string* why, Json* whole) {
    g_parses.fetch_add(1, std::memory_order_relaxed);
    if (jsonNestingDepth(text, allowComments) > kJsonMaxDepth) {
        if (why) *why = "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
        return Json(Json::value_t::discarded);
    }
    try {
        Json doc = Json::parse(text.begin(), text.end(), nullptr, true, allowComments);
        capMarkRuns(doc, whole);
        return doc;
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return Json(Json::value_t::discarded);
    }
}

bool jsonBooleanOr(const Json& obj, const char* key, bool def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    return def;
}

int64_t jsonInt(const Json& obj, const char* key, int64_t def) {
    // NaN stands for "no number": jsonNumber turns non-finite values into the default, so no real
    // member can be mistaken for it.
    double d = jsonNumber(obj, key, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(d)) return def;
    // Casting a double outside int64_t's range is undefined, and that range ends near 9.22e18.
    // Within it the cast drops the fraction: -2.7 gives -2.
    if (d >= 9.2e18 || d <= -9.2e18) return def;
    return static_cast<int64_t>(d);
}

double jsonNumber(const Json& obj, const char* key, double def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    // is_number_integer is true for unsigned values as well; one above int64_t's maximum would
    // come out negative if read here.
    if (v->is_number_integer() && !v->is_number_unsigned()) return double(v->get<int64_t>());
    if (v->is_number_unsigned()) return double(v->get<uint64_t>());
    if (v->is_number_float()) {
        double d = v->get<double>();
        return std::isfinite(d) ? d : def;
    }
    if (v->is_string()) {
        double d = 0;
        if (numberFromText(v->get_ref<const std::string&>(), d)) return d;
    }
    return def;
}

std::string jsonString(const Json& obj, const char* key, const std::string& def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    if (v->is_string()) return v->get<std::string>();
    return def;
}

// The result refers into obj or to the static empty object, so obj must outlive it; do not pass a
// temporary.
const Json& jsonObject(const Json& obj, const char* key) {
    static const Json empty = Json::object();
    const Json* v = member(obj, key);
    return (v && v->is_object()) ? *v : empty;
}

const Json& jsonArray(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json* v = member(obj, key);
    return (v && v->is_array()) ? *v : empty;
}

bool jsonHasValue(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && !v->is_null() && !(v->is_string() && v->get_ref<const std::string&>().empty());
}

size_t jsonTakenCount(const Json& arr, size_t cap, const std::string& what) {
    if (arr.size() <= cap) return arr.size();
    logWarn(what + " hat " + std::to_string(arr.size()) + " Einträge, nur " + std::to_string(cap) + " übernommen");
    return cap;
}

namespace {

// doc nests at most kJsonMaxDepth deep (jsonParse refuses deeper), so the recursion is bounded.
void capArrays(Json& doc, size_t cap, size_t& longest) {
    // Cutting before the recursion spares walking the elements dropped. With cap 2, [[1,2,3],4,5]
    // first loses the 5, then its inner list the 3, leaving [[1,2],4] and longest 3. longest stays
    // 0 when nothing was cut, which is how jsonCapArrays knows not to log.
    if (doc.is_array() && doc.size() > cap) {
        longest = std::max(longest, doc.size());
        doc.erase(doc.begin() + std::ptrdiff_t(cap), doc.end());
    }
    // Arrays and objects alike: the range is their elements' values.
    if (doc.is_structured())
        for (Json& el : doc) capArrays(el, cap, longest);
}

} // namespace

void jsonCapTexts(Json& doc, size_t maxBytes, const std::string& what) {
    size_t longest = 0;
    forEachString(doc, [&](std::string& s) {
        if (s.size() <= maxBytes) return;
        longest = std::max(longest, s.size());
        s = shownText(s, maxBytes);
    });
    if (longest > 0)
        logWarn(what + ": Text mit " + std::to_string(longest) + " Bytes, nur " + std::to_string(maxBytes) + " übernommen");
}

void jsonCapArrays(Json& doc, size_t cap, const std::string& what) {
    size_t longest = 0;
    capArrays(doc, cap, longest);
    if (longest > 0)
        logWarn(what + ": Liste mit " + std::to_string(longest) + " Einträgen, nur " + std::to_string(cap) +
                " übernommen");
}

void restoreWholeTexts(Json& doc, const Json& whole, std::initializer_list<const char*> pointers) {
    if (whole.is_discarded()) return;
    for (const char* at : pointers) {
        const Json::json_pointer pointer(at);
        const Json* from = whole.contains(pointer) ? &whole.at(pointer) : nullptr;
        // Either side may lack the place, and at() would throw there, so both are asked with
        // contains first.
        if (!from || !from->is_string() || !doc.contains(pointer)) continue;
        Json& to = doc.at(pointer);
        if (to.is_string()) to = *from;
    }
}

namespace {

void restoreMembers(Json& doc, const Json& whole, std::initializer_list<std::string_view> keys) {
    if (doc.is_array() && whole.is_array()) {
        // Elements are paired by index: cutting the tail of a list keeps the pairs right, but
        // removing or moving earlier elements of doc would hand them another element's values.
        for (size_t i = 0; i < doc.size() && i < whole.size(); ++i) restoreMembers(doc[i], whole[i], keys);
        return;
    }
    if (!doc.is_object() || !whole.is_object()) return;
    for (auto& [key, value] : doc.items()) {
        const auto from = whole.find(key);
        if (from == whole.end()) continue;
        // A named member is replaced whole, whatever its type, and not searched further. Members
        // that doc no longer has are not brought back, since the loop walks doc's own.
        if (std::find(keys.begin(), keys.end(), std::string_view(key)) != keys.end()) value = *from;
        else if (value.is_structured()) restoreMembers(value, *from, keys);
    }
}

} // namespace

void restoreWholeMembers(Json& doc, const Json& whole, std::initializer_list<std::string_view> keys) {
    if (!whole.is_discarded()) restoreMembers(doc, whole, keys);
}
