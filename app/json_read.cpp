#include "app/json_read.h"

#include <charconv>
#include <cmath>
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
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && std::isfinite(out);
}

} // namespace

Json jsonParse(const std::string& text, bool allowComments) {
    return Json::parse(text, nullptr, false, allowComments);
}

bool jsonBool(const Json& obj, const char* key, bool def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    return def;
}

int64_t jsonInt(const Json& obj, const char* key, int64_t def) {
    double d = jsonNumber(obj, key, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(d)) return def;
    if (d >= 9.2e18 || d <= -9.2e18) return def;
    return static_cast<int64_t>(d);
}

double jsonNumber(const Json& obj, const char* key, double def) {
    const Json* v = member(obj, key);
    if (!v) return def;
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
