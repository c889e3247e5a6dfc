#pragma once
// What the picture decodes under way may hold together: each reads its file whole and makes its
// pixels, so a page of many large pictures would otherwise lie in memory all at once.
#include "ui/picture_budget.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int64_t kDecodeWorkBytes = int64_t(256) << 20;
// The part of it models' pictures never take: the program's own pictures (the interface's, the
// arena's floor, banner and decor) keep a quarter, so no number of models keeps them waiting.
constexpr int kOwnDecodeParts = 4;

// Its limit is what the decodes under way may hold together; the shares of models' pictures are
// taken from it, those of the program's own from ownDecodeWork(), so their sum keeps to the limit.
PictureBudget& decodeWorkBudget();
PictureBudget& ownDecodeWork();

// What a decode of a picture of width x height from encodedBytes holds at its most: the bytes and
// its pixels twice (the decoder's and the copy made of them, or the picture and its scaled copy).
int64_t decodeShareBytes(int64_t encodedBytes, int width, int height);

// Main thread, where a decode of the file at path is about to start: takes its share of what
// decodes may hold (decodeShareBytes of the file and its header) into charge. False when the
// decodes under way leave no room now, or other pictures found none before this one: the caller
// asks again in a later frame, and the pictures waiting are served in the order they first asked,
// the program's own before models'. waiter names the picture (its cache key); one that is not
// asked for in a frame and the next leaves the line. With nothing under way a decode always
// starts, however large; beside a model's that does, the program's own still have their quarter.
// width and height, when given, get the size the header tells (0 when it tells none).
bool takeDecodeShare(const std::string& waiter, const std::string& path, PictureCharge& charge, int* width = nullptr,
                     int* height = nullptr, PictureLane lane = PictureLane::Own);
// The same for encoded bytes already in memory (a model's pictures).
bool takeDecodeShare(const std::string& waiter, const unsigned char* data, size_t size, PictureCharge& charge,
                     int* width = nullptr, int* height = nullptr, PictureLane lane = PictureLane::Model);
