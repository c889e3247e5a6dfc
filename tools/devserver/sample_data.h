#pragma once
// What a new user meets on the development server, one function per screen.
#include <string>

namespace fakes {
class FakeWeb;
}

namespace devserver {

// The staff application form with its captcha, the skin switch and
// the newbie event.
void installHubData(fakes::FakeWeb& web, const std::string& api);
// The sample camp (gladiators, equipment, training, happy hour) and its actions.
void installCampData(fakes::FakeWeb& web, const std::string& api);
// The camp's pictures and its gladiator and helmet models (copied from the generated ones).
void writeCampAssets(const std::string& folder, const std::string& modelsDir);
// Loader description with a level, entry grant and join token.
void installLoaderData(fakes::FakeWeb& web, const std::string& api);
// Pictures of the hub skin and the loading screen (generated, no game asset exists here).
void writeScreenPictures(const std::string& folder);

} // namespace devserver
