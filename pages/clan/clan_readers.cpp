/*
 * Reads values leniently out of JSON and typed text, and builds the texts that go to the server.
 * The JSON readers look their key up through one helper, so a parent that is no object and a
 * missing key both end in the same fallback: an empty array, false or 0. A text found where an
 * integer is wanted goes through the same parser as a typed SP count. No state is kept between
 * calls.
 */
#include "pages/clan/clan_readers.h"

#include "app/http.h"
#include "app/log.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace clan {

namespace {

// The pointer leads into obj and holds only while obj is unchanged. A member that is JSON null
// still gives a non-null pointer, so callers must test the type.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

} // namespace

const Json& arrayAt(const Json& obj, const char* key) {
    // Static, so the returned reference stays valid after the call.
    static const Json kEmpty = Json::array();
    const Json* v = member(obj, key);
    return v && v->is_array() ? *v : kEmpty;
}

bool boolAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_unsigned()) return v->get<uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) {
        const double d = v->get<double>();
        return d != 0.0 || std::isnan(d);
    }
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        return s == "1" || s == "true" || s == "TRUE";
    }
    return false;
}

int32_t intAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return 0;
    // Tested before is_number_integer, which nlohmann also answers with true for unsigned values.
    // The cut keeps the low 32 bits: 4294967297 reads 1.
    if (v->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
    if (v->is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<int64_t>()));
    if (v->is_number_float()) {
        // Truncating before the range test lets 2147483647.9 pass as 2147483647.
        const double d = std::trunc(v->get<double>());
        // NaN and values beyond 32 bits have no integer to give.
        if (!(d >= double(std::numeric_limits<int32_t>::min()) && d <= double(std::numeric_limits<int32_t>::max())))
            return 0;
        return static_cast<int32_t>(d);
    }
    if (v->is_string()) return parseSpCount(v->get_ref<const std::string&>()).value_or(0);
    return 0;
}

double parseAmount(const std::string& text) {
    // Only the first point (or comma) is a decimal mark; later ones are dropped, so both a
    // thousands point and a decimal comma leave one readable number.
    std::string kept;
    bool point = false;
    for (char c : text) {
        if (c == '.' || c == ',') {
            if (!point) kept += '.';
            point = true;
        } else if ((c >= '0' && c <= '9') || c == '-') {
            kept += c;
        }
    }
    if (kept.empty()) return 0.0;
    double value = 0.0;
    const char* first = kept.data();
    // Reading stops at the first character that does not fit, so "5-3" gives 5, and a lone "-"
    // gives an error and thus 0.
    const auto r = std::from_chars(first, first + kept.size(), value, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

std::optional<int32_t> parseSpCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::string digits;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A plus is dropped because from_chars accepts only a minus sign.
        if (text[i] == '-') digits += '-';
        ++i;
    }
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    // With no digit after the sign there is no number, so "-" and "abc" come back empty.
    if (i == start) return std::nullopt;
    int32_t value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Out of range, as for "3000000000"; intAt turns this into 0.
    if (r.ec != std::errc()) return std::nullopt;
    return value;
}

std::string pageUrl(const std::string& apiBase, const std::string& view, int32_t viewUserId,
                    const std::string& searchLetter, const std::string& searchName) {
    std::string url = apiBase + "client/page.php?page=katakomben&client_snapshot=1";
    if (view == "battles") url += "&view=battles";
    // Ids below 1 mean no particular user and are left out.
    if (viewUserId > 0) url += "&view_user_id=" + std::to_string(viewUserId);
    if (!searchLetter.empty()) url += "&search_letter=" + Http::urlEncode(searchLetter);
    if (!searchName.empty()) url += "&search_name=" + Http::urlEncode(searchName);
    return url;
}

// Gold 5 and SP 3 give "gold":5.0 and "sp":3. The replace handler swaps invalid UTF-8 in the key
// for a replacement character, where the default would throw.
std::string donationBody(const std::string& key, double gold, int32_t sp) {
    Json body = Json::object();
    body["action"] = "donate";
    // A float member even for whole amounts, as the server expects.
    body["gold"] = gold;
    body["reinforce_key"] = key;
    body["sp"] = sp;
    // nlohmann keeps object members sorted by key, which is the order wanted.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace clan
