/*
 * Turns the arena's numbers, times, names and chat lines into the strings, colours, animation
 * values and yes-or-no answers that the HUD draws from. Small helpers feed the larger ones:
 * wholeSecondsLeft rounds for both the countdown and the enter button, formatTrimmed writes the
 * percentage in leaveFigures, and asciiLower puts names and search texts into one case before they
 * are compared. Results depend on the arguments and the translation lookup; the one value changed
 * in place is the caller's state in fxRandom. Colours are packed with alpha in the top byte and
 * red in the lowest.
 */
#include "arena/hud/hud_format.h"

#include "app/ascii_text.h"
#include "arena/session/arena_records.h"
#include "arena/world/arena_world.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

// Each candidate is measured with its dots attached, so their width counts too. The bare "..."
// returned at the end is not measured and may be wider than maxWidth.
std::string ellipsizeText(const std::string& text, float maxWidth, const TextMeasure& measure) {
    if (measure(text) <= maxWidth) return text;
    std::string rest = text;
    while (!rest.empty()) {
        // Drop the last character whole: its continuation bytes, then its lead byte.
        size_t cut = rest.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
        // For "aé" (bytes 61 C3 A9) the scan steps from A9 back to C3, so cutting there leaves "a"
        // and no broken half character.
        rest.resize(cut);
        if (rest.empty()) break;
        std::string candidate = rest + "...";
        if (measure(candidate) <= maxWidth) return candidate;
    }
    return "...";
}

// Works on the text from formatNumber: "2,50" with minDecimals 0 becomes "2,5", and "3,00" with
// minDecimals 1 becomes "3,0".
std::string formatTrimmed(double value, int minDecimals, int maxDecimals) {
    std::string text = formatNumber(value, maxDecimals);
    const size_t comma = text.find(',');
    // Without a comma the zeros belong to the whole number, so "100" must not be trimmed.
    if (comma == std::string::npos || maxDecimals <= minDecimals) return text;
    while (text.size() - comma - 1 > static_cast<size_t>(std::max(minDecimals, 0)) && text.back() == '0') text.pop_back();
    // With every decimal gone the comma goes too: "3," ends as "3".
    if (text.size() == comma + 1) text.pop_back();
    return text;
}

uint32_t scaleColor(uint32_t colour, float factor) {
    auto channel = [&](int shift) {
        // The clamp keeps a factor above 1 from spilling into the next channel. The fraction is
        // cut, so 255 at 0.5 gives 127, and alpha is left as it was.
        const float v = std::clamp(static_cast<float>((colour >> shift) & 0xFFu) * factor, 0.0f, 255.0f);
        return static_cast<uint32_t>(v) << shift;
    };
    return (colour & 0xFF000000u) | channel(0) | channel(8) | channel(16);
}

std::string alloyLabel(const std::string& type) {
    if (type == "tin") return tr("arena.tin");
    if (type == "poison") return tr("arena.poison");
    if (type == "fire") return tr("arena.fire");
    return {};
}

// A type that alloyLabel doesn't know still gives the active line, just with an empty name.
std::string alloyStatusLine(const std::string& type, int hitsLeft) {
    if (hitsLeft <= 0 || type.empty()) return tr("arena.noDust");
    return std::string(tr("arena.active")) + alloyLabel(type) + " \xE2\x80\x94 " + std::to_string(hitsLeft) + tr("arena.hits");
}

// A named difficulty wins over the levels. Otherwise the gap decides: for ownLevel 20, levels up
// to 15 are white, 16 to 25 gold, 26 to 30 red and 31 upwards dark red; a level of 0 or less is
// grey.
uint32_t levelColor(int ownLevel, int level, const std::string& difficulty) {
    const std::string d = asciiLower(difficulty);
    if (d == "red") return 0xFF4D4DFF;
    if (d == "gold") return 0xFF00D7FF;
    if (d == "silver") return 0xFFFFFFFF;
    if (level <= 0) return 0xFFAAAAAA;
    const int diff = level - ownLevel;
    if (diff <= -5) return 0xFFFFFFFF;
    if (diff <= 5) return 0xFF00D7FF;
    if (diff <= 10) return 0xFF4D4DFF;
    return 0xFF0000CC;
}

