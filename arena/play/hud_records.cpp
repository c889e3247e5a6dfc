/*
 * Reads whole numbers out of loosely typed replies and folds the HUD reply's SP, level and ability
 * uses into values the caller already holds. Text goes through a decimal parser that refuses
 * overflow instead of wrapping. For SP and uses a known flag lets the first value in as it comes;
 * later ones are weighed against the old one.
 */
#include "arena/play/hud_records.h"

#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {


int64_t decimalPrefix(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
    uint64_t v = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Checks that v * 10 + digit stays within limit before computing it, so v cannot wrap.
        if (v > (limit - digit) / 10) return 0;
        v = v * 10 + digit;
    }
    // v may be 2^63 for a negative text; negating it while unsigned yields the lowest int64_t
    // without signed overflow.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

} // namespace

int64_t jsonInt64(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->is_number_unsigned() ? toInt64(static_cast<double>(v->get<uint64_t>())) : v->get<int64_t>();
    if (v->is_number_float()) return toInt64(std::trunc(v->get<double>()));
    if (v->is_string()) return decimalPrefix(v->get<std::string>());
    return 0;
}

void applyHudSpAndLevel(const Json& reply, double& currentSp, bool& spKnown, int32_t& level) {
    const bool hasSp = jsonHasValue(reply, "current_sp");
    if (hasSp) {
        const double v = std::max(jsonDoubleOr(reply, "current_sp"), 0.0);
        if (!spKnown || v >= currentSp) currentSp = v;
        spKnown = true;
    }
    if (jsonHasValue(reply, "level")) {
        const int32_t l = toInt32(jsonDoubleOr(reply, "level"));
        const double sp = hasSp ? jsonDoubleOr(reply, "current_sp") : currentSp;
        // A session at level 5 stays there when the reply says level 1 with 0 SP; levels below 1
        // are ignored.
        if (l > 1 || (l == 1 && (sp > 0 || level <= 1))) level = l;
    }
}

void setSkillUsesRemaining(SkillUses& uses, int32_t value, bool force) {
    const int32_t u = std::clamp(value, 0, 3);
    // With 1 use left, an unforced 3 is ignored while 0 is taken.
    if (force || !uses.known || u <= uses.left) {
        uses.left = u;
        uses.synced = u;
        uses.known = true;
    }
}
