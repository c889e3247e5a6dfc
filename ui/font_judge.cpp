#include "ui/font_judge.h"

#include "ui/font_fallback_fit.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

namespace {

// Larger than any real font file (the East Asian collections run to a few tens of megabytes):
// such a file is taken for unreadable rather than read whole into memory.
constexpr long long kMaxFontFileBytes = 64LL << 20;

FT_Library judgeLibrary() {
    // One library for the judge, used under its lock: faces are judged on any thread.
    static FT_Library library = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0) library = nullptr;
    return library;
}
std::mutex g_freeTypeLock;

bool isLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <typename F>
bool eachCharacter(const unsigned short* ranges, F&& f) {
    for (const unsigned short* r = ranges; r && r[0]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c)
            if (!f(c)) return false;
    return true;
}

// The builders here never take a face's own bitmaps: every glyph is rendered from its outline.
FT_Int32 loadFlagsOf(unsigned builderFlags) {
    FT_Int32 load = FT_LOAD_NO_BITMAP;
    if (builderFlags & ImGuiFreeTypeBuilderFlags_NoHinting) load |= FT_LOAD_NO_HINTING;
    if (builderFlags & ImGuiFreeTypeBuilderFlags_NoAutoHint) load |= FT_LOAD_NO_AUTOHINT;
    if (builderFlags & ImGuiFreeTypeBuilderFlags_ForceAutoHint) load |= FT_LOAD_FORCE_AUTOHINT;
    if (builderFlags & ImGuiFreeTypeBuilderFlags_LightHinting) load |= FT_LOAD_TARGET_LIGHT;
    else if (builderFlags & ImGuiFreeTypeBuilderFlags_MonoHinting) load |= FT_LOAD_TARGET_MONO;
    else load |= FT_LOAD_TARGET_NORMAL;
    return load;
}

// The builder asks for whole pixels of ascender plus descender (it cuts the size down).
bool requestSize(FT_Face face, float sizePx) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(std::max(std::floor(sizePx), 1.0f)) * 64;
    return FT_Request_Size(face, &request) == 0;
}

// No asked size comes near this; a larger one is a fault of its caller, judged at this.
constexpr float kLargestAskedPx = 4096.0f;

FaceBake judge(const unsigned char* data, size_t size, int faceIndex, float sizePx, unsigned builderFlags,
               const unsigned short* ranges) {
    std::lock_guard<std::mutex> lock(g_freeTypeLock);
    FaceBake out;
    FT_Library library = judgeLibrary();
    FT_Face face = nullptr;
    if (!library || size > size_t(INT32_MAX) ||
        FT_New_Memory_Face(library, data, FT_Long(size), faceIndex, &face) != 0)
        return out;
    const bool bold = (builderFlags & ImGuiFreeTypeBuilderFlags_Bold) != 0;
    bool fit = FT_IS_SCALABLE(face) && face->num_glyphs > 0 && face->units_per_EM > 0 &&
               FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    for (unsigned c = 'A'; fit && c <= 'z'; ++c)
        if (isLetter(c) && FT_Get_Char_Index(face, c) == 0) fit = false;
    // The largest size up to the one asked at which every letter fits: a face whose letters are
    // larger than the builder holds is baked smaller and drawn scaled up, not passed over.
    float bakePx = std::min(sizePx, kLargestAskedPx);
    while (fit) {
        bool lettersFit = true;
        for (unsigned c = 'A'; fit && lettersFit && c <= 'z'; ++c) {
            if (!isLetter(c)) continue;
            bool sound = false;
            lettersFit = glyphFits(face, FT_Get_Char_Index(face, c), bakePx, bold, nullptr, &sound);
            fit = sound;
        }
        if (lettersFit) break;
        const float smaller = std::floor(bakePx * 0.9f);
        if (smaller < 1.0f) fit = false;
        bakePx = smaller;
    }
    fit = fit && requestSize(face, bakePx);
    std::vector<unsigned short> kept;
    const FT_Int32 loadFlags = loadFlagsOf(builderFlags);
    const FT_Render_Mode renderMode =
        (builderFlags & ImGuiFreeTypeBuilderFlags_Monochrome) ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    fit = fit && eachCharacter(ranges, [&](unsigned c) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0) return true; // drawn as the missing-glyph mark
        bool sound = false;
        // glyphFits loads the glyph unscaled: the size is asked for again before it is drawn.
        if (!glyphFits(face, index, bakePx, bold, nullptr, &sound)) return sound; // only too large: left out
        if (!requestSize(face, bakePx) || FT_Load_Glyph(face, index, loadFlags) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        if (bold) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, renderMode) != 0) return false;
        // A letter draws something: a face cut short gives empty outlines for glyphs past its end.
        if (isLetter(c) && (face->glyph->bitmap.width == 0 || face->glyph->bitmap.rows == 0)) return false;
        if (!kept.empty() && kept.back() + 1 == c) kept.back() = (unsigned short)c;
        else kept.insert(kept.end(), {(unsigned short)c, (unsigned short)c});
        return true;
    });
    FT_Done_Face(face);
    if (!fit) return out;
    out.usable = true;
    out.sizePx = bakePx;
    out.ranges = std::move(kept);
    out.ranges.push_back(0);
    return out;
}

} // namespace

bool readFontFile(const std::string& path, std::vector<unsigned char>& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFontFileBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
        ok = done > 0;
    }
    ::close(fd);
    return ok;
}

FaceBake judgeFontFace(const unsigned char* data, size_t size, int faceIndex, float sizePx, unsigned builderFlags,
                       const unsigned short* ranges) {
    if (!data || size == 0 || faceIndex < 0 || !(sizePx > 0)) return {};
    return judge(data, size, faceIndex, sizePx, builderFlags, ranges);
}
