#pragma once
// Shared by the shell tests: the common test helpers, the fake web back end and a poll for replies.
#include "shell/app.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include "tests/fakes/wait_limit.h"

// Calls step until done() or a generous deadline; replies arrive on worker threads.
template <class Step, class Done>
bool pollUntil(Step step, Done done) {
    auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A client of the fake web back end whose files all stay in dir, with a window of the given size.
inline Config fakeWebConfig(const fakes::FakeWeb& web, const std::filesystem::path& dir, int width, int height) {
    Config config;
    config.api_base = web.baseUrl() + "api/";
    config.web_base = web.baseUrl();
    config.public_root = (dir / "public").string();
    config.settings_path = (dir / "launcher_settings.json").string();
    config.window_width = width;
    config.window_height = height;
    return config;
}
