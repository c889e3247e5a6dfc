#pragma once
// Rules of the login screen's newbie event notice: reading the event reply, the countdown text and
// removing the stored hide marker from the user settings file.
#include "app/http.h"

#include <cstdint>
#include <string>

struct NewbieEventInfo {
    bool active = false; // a usable reply of a running event
    int32_t spPct = 0;
    int32_t remainingSec = 0;
    std::string endsAt;
    std::string image;
};

// Used only for a transported 2xx JSON object whose "ok" and "active" are true; keys of another
// type than expected read as missing.
NewbieEventInfo parseNewbieEvent(const HttpResponse& reply);

// "Noch 1 Tage 1 Std. 0 Min." for the seconds left when the reply came and the whole seconds since.
std::string newbieRemainingText(int32_t remainingSec, int64_t elapsedSec);

// Removes "newbie_event_hide" from the user settings file (through a temporary file and rename);
// a missing file is left missing, and every failure is silent.
void eraseNewbieHide(const std::string& userSettingsPath);
