#pragma once
// Pure rules of the arena HUD: number and time texts, colours, label texts, the effects random
// step, the level-up animation, the leave figures and the chat and roster rules. They take values,
// not the screen, so tests drive them with tables.
#include "app/json_read.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct ChatEntry;
struct ArenaListEntry;

// Width of a text in pixels; the HUD passes the current font's measure.
using TextMeasure = std::function<float(const std::string&)>;

// The text unchanged when it fits, else the longest UTF-8 prefix + "..." that fits; "..." when
// nothing does.
std::string ellipsizeText(const std::string& text, float maxWidth, const TextMeasure& measure);
// formatNumber with trailing zeros after the comma cut down to minDecimals.
std::string formatTrimmed(double value, int minDecimals, int maxDecimals);
uint32_t scaleColor(uint32_t colour, float factor);
// The translated alloy name of "tin", "poison" or "fire"; empty for anything else.
std::string alloyLabel(const std::string& type);
// The alloy panel's status line: the alloy in hand and its hits left, or the hint that none is.
std::string alloyStatusLine(const std::string& type, int hitsLeft);
uint32_t levelColor(int ownLevel, int level, const std::string& difficulty);
// "#RRGGBB" to an opaque 0xFFBBGGRR; anything else gives fallback.
uint32_t parseHexColor(const std::string& text, uint32_t fallback);

struct FadingLabel {
    std::string text;
    float alpha = 1.0f;
};
// Label and title take turns every 5 s, fading over 0.5 s; seed shifts the moment per player.
FadingLabel alternatingTitle(bool hideTitles, const std::string& label, const std::string& title, int64_t seed,
                             double now);
// Seconds left until endTime: "m:ss" from a minute on, else "Ns".
std::string formatCountdown(double endTime, double now);
// "%.2f" with a decimal comma unless the language is "en".
std::string formatDecimal2(double value, const std::string& language);
// "%.0f" for decimals below 1, else "%.1f" (C locale).
std::string formatDecimal(double value, int decimals);
// Whole seconds left rounded up (0 when none).
int wholeSecondsLeft(double seconds);

// The effects generator: x = x * 1664525 + 1013904223, value (x >> 8) / 2^24 in [0, 1).
float fxRandom(uint32_t& state);

// Size factor and opacity of the level-up banner t seconds after the level-up.
struct LevelUpLook {
    bool shown = false;
    float scale = 1.0f;
    float alpha = 0.0f;
};
LevelUpLook levelUpLook(double t);

// The silver figures of the leave summary.
struct LeaveFigures {
    double bonus = 0;    // rounded to cents
    double total = 0;    // rounded to cents
    std::string pct;     // the bonus percentage, trimmed
};
LeaveFigures leaveFigures(double bonusPct, int64_t kills, double silver, bool fallen);

// Chat: the fixed language names, whether a history line is hidden in a tab.
std::string chatLanguageName(const std::string& code);
bool chatLineHidden(const ChatEntry& line, const std::string& tab, const std::string& chatLanguage,
                    const std::set<std::string>& blocked);
std::string asciiLower(std::string text);
std::string trimBlanks(const std::string& text);

// Roster replies: the flag rule and the two reply readers.
bool rosterFlag(const Json& object, const char* key);

// Arena list: entries whose lower-cased name holds the search text (indexes into the list), and
// the number of pages.
std::vector<int> filterArenaList(const std::vector<ArenaListEntry>& list, const std::string& search);
int arenaListPages(int count, int rowsPerPage);
// The arena list's ENTER label: the whole seconds of a running switch lock and "s", else the text.
std::string enterButtonLabel(double cooldownLeft);
