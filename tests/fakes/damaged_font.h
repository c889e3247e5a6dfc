#pragma once
// A copy of a real font file with a few bytes changed, as a damaged or doctored file in the
// player's data folder or among the system's faces would have them. Offsets are those of the
// file's table directory.
#include "tests/fakes/test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakes {

class DamagedFont {
public:
    explicit DamagedFont(const std::string& path) : bytes_(testsupport::readText(path)), path_(path) {}

    // The line the rasteriser sizes the face by (hhea ascender and descender), in font units.
    DamagedFont& line(int ascender, int descender) {
        const size_t hhea = table("hhea");
        put16(hhea + 4, ascender);
        put16(hhea + 6, descender);
        return *this;
    }
    // The box the file states for a letter's glyph: its top at yMin + height.
    DamagedFont& statedHeight(unsigned c, double factor) {
        const size_t glyph = glyphOffset(c);
        const int yMin = get16(glyph + 4), yMax = get16(glyph + 8);
        put16(glyph + 8, yMin + int(std::lround((yMax - yMin) * factor)));
        return *this;
    }
    // Every basic Latin character's glyph claims this many contours (the outline the file holds
    // has far fewer).
    DamagedFont& contours(int count) {
        for (unsigned c = 0x21; c <= 0x7E; ++c) {
            const size_t glyph = glyphOffset(c);
            if (glyph != table("glyf")) put16(glyph, count);
        }
        return *this;
    }
    // The glyph count of the maxp table.
    DamagedFont& glyphCount(int count) {
        put16(table("maxp") + 4, count);
        return *this;
    }
    // Only the first share of the file.
    DamagedFont& truncated(double share) {
        bytes_.resize(size_t(double(bytes_.size()) * share));
        return *this;
    }
    DamagedFont& emptied() {
        bytes_.clear();
        return *this;
    }
    void writeTo(const std::filesystem::path& to) const { testsupport::writeText(to, bytes_); }

private:
    unsigned get32(size_t at) const {
        return unsigned(uint8_t(bytes_.at(at))) << 24 | unsigned(uint8_t(bytes_.at(at + 1))) << 16 |
               unsigned(uint8_t(bytes_.at(at + 2))) << 8 | unsigned(uint8_t(bytes_.at(at + 3)));
    }
    int get16(size_t at) const { return int16_t(uint16_t(uint8_t(bytes_.at(at)) << 8 | uint8_t(bytes_.at(at + 1)))); }
    void put16(size_t at, int v) {
        bytes_.at(at) = char(uint16_t(v) >> 8);
        bytes_.at(at + 1) = char(uint16_t(v) & 0xFF);
    }
    size_t table(const char* tag) const {
        const unsigned count = unsigned(uint16_t(get16(4)));
        for (unsigned i = 0; i < count; ++i)
            if (bytes_.compare(12 + 16 * i, 4, tag) == 0) return get32(12 + 16 * i + 8);
        throw std::runtime_error(std::string("no table ") + tag);
    }
    size_t glyphOffset(unsigned c) const {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        FT_UInt index = 0;
        if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path_.c_str(), 0, &face) == 0)
            index = FT_Get_Char_Index(face, c);
        if (library) FT_Done_FreeType(library);
        const bool longOffsets = get16(table("head") + 50) != 0;
        const size_t loca = table("loca");
        const size_t at = longOffsets ? get32(loca + 4 * index) : 2 * size_t(uint16_t(get16(loca + 2 * index)));
        return table("glyf") + at;
    }

    std::string bytes_;
    std::string path_;
};

// The ways a face is damaged that its atlas once could not bake, each made from a real face.
struct FontDamage {
    const char* name;
    std::function<void(const std::string& from, const std::filesystem::path& to)> write;
};

inline std::vector<FontDamage> fontDamages() {
    return {
        {"line one unit high", [](auto& from, auto& to) { DamagedFont(from).line(1, 0).writeTo(to); }},
        {"truncated", [](auto& from, auto& to) { DamagedFont(from).truncated(0.4).writeTo(to); }},
        {"letters of 10000 contours", [](auto& from, auto& to) { DamagedFont(from).contours(10000).writeTo(to); }},
        {"no glyphs in maxp", [](auto& from, auto& to) { DamagedFont(from).glyphCount(0).writeTo(to); }},
        {"no basic Latin letters",
         [](auto&, auto& to) {
             DamagedFont("/usr/share/fonts/truetype/noto/NotoSansLycian-Regular.ttf").writeTo(to);
         }},
        {"empty", [](auto& from, auto& to) { DamagedFont(from).emptied().writeTo(to); }},
    };
}

// A font folder in place of the system's (setSystemFontFolder): every file of the system's, but
// the one at relative (a path below the folder), whose place is returned empty for a damaged copy.
inline std::filesystem::path systemFontsBut(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    fs::path from = "/usr/share/fonts", to = folder;
    for (const fs::path& part : relative) {
        fs::create_directories(to);
        for (const fs::directory_entry& entry : fs::directory_iterator(from))
            if (entry.path().filename() != part) fs::create_symlink(entry.path(), to / entry.path().filename());
        from /= part;
        to /= part;
    }
    return to;
}

} // namespace fakes
