#pragma once
// Sample pages of the server-described hub pages (client/page.php): every element type, a form that
// posts and answers, a search form, a redirect and an error envelope. Used by the development
// server and by the page tests.
#include "tests/fakes/fake_web.h"

#include <string>

namespace fakes {

// The start page's document (the "doc" of page=start).
std::string samplePageDoc();
// GET and POST of apiPrefix + "client/page.php" for the sample pages; any other page key answers a
// small page naming it.
void installWebPages(FakeWeb& web, const std::string& apiPrefix = "api/");

} // namespace fakes
