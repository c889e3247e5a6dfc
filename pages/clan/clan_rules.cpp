/*
 * Computes sizes and display texts for the clan page from plain values and JSON, without drawing
 * or keeping state. Card height and effect text share one donatable test, so both follow the same
 * lock and permission flags.
 */
#include "pages/clan/clan_rules.h"

#include "pages/clan/clan_readers.h"
#include "pages/page_json.h"
#include "ui/translate.h"

#include <algorithm>

using clan_json::numberAt;
using clan_json::stringAt;

namespace clan {

ProfileColumns profileColumns(float width) {
    ProfileColumns c;
    // A width of 800 gives 224 here and 436 for the middle; from about 893 on this column stays at
    // 250.
    c.stats = std::min(0.28f * width, 250.0f);
    c.middle = std::max(width - 140.0f - c.stats, 160.0f);
    return c;
}

float profileBoxHeight(const std::string& view, bool renameOpen) {
    float h = 168;
    if (view == "settings") h = renameOpen ? 520 : 460;
    else if (view == "battles") h = 230;
    else if (view == "avatar") h = 210;
    // Lifts the default 168 and the avatar view's 210 to 214.
    return std::max(h, 214.0f);
}

namespace {

bool donatable(const Json& r) { return boolAt(r, "can_donate") && !boolAt(r, "locked_by_clan_level"); }

} // namespace

float reinforcementCardHeight(const Json& r) {
    if (!donatable(r)) return 58;
    // The extra 16 make room for the line of materials.
    return arrayAt(jsonObject(r, "upgrade_cost"), "mats").empty() ? 108 : 124;
}

std::string reinforcementEffect(const Json& r) {
    const std::string effect = stringAt(r, "current_effect");
    const std::string lockMessage = stringAt(r, "lock_message");
    if (boolAt(r, "locked_by_clan_level") && !lockMessage.empty()) return lockMessage;
    const int level = intAt(r, "level"), maxLevel = intAt(r, "max_level");
    // Without maxLevel > 0, missing levels would read as 0 of 0 and count as the maximum.
    if (!donatable(r) && level >= maxLevel && maxLevel > 0)
        return (effect.empty() ? std::string() : trServerText(effect) + "   ·   ") + trText("Maximale Stufe erreicht");
    return effect;
}

float spFraction(int progress, int cost) {
    // Also keeps the division away from zero; 150 of 200 gives 0.75.
    if (cost < 1) return 0;
    return std::clamp(float(double(progress) / double(cost)), 0.0f, 1.0f);
}

} // namespace clan
