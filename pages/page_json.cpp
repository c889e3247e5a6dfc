/*
 * Each reader looks the key up through member and then branches on the JSON type it finds, so
 * missing, null and oddly typed members end in a default instead of an exception. The namespaces
 * differ only in how they turn numbers and bools into a result. Conversions to int saturate,
 * through saturateToInt for doubles and integerToInt for integers. writePurse uses the same lookup
 * to move currency values into the session, once takePurse accepts the request's stamp.
 */
#include "pages/page_json.h"

#include "app/asset_path.h"
#include "app/server_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// The member, or null when obj is not an object or the member is missing or null.
const Json* member(const Json& obj, const char* key) {
    // The key is tested too, because a null pointer cannot be turned into a lookup key.
    if (!obj.is_object() || !key) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// An integer member (signed or unsigned) saturated into 32 bits.
int integerToInt(const Json& v) {
    // Unsigned values are read as uint64_t first: one above the int64_t range would turn negative
    // if read as signed and then saturate at the wrong end.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(kIntMax) ? kIntMax : static_cast<int>(u);
    }
    const int64_t i = v.get<int64_t>();
    if (i > kIntMax) return kIntMax;
    if (i < kIntMin) return kIntMin;
    return static_cast<int>(i);
}

// "%f" of the C locale: six decimals, '.' as the point.
std::string printFixed(double value) {
    // The longest finite double has 309 digits before the point; with sign, point and six decimals
    // that makes 317 characters, so 400 are enough.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

} // namespace

// The range is tested before the cast because casting a double outside int's range is undefined.
// NaN fails both comparisons, so it needs its own test. For example, -2.9 gives -2 and 3e9 gives
// 2147483647.
int saturateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return kIntMax;
    if (value <= -2147483648.0) return kIntMin;
    return static_cast<int>(value); // truncates toward zero
}

// The result refers into obj or to the static array, so a caller must keep obj alive and unchanged
// while using it, and must not pass a temporary.
const Json& arrayAt(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json* v = member(obj, key);
    return v && v->is_array() ? *v : empty;
}

bool boolAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    return false;
}

// With "a=1&b=2" and key "b", the first segment ends at 3, start becomes 4, and "b=2" splits at
// its '=' into "2". After the last segment start is size + 1, which ends the loop.
std::string queryParam(const std::string& query, const std::string& key) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view part(query.data() + start, end - start);
        const size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == key) return std::string(part.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

// Strings bypass the cut that drawableText makes; otherwise runs just for members that are not
// strings, missing ones included.
std::string wholeStringAt(const Json& obj, const char* key, std::string (*otherwise)(const Json&, const char*)) {
    const Json* v = member(obj, key);
    if (v && v->is_string()) return v->get_ref<const std::string&>();
    return otherwise(obj, key);
}

std::string assetAt(const Json& obj, const char* key, const char* what) {
    return confineAssetPath(wholeStringAt(obj, key), what, webAssetPath);
}

namespace market_json {

int intAt(const Json& obj, const char* key, int def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return integerToInt(*v);
    if (v->is_number_float()) return saturateToInt(v->get<double>());
    return def;
}

double numberAt(const Json& obj, const char* key, double def) {
    const Json* v = member(obj, key);
    return v && v->is_number() ? v->get<double>() : def;
}

std::string stringAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return {};
    if (v->is_string()) return drawableText(v->get_ref<const std::string&>());
    // The unsigned test comes first because is_number_integer is true for unsigned values as well,
    // and those above the int64_t range would print as negative.
    if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
    if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
    if (v->is_number_float()) return printFixed(v->get<double>());
    return {};
}

} // namespace market_json

namespace league_json {

int intAt(const Json& obj, const char* key, int def) {
    const Json* v = member(obj, key);
    // Bools are caught here, since the market form would turn them into 1 or 0.
    if (v && v->is_boolean()) return def;
    return market_json::intAt(obj, key, def);
}

} // namespace league_json

namespace bank_json {

int intAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_number() ? saturateToInt(v->get<double>()) : 0;
}

double numberAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

std::string stringAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return {};
    if (v->is_string()) return drawableText(v->get_ref<const std::string&>());
    if (v->is_number()) return printFixed(v->get<double>());
    return {};
}

} // namespace bank_json

namespace rank_json {

std::string stringAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return {};
    if (v->is_string()) return drawableText(v->get_ref<const std::string&>());
    // Saturation shows in the text too: 5000000000 reads "2147483647".
    if (v->is_number()) return std::to_string(saturateToInt(v->get<double>()));
    return {};
}

} // namespace rank_json

void writePurse(SessionState& session, uint64_t stamp, const Json& from) {
    const Json* silver = member(from, "silver");
    const Json* gold = member(from, "gold");
    if (silver && !silver->is_number()) silver = nullptr;
    if (gold && !gold->is_number()) gold = nullptr;
    // The order matters: takePurse is asked last, so a reply without usable amounts does not use
    // up the stamp. If just one amount is a number, the other keeps its value in the session.
    if ((!silver && !gold) || !session.takePurse(stamp)) return;
    if (silver) session.silver = silver->get<double>();
    if (gold) session.gold = gold->get<double>();
}
