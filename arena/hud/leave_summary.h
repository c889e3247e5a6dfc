#pragma once
// The leave summary's figures as it shows them.
#include <string>
#include <utility>
#include <vector>

class ArenaScreen;

// The summary's seven rows, label and value: the visit's figures with the kill bonus (none after a
// fall, as the finish books it).
std::vector<std::pair<std::string, std::string>> leaveSummaryRows(const ArenaScreen& screen);
