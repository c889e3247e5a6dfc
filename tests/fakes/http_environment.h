#pragma once
// Included by a test file whose tests make HTTP requests: registers HttpEnvironment for the test
// binary (once, however many files include it).
#include "tests/fakes/test_support.h"

namespace {
[[maybe_unused]] const bool httpEnvironmentReady = testsupport::useHttpEnvironment();
} // namespace
