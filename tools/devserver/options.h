#pragma once
// The development server's command line: every switch it knows, read and checked before anything
// starts, so a mistyped switch or an unusable value ends it with a message naming the switch.
#include "tools/devserver/sample_data.h"

#include <string>

namespace devserver {

struct DevOptions {
    int port = 8780;
    int arenaPort = 8781;
    std::string folder; // the public folder
    std::string programs, signingKey;
    std::string makeLauncherDev; // a build folder: make the launcher's development configuration and end
    DevSwitches switches;
    double arenaClosesAfter = 0, forceLogoutAfter = 0, chatClearAfter = 0;
    bool exactNames = false;
    bool publicWritten = false; // the public folder holds what an earlier start wrote: served as it is
};

// Reads the switches over the defaults in out; false, with error naming the switch and what is
// wrong with it, for an unknown switch, a missing or surplus value, or a value it cannot use.
bool parseDevOptions(int argc, const char* const* argv, DevOptions& out, std::string& error);
// The switches, for the message that follows such an error.
const char* devUsage();

// Makes the folder (and those above it) unless it is there; false with the reason when it is not
// a folder afterwards or cannot be written.
bool makeWritableFolder(const std::string& folder, std::string& reason);

} // namespace devserver
