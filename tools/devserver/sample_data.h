#pragma once
// What a new user meets on the development server, one function per screen.
#include <string>

namespace fakes {
class FakeWeb;
}

namespace devserver {

// Hub header and footer values, the staff application form with its captcha, the skin switch and
// the newbie event.
void installHubData(fakes::FakeWeb& web, const std::string& api);
// Loader description with the practice arena's level, entry grant and join token.
void installLoaderData(fakes::FakeWeb& web, const std::string& api);
// The practice arena's level document, and the pictures it names.
std::string practiceArenaLevel();
void installArenaLevel(fakes::FakeWeb& web, const std::string& api);
void writeArenaLevelPictures(const std::string& folder);
// What the arena screen asks for before and while it joins the local arena: camp data, HUD state
// and the entry mark.
void installArenaData(fakes::FakeWeb& web, const std::string& api);
// Pictures of the hub skin and the loading screen (generated, no game asset exists here).
void writeScreenPictures(const std::string& folder);

} // namespace devserver
