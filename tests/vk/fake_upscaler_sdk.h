#pragma once
// What the stand-in upscaler SDK answers and what it was given. The tests reach it through the
// exported function fakeSdkState of the loaded library.
#include "vk/upscaler_sdk.h"

#include <utility>
#include <vector>

struct FakeSdkState {
    // Answers.
    sl::Result initResult = sl::kOk;
    std::vector<const char*> instanceExtensions;
    std::vector<const char*> deviceExtensions;
    std::vector<const char*> features12;
    uint32_t computeQueues = 0;
    sl::Result supportedResult = sl::kOk;
    uint32_t optimalWidth = 0;
    uint32_t optimalHeight = 0;
    sl::Result evaluateResult = sl::kOk;
    // What arrived.
    int initCalls = 0;
    uint64_t sdkVersion = 0;
    uint64_t preferenceFlags = 0;
    sl::LogCallback logCallback = nullptr;
    int vulkanInfoCalls = 0;
    int setOptionsCalls = 0;
    // Output sizes asked for, one entry per optimal-settings query (the last 64).
    std::vector<std::pair<uint32_t, uint32_t>> optimalQueries;
    uint32_t lastOptionsMode = 0;
    int evaluateCalls = 0;
    int tagCalls = 0;
    sl::Constants lastConstants;
    int shutdownCalls = 0;
};

using FakeSdkStateFn = FakeSdkState* (*)();
