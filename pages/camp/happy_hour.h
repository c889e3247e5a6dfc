#pragma once
// The happy-hour notice's texts and the small file of happy hours the player chose not to see
// again ({"hide": ["<ends_at>", ...]}, other members kept).
#include <string>

class AppContext;

// Beside the loaded launcher_settings.json, else $XDG_CONFIG_HOME (or ~/.config)/Vorlane/;
// empty when neither is known (the notice is then hidden for the run only).
std::string happyHourFlagPath(const AppContext& app);
// True when the file's "hide" array lists endsAt; false for an empty path or endsAt, an unreadable
// or broken file, or a "hide" that is not an array.
bool happyHourFileHides(const std::string& path, const std::string& endsAt);
// Adds endsAt unless listed, keeping the newest entries only; written through a temporary file.
void happyHourFileAdd(const std::string& path, const std::string& endsAt);
// How many entries the file keeps.
inline constexpr size_t kHappyHourKeep = 100;

// "Noch ca. 1 Std. 02 Min." and its translations; negative seconds read as 0.
std::string happyHourRemainingText(int seconds);
const char* happyHourBodyText();
const char* happyHourDontShowLabel();
const char* happyHourOkLabel();

// The ends_at of the last notice closed in this run.
std::string& dismissedHappyHourEndsAt();
