/*
 * Reads single members of a JSON reply whatever type they arrive in, giving a default or false
 * instead of throwing on a mismatch. The readers share one lookup that treats null as missing,
 * then branch on the stored type. Numeric text goes through parseNumberPrefix, which is tied to
 * the C locale.
 */
#include "arena/play/json_tolerant.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace arena {

namespace {

const Json* member(const Json& obj, const std::string& key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    // Points into obj, so it is valid only while obj lives unchanged.
    return &*it;
}

// One C locale for the process: strtod_l then reads "1.5" the same under any desktop locale.
locale_t cLocale() {
    // Created on first use and kept for the life of the process, so it is never freed.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

bool parseNumberPrefix(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would be misread.
    errno = 0;
    const double v = strtod_l(begin, &end, cLocale());
    if (end == begin) return false;
    // Only overflow is refused. Underflow may also report ERANGE, but its tiny or zero result is
    // kept, as is a written "inf".
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

bool jsonHas(const Json& obj, const std::string& key) {
    const Json* v = member(obj, key);
    if (!v) return false;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return true;
}

double jsonNumber(const Json& obj, const std::string& key, double def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    // is_number_integer holds for unsigned values too, so they are picked out first; read as
    // int64_t, those above its maximum would turn negative.
    if (v->is_number_integer() && v->is_number_unsigned()) return double(v->get<uint64_t>());
    if (v->is_number_integer()) return double(v->get<int64_t>());
    if (v->is_number_float()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_string()) {
        double d = 0;
        return parseNumberPrefix(v->get_ref<const std::string&>(), d) ? d : def;
    }
    return def;
}

std::string jsonString(const Json& obj, const std::string& key, const std::string& def) {
    const Json* v = member(obj, key);
    if (!v) return def;
    if (v->is_string()) return v->get<std::string>();
    // The JSON library prints numbers locale-free: integers in decimal, floats shortest with ".0".
    if (v->is_number()) return v->dump();
    return def;
}

bool jsonBool(const Json& obj, const std::string& key) {
    const Json* v = member(obj, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer() && v->is_number_unsigned()) return v->get<uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0; // NaN compares unequal: true
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        // Exact match: "TRUE" and "2" are false.
        return s == "1" || s == "true";
    }
    return false;
}

} // namespace arena
