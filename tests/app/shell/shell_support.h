#pragma once
// Shared set-up of the shell tests: HTTP ready once for the binary, a fake web back end per test.
#include "app/http.h"
#include "app/shell/app.h"
#include "app/tasks.h"
#include "tests/fakes/fake_web.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class HttpEnvironment : public testing::Environment {
public:
    void SetUp() override { Http::globalInit(); }
    void TearDown() override {
        tasks::shutdown();
        Http::globalCleanup();
    }
};

// Calls step until done() or a generous deadline; replies arrive on worker threads.
template <class Step, class Done>
bool pollUntil(Step step, Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
