#pragma once
// The alpha of a picture at a grid of points, read without making the whole picture: a PNG row by
// row, keeping one row, a JPEG (opaque throughout) at an eighth of its size. Other formats are
// decoded whole. Safe on any thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The pixel a grid's sample index of count falls on along a side of extent pixels.
inline int samplePixel(int index, int extent, int count) {
    return std::min(int(int64_t(index) * extent / count), extent - 1);
}

enum class Sampled { Read, Failed, Whole };

// alpha gets columns x rows values: row i, column j the alpha of the pixel at (samplePixel(j,
// width, columns), samplePixel(i, height, rows)), as decodeImageBytes gives it. Whole when only a
// whole decode reads the picture (SVG, WebP, other formats, or what the name asks for); Failed,
// with decodeImageBytes' log line, when the picture cannot be read.
Sampled sampleImageAlpha(const unsigned char* data, size_t size, const std::string& name, int columns, int rows,
                         std::vector<uint8_t>& alpha);

// What sampleImageAlpha of a file of encodedBytes holds at its most, told by the file's first
// headBytes: a whole decode's share (decodeShareBytes) where it decodes whole.
int64_t sampleShareBytes(const std::string& name, int64_t encodedBytes, const unsigned char* head, size_t headBytes);
