#include "ui/font_atlas_parts.h"

#include "platform/process.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_rect_pack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>

namespace {

struct Part {
    ImFontAtlas atlas;
    ImFont* font = nullptr;
    bool built = false;
    int rect = -1; // the part's place in the whole atlas
};

void buildPart(Part& part, const FontBake& bake) {
    part.font = bake.add(part.atlas);
    if (!part.font || !part.atlas.Build() || !part.atlas.TexPixelsAlpha8) return;
    if (bake.finish) bake.finish(part.atlas);
    part.built = true;
}

// Texture width for a surface, chosen as the UI library's own builders choose it.
int widthFor(double surface) {
    const double side = std::sqrt(surface) + 1;
    return side >= 4096 * 0.7 ? 4096 : side >= 2048 * 0.7 ? 2048 : side >= 1024 * 0.7 ? 1024 : 512;
}

// A texture coordinate of a part back to its pixel column or row.
int texel(float uv, int size) { return int(std::lround(double(uv) * size)); }

// The part's font, its glyphs pointing into the part's place in the whole atlas.
ImFont* moveFont(ImFontAtlas& atlas, const Part& part) {
    const ImFont& from = *part.font;
    const ImFontAtlasCustomRect& place = atlas.CustomRects[part.rect];
    const int partW = part.atlas.TexWidth, partH = part.atlas.TexHeight;
    ImFont* font = IM_NEW(ImFont)();
    font->FontSize = from.FontSize;
    font->Ascent = from.Ascent;
    font->Descent = from.Descent;
    font->Scale = from.Scale;
    font->FallbackChar = from.FallbackChar;
    font->EllipsisChar = from.EllipsisChar;
    font->DotChar = from.DotChar;
    font->MetricsTotalSurface = from.MetricsTotalSurface;
    font->ContainerAtlas = &atlas;
    font->Glyphs = from.Glyphs;
    for (ImFontGlyph& g : font->Glyphs) {
        g.U0 = float(place.X + texel(g.U0, partW)) / float(atlas.TexWidth);
        g.U1 = float(place.X + texel(g.U1, partW)) / float(atlas.TexWidth);
        g.V0 = float(place.Y + texel(g.V0, partH)) / float(atlas.TexHeight);
        g.V1 = float(place.Y + texel(g.V1, partH)) / float(atlas.TexHeight);
    }
    // The atlas's finish builds its lookup tables.
    font->DirtyLookupTables = true;
    atlas.Fonts.push_back(font);
    return font;
}

} // namespace

std::vector<ImFont*> buildAtlasInParts(ImFontAtlas& atlas, const std::vector<FontBake>& bakes) {
    atlas.Clear();
    if (bakes.empty()) return {};
    std::vector<std::unique_ptr<Part>> parts;
    for (size_t i = 0; i < bakes.size(); ++i) {
        auto part = std::make_unique<Part>();
        part->atlas.FontBuilderIO = atlas.FontBuilderIO;
        part->atlas.FontBuilderFlags = atlas.FontBuilderFlags;
        part->atlas.TexGlyphPadding = atlas.TexGlyphPadding;
        // The mouse cursors and the lines are drawn from the whole atlas's own.
        part->atlas.Flags = atlas.Flags | ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
        parts.push_back(std::move(part));
    }
    {
        // The parts are taken in turn by as many threads as leave two processors to the window being
        // made meanwhile: one for the thread that makes it, one for the display server it talks to.
        const unsigned processors = std::max(2u, platform::usableProcessors());
        const size_t workers = std::min<size_t>(parts.size(), std::max(1u, processors - 2));
        std::vector<size_t> order(parts.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bakes[a].cost > bakes[b].cost; });
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < order.size();) buildPart(*parts[order[i]], bakes[order[i]]);
        };
        std::vector<std::thread> threads;
        for (size_t i = 1; i < workers; ++i) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                break; // no more threads to be had: those there take the rest
            }
        }
        work();
        for (std::thread& t : threads) t.join();
    }
    if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return !p->built; })) {
        atlas.Clear();
        return {};
    }

    // Each part's texture is a rectangle of the whole one. A part's glyphs keep the padding to
    // its right and lower edges, so neighbouring parts keep it between their glyphs too.
    ImFontAtlasBuildInit(&atlas);
    double surface = 0;
    int widest = 0;
    for (const auto& part : parts) {
        part->rect = atlas.AddCustomRectRegular(part->atlas.TexWidth, part->atlas.TexHeight);
        surface += double(part->atlas.TexWidth) * part->atlas.TexHeight;
        widest = std::max(widest, part->atlas.TexWidth);
    }
    atlas.TexWidth = std::max(widthFor(surface), widest);
    atlas.TexHeight = 0;
    std::vector<stbrp_node> nodes(size_t(atlas.TexWidth));
    stbrp_context packer;
    stbrp_init_target(&packer, atlas.TexWidth, 1024 * 32, nodes.data(), int(nodes.size()));
    ImFontAtlasBuildPackCustomRects(&atlas, &packer);
    if (std::any_of(atlas.CustomRects.begin(), atlas.CustomRects.end(), [](const auto& r) { return !r.IsPacked(); })) {
        atlas.Clear();
        return {};
    }
    atlas.TexHeight = (atlas.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas.TexHeight + 1
                                                                          : ImUpperPowerOfTwo(atlas.TexHeight);
    atlas.TexUvScale = ImVec2(1.0f / float(atlas.TexWidth), 1.0f / float(atlas.TexHeight));
    const size_t bytes = size_t(atlas.TexWidth) * size_t(atlas.TexHeight);
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(bytes));
    std::memset(atlas.TexPixelsAlpha8, 0, bytes);

    std::vector<ImFont*> fonts;
    for (const auto& part : parts) {
        const ImFontAtlasCustomRect& place = atlas.CustomRects[part->rect];
        const ImFontAtlas& from = part->atlas;
        for (int y = 0; y < from.TexHeight; ++y)
            std::memcpy(atlas.TexPixelsAlpha8 + size_t(place.Y + y) * size_t(atlas.TexWidth) + place.X,
                        from.TexPixelsAlpha8 + size_t(y) * size_t(from.TexWidth), size_t(from.TexWidth));
        fonts.push_back(moveFont(atlas, *part));
    }
    // Draws the cursors and lines, builds the fonts' lookup tables and marks the atlas built.
    ImFontAtlasBuildFinish(&atlas);
    return fonts;
}
