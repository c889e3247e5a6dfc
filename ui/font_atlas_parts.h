#pragma once
#include <functional>
#include <vector>

struct ImFont;
struct ImFontAtlas;

// One font of an atlas, rasterised apart from the others. add puts its sources (and any glyph
// rectangles of its own) into an empty atlas and returns the font; finish, when given, runs once
// that atlas is built, to fill such rectangles.
struct FontBake {
    std::function<ImFont*(ImFontAtlas&)> add;
    std::function<void(ImFontAtlas&)> finish;
    // How long it takes against the others (its pixel size will do): the longest start first, so
    // that the one finishing last is a short one.
    float cost = 0;
};

// Builds the bakes side by side, each in an atlas of its own, on as many threads as leave two of
// the processors this process may use free (at least one), and copies the results into atlas
// (cleared first; its builder, builder flags, atlas flags and glyph padding serve the bakes
// too): each font draws exactly as from one build of all of them, from one texture. The fonts in
// the order of the bakes; empty, with atlas cleared, when any build failed. add and finish run on
// those threads (the calling one among them): they touch nothing but their own atlas. Call it with
// no UI context current: the UI library counts every allocation in its current context, and that
// count is not meant for several threads.
std::vector<ImFont*> buildAtlasInParts(ImFontAtlas& atlas, const std::vector<FontBake>& bakes);
