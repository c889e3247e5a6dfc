#pragma once
// What Cancel in the arena's settings window takes back: every field one of its tabs can change.
#include "app/config.h"

#include <optional>

namespace settings {

void restoreEditableFields(Config& live, const Config& snapshot);

// The body of the no-SP-from-PvE post when the choice differs from the one at opening.
std::optional<bool> spRewardsChange(const Config& live, const Config& snapshot);

} // namespace settings
