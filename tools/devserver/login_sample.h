#pragma once
// The login screen's side of the development server: sign-in, registration and the support form
// with sample users (see the README for their names).
#include "tests/fakes/fake_web.h"

#include <string>

namespace devserver {

void installLoginSamples(fakes::FakeWeb& web, const std::string& apiPrefix);

} // namespace devserver
