#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Reads a whole font file. Only a regular file of a font's size is read: the file is opened
// without waiting (a FIFO or a device in a face's place would otherwise hold the start forever)
// and looked at before a byte is read.
bool readFontFile(const std::string& path, std::vector<unsigned char>& bytes);

// Whether the UI library's FreeType atlas builder (the client's and the launcher's) can bake a
// face (faceIndex inside a collection) at sizes up to largestPx for the characters of ranges
// (inclusive pairs, zero-terminated): it opens as a scalable font, every letter A-Z and a-z is in
// it, and every character of the ranges it has loads, renders and fits the atlas at that size. A face that fails is a broken file: the atlas would otherwise fail its
// whole build, write glyphs into a font it never set up, or overrun its memory. Judged with the
// builder's own font library.
bool fontFaceIsFit(const unsigned char* data, size_t size, int faceIndex, float largestPx,
                   const unsigned short* ranges);
