// A font file's bytes the way the client and the launcher take a face: judged first, then, when
// judged fit, baked by the UI library's FreeType atlas builder at the client's smallest and largest
// sizes and at the launcher's largest, alone and merged behind itself as a fallback is, with the
// characters and at the size the judge gives. The builder ends the program over what it cannot
// bake (its assertions are on), so every face judged usable must bake. The first byte picks the
// glyph ranges and hinting (even: the faces' basic Latin, lightly hinted; odd: the launcher's wider
// ranges, fully hinted).
// Seeds: fuzz_seeds writes seeds/font_file from the system's faces.
#include "ui/font_judge.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdlib>
#include <cstring>

namespace {

const ImWchar kBasicLatin[] = {0x0020, 0x007E, 0};
const ImWchar kLauncherRanges[] = {0x0020, 0x024F, 0x0400, 0x045F, 0x2010, 0x2027, 0x25A0, 0x25A1, 0};
const ImWchar kFallbackRanges[] = {0x00A0, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F, 0};

bool bakes(const uint8_t* data, size_t size, const FaceBake& face, unsigned flags) {
    ImFontAtlas atlas;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = flags;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.FontDataOwnedByAtlas = false;
    void* bytes = const_cast<uint8_t*>(data);
    if (!atlas.AddFontFromMemoryTTF(bytes, int(size), face.sizePx, &cfg, face.ranges.data())) return false;
    // A fallback's glyphs are judged before they are merged, as the client judges each of its own.
    const FaceBake fallback = judgeFontFace(data, size, 0, face.sizePx, flags, kFallbackRanges);
    if (fallback.usable && fallback.sizePx == face.sizePx) {
        ImFontConfig merged = cfg;
        merged.MergeMode = true;
        atlas.AddFontFromMemoryTTF(bytes, int(size), face.sizePx, &merged, fallback.ranges.data());
    }
    return atlas.Build();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool launcher = (data[0] & 1) != 0;
    const ImWchar* ranges = launcher ? kLauncherRanges : kBasicLatin;
    const unsigned flags = launcher ? 0u : unsigned(ImGuiFreeTypeBuilderFlags_LightHinting);
    ++data;
    --size;
    for (const float sizePx : {10.0f, 80.0f, 274.0f}) {
        const FaceBake face = judgeFontFace(data, size, 0, sizePx, flags, ranges);
        if (!face.usable) continue;
        if (!bakes(data, size, face, flags)) std::abort();
    }
    return 0;
}
