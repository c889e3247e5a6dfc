#include "app/steam.h"

namespace steam {
bool init(int, const std::string&) { return false; }
void runCallbacks() {}
void shutdown() {}
} // namespace steam
