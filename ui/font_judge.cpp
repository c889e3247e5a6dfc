#include "ui/font_judge.h"

#include "ui/font_fallback_fit.h"

#include <ft2build.h>
#include FT_FREETYPE_H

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

// Every letter of the basic Latin alphabet is there, and every character of the ranges the face
// has loads at the size the atlas asks for, renders, and fits the atlas, as its builder draws it.
bool freeTypeCanBake(const unsigned char* data, size_t size, int faceIndex, float largestPx,
                     const unsigned short* ranges) {
    std::lock_guard<std::mutex> lock(g_freeTypeLock);
    FT_Library library = judgeLibrary();
    FT_Face face = nullptr;
    if (!library || size > size_t(INT32_MAX) ||
        FT_New_Memory_Face(library, data, FT_Long(size), faceIndex, &face) != 0)
        return false;
    bool fit = FT_IS_SCALABLE(face) && face->num_glyphs > 0 && face->units_per_EM > 0 &&
               FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    if (fit) {
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = FT_Long(std::max(std::floor(largestPx), 1.0f)) * 64;
        fit = FT_Request_Size(face, &request) == 0;
    }
    for (unsigned c = 'A'; fit && c <= 'z'; ++c)
        if (isLetter(c) && FT_Get_Char_Index(face, c) == 0) fit = false;
    fit = fit && eachCharacter(ranges, [&](unsigned c) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0) return true; // drawn as the missing-glyph mark
        // glyphFits loads the glyph unscaled: the size is asked for again before it is drawn.
        if (!glyphFits(face, index, largestPx, false)) return false;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = FT_Long(std::max(std::floor(largestPx), 1.0f)) * 64;
        if (FT_Request_Size(face, &request) != 0 ||
            FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
            return false;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        // A letter draws something: a face cut short gives empty outlines for glyphs past its end.
        return !isLetter(c) || (face->glyph->bitmap.width > 0 && face->glyph->bitmap.rows > 0);
    });
    FT_Done_Face(face);
    return fit;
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

bool fontFaceIsFit(const unsigned char* data, size_t size, int faceIndex, float largestPx,
                   const unsigned short* ranges) {
    if (!data || size == 0 || faceIndex < 0 || !(largestPx > 0) || largestPx > kMaxGlyphPx) return false;
    return freeTypeCanBake(data, size, faceIndex, largestPx, ranges);
}