uint32_t parseHexColor(const std::string& text, uint32_t fallback) {
    if (text.size() != 7 || text[0] != '#') return fallback;
    uint32_t rgb = 0;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
    // from_chars stops at the first character that is no hex digit without reporting an error, so
    // "#12G456" is only caught by comparing end.
    if (ec != std::errc() || end != text.data() + 7) return fallback;
    return rgbToCol32(rgb);
}

FadingLabel alternatingTitle(bool hideTitles, const std::string& label, const std::string& title, int64_t seed,
                             double now) {
    if (hideTitles || title.empty() || title == label) return {label, 1.0f};
    // The seed shifts the cycle by whole seconds, giving 0 to 4 for seeds that aren't negative. A
    // negative sum is brought back into the 10 s cycle below.
    const double t = static_cast<double>(seed % 5) + now;
    double f = std::fmod(t, 10.0);
    if (f < 0) f += 10.0;
    const bool showTitle = f >= 5.0;
    const double g = showTitle ? f - 5.0 : f;
    // Ramps up in the first half second of a 5 s turn and down in the last, so the text changes
    // while alpha is 0. With seed 7 and now 3.25, t is 5.25, the title is showing, g is 0.25 and a
    // is 0.5; the return line then smooths the ramp.
    double a = g < 0.5 ? 2.0 * g : (g > 4.5 ? 2.0 * (5.0 - g) : 1.0);
    a = std::clamp(a, 0.0, 1.0);
    return {showTitle ? title : label, static_cast<float>(a * a * (3.0 - 2.0 * a))};
}

int wholeSecondsLeft(double seconds) {
    // Written as a negation so that NaN also gives 0.
    if (!(seconds > 0)) return 0;
    // The cap keeps the cast within int, even for an infinite time.
    return static_cast<int>(std::min(std::ceil(seconds), 2.0e9));
}

std::string formatCountdown(double endTime, double now) {
    const int n = wholeSecondsLeft(endTime - now);
    // The form is chosen after rounding up, so 59.2 s reads "1:00" and "60s" can't appear.
    if (n >= 60) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d:%02d", n / 60, n % 60);
        return buf;
    }
    return std::to_string(n) + "s";
}

namespace {
// to_chars ignores the locale, so the separator is a dot, which formatDecimal2 relies on when it
// swaps in a comma. A value too long for the buffer, such as 1e100, gives "-".
std::string fixedDecimals(double value, int decimals) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "-";
    std::string out(buf, end);
    // A small negative such as -0.001 rounds to "-0.00"; its sign is dropped. The three spellings
    // cover the 0, 1 and 2 decimals asked for here.
    if (out == "-0" || out == "-0.0" || out == "-0.00") out.erase(0, 1);
    return out;
}
} // namespace

std::string formatDecimal2(double value, const std::string& language) {
    std::string text = fixedDecimals(value, 2);
    if (language != "en") {
        const size_t dot = text.find('.');
        if (dot != std::string::npos) text[dot] = ',';
    }
    return text;
}

// Any request above one decimal still gives one.
std::string formatDecimal(double value, int decimals) { return fixedDecimals(value, decimals < 1 ? 0 : 1); }

float fxRandom(uint32_t& state) {
    // Unsigned wrap-around is part of the step. The upper 24 bits fit a float exactly, so the
    // result can't round up to 1; a state of 0 first yields about 0.236.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
}

