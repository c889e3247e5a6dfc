#pragma once
// The one sample world every page of the development server describes: one player, one clan, one
// rank and one clock, so the header, the camp, the ranking, the clan page, the arena and the bank
// tell a new user the same story. The pages keep their own sample data; these facts they share.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace devserver::world {

// The sample player: his account, the camp's active gladiator, his level and training tier.
inline constexpr const char* kUsername = "gladius";
inline constexpr int64_t kUserId = 101;
inline constexpr const char* kGladiator = "Magnus";
// Inside the practice arena's band (1 to 10) and below the second league's "Ab Stufe 10".
inline constexpr int kLevel = 8;
inline constexpr int kTrainingTier = 1;
// His victory points when the server starts; three kills in the arena reach the next level.
inline constexpr double kVictoryPoints = 1200;
// The header's rank: his row in the ranking of the best players.
inline constexpr int kRank = 42;
// His purse when the server starts: enough gold for the first paid training tier (60.000), not
// for the second. Every page, his profile seen by others among them, shows it as it stands.
inline constexpr double kSilver = 612345.5;
inline constexpr double kGold = 62500;

// The clan he leads.
inline constexpr int64_t kClanId = 1;
inline constexpr const char* kClanName = "Ferrum Legio";
inline constexpr const char* kClanTag = "FER";

// One clock: every timer of the sample world counts from the server's start. main() reads it
// first, so a page opened later does not start a clock of its own.
inline std::chrono::steady_clock::time_point start() {
    static const std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    return at;
}
inline int64_t secondsSinceStart() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start()).count();
}
// Seconds left of a timer that ran for total seconds from the server's start (0 once over).
inline int64_t secondsLeft(int64_t total) { return std::max<int64_t>(0, total - secondsSinceStart()); }

// The newbie event: two days and a few hours.
inline constexpr int64_t kNewbieEventSeconds = 183900;

} // namespace devserver::world
