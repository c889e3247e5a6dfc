#pragma once
// The alpha of a picture at a grid of points, read without making the whole picture: a PNG row by
// row, keeping one row, a JPEG (opaque throughout) at an eighth of its size, each read from its
// file a piece at a time. Other formats are decoded whole. Safe on any thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// without a log line, when the rows cannot be read: the whole decode is the judge of such a file.
Sampled sampleImageAlpha(const unsigned char* data, size_t size, const std::string& name, int columns, int rows,
                         std::vector<uint8_t>& alpha);
// The same reading the picture's bytes from the start as read gives them: it fills out with up to
// n bytes and tells how many, 0 at the end. A picture that is decoded whole is not read (Whole).
using PictureReader = std::function<size_t(unsigned char* out, size_t n)>;
Sampled sampleImageAlpha(const PictureReader& read, const std::string& name, int columns, int rows,
                         std::vector<uint8_t>& alpha);

// What sampleImageAlpha of a file of encodedBytes read a piece at a time holds at its most, told
// by the file's first headBytes: a whole decode's share (decodeShareBytes) where it decodes whole.
int64_t sampleShareBytes(const std::string& name, int64_t encodedBytes, const unsigned char* head, size_t headBytes);
