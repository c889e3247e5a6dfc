/*
 * These readers fetch a member by key and convert it by its JSON type, falling back to empty text,
 * 0 or false. Strings come back at full length. queryParam does the same kind of lookup on a raw
 * query string, without any JSON.
 */
#include "pages/page_readers.h"

#include <cmath>
#include <charconv>

namespace {

// A null member is returned like any other value; the callers' type tests then let it fall through
// to their defaults.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

} // namespace

std::string stringAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return {};
    if (v->is_string()) return v->get_ref<const std::string&>();
    if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
    if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
    if (v->is_number_float()) {
        // Six decimals as "%f" prints them, without the process locale.
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v->get<double>(), std::chars_format::fixed, 6);
        return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
    }
    return {};
}

double numberAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number()) return 0.0;
    return v->get<double>();
}

bool boolAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) {
        const double d = v->get<double>();
        // NaN counts as true. Integers are tested as doubles too, which is sound because no
        // non-zero integer converts to 0.0.
        return d != 0.0 || std::isnan(d);
    }
    return false;
}

std::string queryParam(const std::string& query, const std::string& key) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        // The view borrows the query's characters, so segments are compared without copying; just
        // the matching value is copied out.
        const std::string_view part(query.data() + start, end - start);
        const size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == key) return std::string(part.substr(eq + 1));
        start = end + 1;
    }
    return {};
}