LevelUpLook levelUpLook(double t) {
    LevelUpLook look;
    // Outside the 3 s the default look goes back: not shown, alpha 0.
    if (t < 0 || t > 3) return look;
    look.shown = true;
    // Grows from 0.5 to 1.2 by 0.45 s, then settles to 1.0 by 0.75 s; at 0.225 s the scale is
    // 0.85.
    if (t < 0.45) look.scale = static_cast<float>(0.5 + 0.7 * t / 0.45);
    else if (t < 0.75) look.scale = static_cast<float>(1.2 - 0.2 * (t - 0.45) / 0.3);
    else look.scale = 1.0f;
    double a = 1.0;
    if (t < 0.3) a = t / 0.3;
    else if (t > 2.4) a = (3.0 - t) / 0.6;
    look.alpha = static_cast<float>(std::clamp(a, 0.0, 1.0));
    return look;
}

LeaveFigures leaveFigures(double bonusPct, int64_t kills, double silver, bool fallen) {
    LeaveFigures f;
    // The percentage counts once per kill: 10 % with 3 kills and 50 silver gives a bonus of 15 and
    // a total of 65. The total is rounded from the unrounded bonus, so rounding isn't applied
    // twice.
    const double bonus = fallen ? 0.0 : bonusPct / 100.0 * static_cast<double>(kills) * silver;
    // To the nearest cent, halves away from zero.
    f.bonus = std::round(bonus * 100.0) / 100.0;
    f.total = std::round((bonus + silver) * 100.0) / 100.0;
    f.pct = formatTrimmed(bonusPct, 0, 2);
    return f;
}

std::string chatLanguageName(const std::string& code) {
    if (code == "en") return "English";
    if (code == "es") return "Spanien";
    if (code == "tr") return "Türkei";
    if (code == "fr") return "Frankreich";
    if (code == "pl") return "Polen";
    if (code == "ru") return "Russland";
    // Any other code, an empty one included, ends here.
    return "Deutsch";
}

std::string asciiLower(std::string text) { return lowerAscii(std::move(text)); }

std::string trimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // A character that isn't blank was found above, so the search from the end finds one too.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool chatLineHidden(const ChatEntry& line, const std::string& tab, const std::string& chatLanguage,
                    const std::set<std::string>& blocked) {
    // Only the line's name is lowered here, so blocked must already hold lower-case names. System
    // lines pass this check and the tab checks, but not the language check below.
    if (!line.system && blocked.count(asciiLower(line.name))) return true;
    if (line.scope == "lang" && (tab != "lang" || line.lang != chatLanguage)) return true;
    if (!line.system && tab != "world" && line.scope != tab) return true;
    // The world tab gathers the other scopes, but clan lines stay out of it.
    if (!line.system && tab == "world" && line.scope == "clan") return true;
    return false;
}

bool rosterFlag(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) return it->get<int64_t>() != 0;
    if (it->is_number()) return it->get<double>() != 0.0;
    // Among strings only "1" counts as set; "true" does not.
    if (it->is_string()) return it->get_ref<const std::string&>() == "1";
    return false;
}

// The indexes follow list order and hold only while the list stays unchanged.
std::vector<int> filterArenaList(const std::vector<ArenaListEntry>& list, const std::string& search) {
    const std::string needle = asciiLower(search);
    std::vector<int> out;
    for (size_t i = 0; i < list.size(); ++i)
        if (needle.empty() || asciiLower(list[i].name).find(needle) != std::string::npos) out.push_back(static_cast<int>(i));
    return out;
}

int arenaListPages(int count, int rowsPerPage) {
    rowsPerPage = std::max(rowsPerPage, 1);
    // Rounds up: 21 entries at 10 rows make 3 pages, and an empty list still has 1.
    return std::max(1, (count + rowsPerPage - 1) / rowsPerPage);
}

std::string enterButtonLabel(double cooldownLeft) {
    // Rounding up means a running lock never reads "0s".
    return cooldownLeft > 0 ? std::to_string(wholeSecondsLeft(cooldownLeft)) + "s" : std::string(tr("arena.enter"));
}
