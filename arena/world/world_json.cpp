/*
 * Reads loosely typed JSON, taking a number from a numeric string or text from a number, so that
 * callers get a C++ value or a fallback instead of an exception when a key is missing or has the
 * wrong type. The keyed readers look the key up through jsonMember and then convert what it points
 * to. Floating-point reads go through rawNumberOf, and all but the raw one add numberOf's finite
 * check and clamp. Integer reads take their own path, so large 64-bit values don't pass through a
 * double. No state is kept between calls.
 */
#include "arena/world/world_json.h"

#include "app/ascii_text.h"
#include "app/server_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Where the number of text starts once white space and a plus sign are skipped; the plus is
// skipped only when a digit or a point follows, as strtod would.
const char* numberStart(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // A plus followed by a second sign stays in place, so "+-5" fails to parse instead of reading
    // as -5.
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
    return p;
}

// The number as written: infinity and NaN included.
bool rawNumberOf(const Json& v, double& out) {
    // is_number_integer is also true for unsigned values, so they are excluded here and read as
    // uint64_t below; values above the int64_t maximum would otherwise turn negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) out = double(v.get<int64_t>());
    else if (v.is_number_unsigned()) out = double(v.get<uint64_t>());
    else if (v.is_number_float()) out = v.get<double>();
    else if (v.is_boolean()) out = v.get<bool>() ? 1.0 : 0.0;
    else if (v.is_string()) return leadingDouble(v.get_ref<const std::string&>(), out);
    else return false;
    return true;
}

bool numberOf(const Json& v, double& out) {
    if (!rawNumberOf(v, out)) return false;
    // A non-finite number would turn the projection and every sum it enters into NaN.
    if (!std::isfinite(out)) return false;
    out = std::clamp(out, -kArenaDoubleLimit, kArenaDoubleLimit);
    return true;
}

} // namespace

// Parses the longest numeric prefix and ignores the rest: "12.5px" gives 12.5. With no leading
// number, or one out of range such as "1e999", it returns false and leaves out untouched.
bool leadingDouble(const std::string& text, double& out) {
    const char* p = numberStart(text);
    const char* end = text.data() + text.size();
    double d = 0;
    auto [ptr, ec] = std::from_chars(p, end, d);
    if (ec != std::errc() || ptr == p) return false;
    out = d;
    return true;
}

// Stops at the first non-digit, so "3.7" gives 3 and "9e3" gives 9. A value too large for int64_t
// fails rather than saturating.
bool leadingInt(const std::string& text, int64_t& out) {
    const char* p = numberStart(text);
    const char* end = text.data() + text.size();
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v, 10);
    if (ec != std::errc() || ptr == p) return false;
    out = v;
    return true;
}

int32_t toInt32(double v) {
    if (std::isnan(v)) return 0;
    // Casting a double outside the target's range is undefined behaviour, so both ends saturate
    // before the cast, which then truncates toward zero.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t toInt64(double v) {
    if (std::isnan(v)) return 0;
    // This literal is 2^63, one more than the int64_t maximum, which a double can't represent; the
    // test must therefore include equality.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

const Json* jsonMember(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    // The pointer refers into obj, so it is valid only while obj lives and the member isn't
    // removed.
    return it == obj.end() ? nullptr : &*it;
}

bool jsonPresent(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    // jsonMember returns a non-null pointer for an explicit JSON null, hence the second test.
    return v && !v->is_null();
}

double jsonDoubleOr(const Json& obj, const char* key, double def) {
    const Json* v = jsonMember(obj, key);
    double d = def;
    // numberOf can write an infinity to d before it fails, so the fallback has to be def, not d.
    return v && numberOf(*v, d) ? d : def;
}

double jsonRawDoubleOr(const Json& obj, const char* key, double def) {
    const Json* v = jsonMember(obj, key);
    double d = def;
    return v && rawNumberOf(*v, d) ? d : def;
}

std::optional<float> jsonFloatAt(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    double d = 0;
    if (!v || !numberOf(*v, d)) return std::nullopt;
    return static_cast<float>(d);
}

float jsonFloatOr(const Json& obj, const char* key, float def) { return jsonFloatAt(obj, key).value_or(def); }

float jsonCoordOr(const Json& obj, const char* key, float def) {
    // The clamp comes last, so a default beyond the limit is clamped too.
    return std::clamp(jsonFloatOr(obj, key, def), -kArenaCoordLimit, kArenaCoordLimit);
}

int64_t jsonIntOr(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    return v ? jsonValueInt(*v) : 0;
}

// Floats truncate, so 3.9 gives 3, and non-finite ones give 0. Booleans also give 0, whereas
// rawNumberOf reads true as 1.
int64_t jsonValueInt(const Json& v) {
    int64_t out = 0;
    if (v.is_number_integer() && !v.is_number_unsigned()) out = v.get<int64_t>();
    else if (v.is_number_unsigned()) // the parser's type of every integer from 0 up: kept exact
        out = static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    else if (v.is_number_float()) out = std::isfinite(v.get<double>()) ? toInt64(v.get<double>()) : 0;
    else if (!v.is_string() || !leadingInt(v.get_ref<const std::string&>(), out)) return 0;
    return out;
}

// Floats get six decimals, so 0.5 becomes "0.500000"; null, booleans, arrays and objects give def.
std::string jsonTextOr(const Json& obj, const char* key, const std::string& def) {
    const Json* v = jsonMember(obj, key);
    if (!v) return def;
    if (v->is_string()) return drawableText(v->get_ref<const std::string&>());
    if (v->is_number_integer() && !v->is_number_unsigned()) return std::to_string(v->get<int64_t>());
    if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
    if (v->is_number_float()) {
        // "%f" without the locale: a German desktop would print a decimal comma. The buffer holds
        // the longest fixed text of a double.
        char buf[400];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v->get<double>(), std::chars_format::fixed, 6);
        return ec == std::errc() ? std::string(buf, end) : def;
    }
    return def;
}

std::string jsonStringOr(const Json& obj, const char* key, const std::string& def) {
    const Json* v = jsonMember(obj, key);
    if (!v) return def;
    if (v->is_string()) return drawableText(v->get_ref<const std::string&>());
    // dump writes the short JSON form, so 0.5 stays "0.5", unlike in jsonTextOr.
    if (v->is_number()) return v->dump();
    return def;
}

// Numbers and strings follow different rules: the number 2 is true, but the string "2" is false.
// "TRUE" counts only with foldCase.
bool jsonValueFlag(const Json& v, bool foldCase) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0; // NaN compares unequal, so it counts as true
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "1") return true;
        return foldCase ? toLower(s) == "true" : s == "true";
    }
    return false;
}

bool jsonFlag(const Json& obj, const char* key, bool foldCase) {
    const Json* v = jsonMember(obj, key);
    return v && jsonValueFlag(*v, foldCase);
}

std::string toLower(std::string text) { return lowerAscii(std::move(text)); }
