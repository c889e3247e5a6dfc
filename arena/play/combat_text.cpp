// Combat texts, damage numbers and the hit sound. The HUD draws them; this only fills the records.
#include "arena/play/combat_text.h"

#include "app/assets.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <cmath>
#include <cstdio>

std::string formatThousands(double value) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    std::string s = buf;
    // Walk from the right; a separator goes before every third digit unless that digit starts
    // the number (or follows its sign).
    int digits = 0;
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] < '0' || s[i] > '9') continue;
        ++digits;
        if (digits % 3 == 0 && i > 0 && s[i - 1] != '-') s.insert(i, ".");
    }
    return s;
}

float hitSoundVolume(float d) {
    if (!(d < 26.0f)) return 0.0f;
    if (d <= 7.0f) return 1.0f;
    const float f = 1.0f - (d - 7.0f) / 19.0f;
    const float v = f * f;
    return v < 0.04f ? 0.0f : v;
}

void ArenaScreen::addCombatText(float x, float y, float z, const std::string& text, uint32_t color, float size,
                                const std::string& image, bool sp) {
    CombatText c{x, y, z, text.empty() ? "+" : text, color, size, image, now(), sp ? 1.6 : 1.5};
    c.sp = sp;
    combatTexts.push_back(std::move(c));
    while (combatTexts.size() > kMaxCombatTexts) combatTexts.pop_front();
}

void ArenaScreen::showDamageNumber(const std::string& key, int64_t amount, bool crit, bool incoming) {
    if (key.empty() || amount <= 0) return;
    const Config& config = app->config;
    if (incoming ? config.hide_incoming_damage : config.hide_outgoing_damage) return;
    const double t = now();
    DamageNumber& n = damageNumbers[key];
    n.amount = amount;
    n.crit = crit;
    n.incoming = incoming;
    n.shownAt = t;
    n.text = "-" + formatThousands(double(amount));
    n.color = crit ? 0xff33ddffu : 0xffffffffu;
    n.endTime = t + (incoming ? 3.0 : 2.5);
}

void ArenaScreen::playHitSound(float x, float z) {
    const float volume = hitSoundVolume(std::hypot(x - playerX, z - playerZ));
    if (volume <= 0.0f) return;
    std::string file;
    // Missing or still downloading: this hit stays silent, nothing is queued.
    if (requestAsset(assets::normalizePath(app->config, "assets/audio/hit.mp3"), file) != 0) return;
    sound.play(file, volume);
}
