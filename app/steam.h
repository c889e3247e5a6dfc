#pragma once
#include <string>

// Steam sign-in ticket.
namespace steam {
bool init(int appId, const std::string& programDir);
void runCallbacks();
void shutdown();
} // namespace steam
