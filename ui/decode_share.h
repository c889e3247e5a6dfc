#pragma once
// What the picture decodes under way may hold together: each reads its file whole and makes its
// pixels, so a page of many large pictures would otherwise lie in memory all at once.
#include "ui/picture_budget.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int64_t kDecodeWorkBytes = int64_t(256) << 20;

// Shares of kDecodeWorkBytes, taken where a decode starts and given back when it ends.
PictureBudget& decodeWorkBudget();

// Main thread, where a decode of the file at path is about to start: takes its share of
// decodeWorkBudget (the file's size and what its header says it decodes to, at most half the
// budget, so a huge picture leaves room for ordinary ones beside it) into charge. False when the
// decodes under way leave no room now, or other pictures found none before this one: the caller
// asks again in a later frame, and the pictures waiting are served in the order they first asked.
// waiter names the picture (its cache key); one that is not asked for in a frame and the next leaves
// the line. With nothing under way a decode always starts, however large. width and height, when
// given, get the size the header tells (0 when it tells none).
bool takeDecodeShare(const std::string& waiter, const std::string& path, PictureCharge& charge, int* width = nullptr,
                     int* height = nullptr);
// The same for encoded bytes already in memory (a model's pictures).
bool takeDecodeShare(const std::string& waiter, const unsigned char* data, size_t size, PictureCharge& charge,
                     int* width = nullptr, int* height = nullptr);
