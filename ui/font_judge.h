#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Reads a whole font file. Only a regular file of a font's size is read: the file is opened
// without waiting (a FIFO or a device in a face's place would otherwise hold the start forever)
// and looked at before a byte is read.
bool readFontFile(const std::string& path, std::vector<unsigned char>& bytes);

// What the UI library's FreeType atlas builder (the client's and the launcher's) can bake of one
// face (faceIndex inside a collection) asked for at sizePx with builderFlags (its
// ImGuiFreeTypeBuilderFlags), judged as the builder rasterises: with the same hinting and
// thickening, in the builder's own font library.
struct FaceBake {
    // False for a broken file: it does not open as a scalable font, a letter A-Z or a-z is not in
    // it, or a glyph of the ranges it has does not load, render (a letter: with ink) or make sense
    // as an outline. The atlas would otherwise fail its whole build, write glyphs into a font it
    // never set up, or overrun its memory; such a face is passed over as a missing one.
    bool usable = false;
    // The size to bake at: the one asked, or, where the face's letters are larger than the builder
    // can hold at it, the largest below it at which every letter fits (drawn scaled up from there).
    float sizePx = 0;
    // The characters of the ranges asked for that the builder holds at sizePx, as inclusive pairs,
    // zero-terminated: a glyph only too large at that size is left out (drawn as the missing-glyph
    // mark), never the face.
    std::vector<unsigned short> ranges;
};
FaceBake judgeFontFace(const unsigned char* data, size_t size, int faceIndex, float sizePx, unsigned builderFlags,
                       const unsigned short* ranges);
