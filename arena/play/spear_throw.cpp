/*
 * Works out a throw's spear count, kind and range, and turns the web replies about stock and
 * triple-throw charges into plain structs. The functions keep no state; the caller supplies the
 * random draw and applies the results. launchDraw100 produces the draw that volleySize compares
 * with the quad chance, and the charges from readTripleReply are what volleySize later needs to be
 * positive.
 */
#include "arena/play/spear_throw.h"

#include "app/server_text.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// true, or a non-zero integer or float; texts do not count.
bool truthy(const Json& reply, const char* key) {
    const Json* v = jsonMember(reply, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer() || v->is_number_unsigned()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    return false;
}

bool isNumber(const Json* v) { return v && v->is_number(); }

} // namespace

int32_t volleySize(bool tripleActive, int32_t tripleCharges, bool spearInHand, double quadChancePct, double u100) {
    if (!tripleActive || tripleCharges <= 0 || !spearInHand) return 1;
    // The comparison is strict: at a chance of 25, a draw of 24.9 gives 4 spears and 25 gives 3.
    return quadChancePct > 0 && u100 < quadChancePct ? 4 : 3;
}

// The shift leaves 24 bits, so the result stays below 100 and a chance of 100 always wins. An
// output of 0x80000000 gives 50.
double launchDraw100(uint32_t output) { return static_cast<double>(output >> 8) / 16777216.0 * 100.0; }

ThrowKind throwKindOf(const std::string& text) {
    ThrowKind k;
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    // Horns are tested first and never count as lances; "gold" matters only together with "cornu".
    if (has("cornu"))
        k.horn = has("cornug") || has("gold") ? 2 : 1;
    else
        k.lance = has("lanze") && !has("tonat");
    return k;
}

float spearRange(double rangedRangeBonus, float boostMeters, int32_t boostThrows) {
    // std::clamp would hand a NaN straight through, so it is replaced by 0 first.
    const double bonus = std::isnan(rangedRangeBonus) ? 0.0 : std::clamp(rangedRangeBonus, 0.0, 4.0);
    double range = bonus + 14.0;
    if (boostThrows > 0 && boostMeters > 0) range += boostMeters;
    // A bonus of 4 and a boost of 10 make 28, which is cut to 24. The sum starts at 14 or more, so
    // the lower limit does not come into play.
    return static_cast<float>(std::clamp(range, 6.0, 24.0));
}

LaunchReply readLaunchReply(const Json& reply) {
    LaunchReply r;
    if (!reply.is_object()) return r;
    // Durability and message are read whatever the success, so a refusal can still carry both.
    r.success = truthy(reply, "success");
    const Json* d = jsonMember(reply, "new_durability");
    if (isNumber(d)) {
        r.hasDurability = true;
        r.newDurability = d->is_number_float() ? toInt64(d->get<double>()) : jsonIntOr(reply, "new_durability");
    }
    const Json* m = jsonMember(reply, "message");
    if (m && m->is_string()) r.message = drawableText(m->get_ref<const std::string&>());
    return r;
}

TripleReply readTripleReply(const Json& reply, int32_t currentBeltSlot) {
    TripleReply r;
    // Set before the early return, so a refused use keeps the current slot.
    r.beltSlot = currentBeltSlot;
    if (!reply.is_object() || !truthy(reply, "success")) return r;
    r.sendConsumed = true;
    const int64_t remaining =
        jsonPresent(reply, "charges_remaining") ? jsonIntOr(reply, "charges_remaining") : jsonIntOr(reply, "slot_remaining");
    r.stack = jsonPresent(reply, "stack_quantity") ? jsonIntOr(reply, "stack_quantity") : -1;
    // A reply without "armed" counts as armed.
    const bool armed = !jsonPresent(reply, "armed") || truthy(reply, "armed");
    if (jsonPresent(reply, "belt_slot")) r.beltSlot = toInt32(static_cast<double>(jsonIntOr(reply, "belt_slot")));
    // Any one sign is enough: armed false, 0 charges and a stack of 2 still keeps the throw armed,
    // with the charge count raised to 1.
    if (armed || remaining > 0 || r.stack > 0) {
        r.keepArmed = true;
        r.charges = static_cast<int32_t>(std::clamp<int64_t>(remaining, 1, INT32_MAX));
        if (r.beltSlot < 1) r.beltSlot = currentBeltSlot;
        return r;
    }
    // Only a reported stack of exactly 0 removes the item; -1 means the reply did not say.
    r.removeItem = r.stack == 0;
    return r;
}
