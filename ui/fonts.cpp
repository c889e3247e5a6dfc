#include "ui/fonts.h"
#include "ui/hud_text.h"

#include "vk/vkr.h"

#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "ui/font_atlas_parts.h"
#include "ui/font_fallback_fit.h"
#include "ui/font_judge.h"
#include "ui/widgets.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

float g_scale = 1.0f;
UiFonts g_fonts;

// Larger bakes of the display faces: text pushed well above a face's own size is drawn from
// these (scaled down), so zoomed pages stay sharp instead of magnifying a small bitmap.
ImFont* g_bodyLarge = nullptr;
ImFont* g_boldLarge = nullptr;
constexpr float kLargeFactor = 2.0f;
// Beyond this many pixels a larger bake costs far more atlas space than it adds sharpness.
constexpr float kLargestBakePx = 40.0f;

struct PushedFont {
    ImFont* font;
    float previousScale;
};
std::vector<PushedFont> g_pushed;

// The UI context whose atlas holds the faces above. When it is destroyed they go with it: a later
// context (a new window, another screen's own) would otherwise push fonts that no longer exist.
ImGuiContext* g_fontsContext = nullptr;

void onContextShutdown(ImGuiContext* context, ImGuiContextHook*) {
    if (context != g_fontsContext) return;
    g_fontsContext = nullptr;
    forgetUiFonts();
}

void addUmlautDotsToFrame(ImGuiContext* context, ImGuiContextHook*);

// Called whenever faces are installed in the current context.
void tieFontsToContext() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == g_fontsContext) return;
    g_fontsContext = context;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = onContextShutdown;
    ImGui::AddContextHook(context, &hook);
    // Every finished frame gets its umlauts' dots (see addUmlautDots).
    ImGuiContextHook dots;
    dots.Type = ImGuiContextHookType_RenderPost;
    dots.Callback = addUmlautDotsToFrame;
    ImGui::AddContextHook(context, &dots);
}

// Only basic Latin comes from a face itself; every other character, umlauts and ß included,
// comes from the first fallback that has it.
const ImWchar kMainRange[] = {0x0020, 0x007E, 0};

// Plane-1 math letters (U+1D400-U+1D7FF) are not representable in 16-bit characters. Two
// characters outside these blocks are labels of their own: the administrator's unlimited object
// count (∞) and the check mark of a reached training tier (✓).
const ImWchar kFallbackRanges[] = {
    0x00A0, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x06FF, 0x1E00, 0x1EFF,
    0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x221E, 0x221E, 0x2460, 0x26FF,
    0x2713, 0x2713, 0xFF00, 0xFFEF, 0,
};

// Characters above U+FFFF the HUD font carries, and the private-use character each is baked
// under (no face in the merge order has glyphs there).
struct WideGlyph {
    unsigned codepoint;
    ImWchar standIn;
};
constexpr WideGlyph kWideGlyphs[] = {
    {0x1F4E6, 0xE000}, // the package in front of event items
};

std::string g_systemFonts = "/usr/share/fonts";

// A file of the system's font folder, given below it.
std::string systemFont(const char* path) { return g_systemFonts + "/" + path; }
std::string dejavu(const char* file) { return systemFont("truetype/dejavu/") + file; }
std::string noto(const char* file) { return systemFont("truetype/noto/") + file; }

FT_Library freeType() {
    static FT_Library library = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0) library = nullptr;
    return library;
}

// How a fallback is drawn inside one face at one size, and the file it is drawn from.
struct Planned {
    FallbackFit fit;
    std::string path;
};

// All the glyphs one fallback gives one face take no more pixels than this at the largest size
// (the real faces take a few million at the largest scale): six such stay well within the
// texture one part of the atlas can have.
constexpr double kMaxFallbackAreaPx = 8.0 * 1024 * 1024;

// The font files of one rebuild. Each file is read once, however many sizes and roles use it,
// and handed to the atlas without a copy; the bytes live until the atlas has been built. Files
// are read and planned on one thread; the atlas's parts then only look them up, side by side.
class FontFiles {
public:
    struct Face {
        bool usable = false;
        std::vector<ImWchar> ranges; // fallbacks only: what this face adds, zero-terminated
    };

    // Reads the file, once, and judges it as the atlas's builder will take it: a face it cannot
    // bake at each size it is built at (broken, truncated, without its letters, with letters of
    // thousands of pixels, or whose hinting fails at one size) would fail the whole build, crash it
    // or overrun its memory. Such a face is passed over, as a missing one is.
    void load(const std::string& path, const std::vector<float>& sizesPx) {
        const std::string key = path + "#0";
        if (faces_.count(key)) return;
        FT_Face ftFace = openFace(path, 0);
        bool usable = false;
        if (ftFace) {
            FT_Done_Face(ftFace);
            const std::vector<unsigned char>& file = bytes_.at(path);
            // At the UI's sizes every sound glyph fits the builder: a face judged smaller than
            // asked has letters no real face has.
            usable = std::all_of(sizesPx.begin(), sizesPx.end(), [&](float sizePx) {
                const FaceBake bake = judgeFontFace(file.data(), file.size(), 0, sizePx, kAtlasBuilderFlags, kMainRange);
                return bake.usable && bake.sizePx == sizePx;
            });
        }
        faces_.emplace(key, Face{usable, {}});
    }

    // Bytes of a loaded file whose face is usable; null otherwise.
    // A file's verdict as a face and as a fallback are apart: a file judged unfit as a face may
    // still give a fallback its few glyphs that fit, and must not be baked as a face for it.
    const std::vector<unsigned char>* bytes(const std::string& path, int face, bool asFallback = false) const {
        const auto& verdicts = asFallback ? fallbacks_ : faces_;
        auto known = verdicts.find(path + "#" + std::to_string(face));
        if (known == verdicts.end() || !known->second.usable) return nullptr;
        auto file = bytes_.find(path);
        return file == bytes_.end() ? nullptr : &file->second;
    }

    // Works out, along the merge order, which characters of the fallback range each fallback
    // face is the first to have. Merged glyphs never replace earlier ones, so giving each face
    // only its own characters builds the same glyphs without asking every face for all of them.
    // While a fallback is open, it is fitted to each face and pixel size it will be merged into
    // (every fallback is opened once: the East Asian collection alone takes milliseconds), and a
    // character is only taken where the atlas can hold its glyph at the largest of those sizes.
    void planFallbacks(const std::vector<FontFile>& order, const std::vector<std::pair<std::string, float>>& sizes) {
        std::unordered_map<std::string, FT_Face> faces;
        for (const auto& [path, sizePx] : sizes)
            if (!path.empty() && !faces.count(path)) faces[path] = bytes(path, 0) ? openFace(path, 0) : nullptr;
        std::vector<bool> taken(0x10000, false);
        for (const FontFile& file : order) {
            FT_Face regular = openFace(file.path, file.face);
            Face plan{regular != nullptr, {}};
            if (regular) {
                plan.ranges = planFallback(file, regular, faces, sizes, taken);
                FT_Done_Face(regular);
            }
            fallbacks_[file.path + "#" + std::to_string(file.face)] = std::move(plan);
        }
        for (const auto& [path, face] : faces)
            if (face) FT_Done_Face(face);
    }

    // How a fallback is drawn in a face at a pixel size, and from which of its files; none where
    // it was not planned for that face and size.
    const Planned* planned(const FontFile& file, const std::string& path, float sizePx) const {
        auto it = fits_.find(fitKey(file, path, sizePx));
        return it == fits_.end() ? nullptr : &it->second;
    }

    // The face of a file for a moment's use (FT_Done_Face it); null when it cannot be read.
    FT_Face face(const FontFile& file) { return openFace(file.path, file.face); }

    // Zero-terminated characters the fallback adds; null when it adds none or is unusable.
    const ImWchar* fallbackRanges(const FontFile& file) const {
        auto it = fallbacks_.find(file.path + "#" + std::to_string(file.face));
        if (it == fallbacks_.end() || !it->second.usable || it->second.ranges.empty()) return nullptr;
        return it->second.ranges.data();
    }

private:
    // One fallback's characters (zero-terminated ranges, empty when it adds none), its fits to the
    // faces, and its bold file where that joins bold faces and has every character it gives.
    std::vector<ImWchar> planFallback(const FontFile& file, FT_Face regular,
                                      const std::unordered_map<std::string, FT_Face>& faces,
                                      const std::vector<std::pair<std::string, float>>& sizes,
                                      std::vector<bool>& taken) {
        // The atlas looks characters up in the face's Unicode map.
        std::vector<unsigned> chars;
        if (FT_Select_Charmap(regular, FT_ENCODING_UNICODE) == 0)
            for (const ImWchar* r = kFallbackRanges; r[0]; r += 2)
                for (unsigned c = r[0]; c <= r[1]; ++c)
                    if (!taken[c] && FT_Get_Char_Index(regular, c) != 0) chars.push_back(c);
        if (chars.empty()) return {};

        FT_Face bold = file.bold.empty() ? nullptr : openFace(file.bold, file.face);
        if (bold && (FT_Select_Charmap(bold, FT_ENCODING_UNICODE) != 0 ||
                     std::any_of(chars.begin(), chars.end(), [&](unsigned c) { return FT_Get_Char_Index(bold, c) == 0; }))) {
            FT_Done_Face(bold);
            bold = nullptr;
        }
        // Where its letters stand in the faces' words, its umlauts are fitted to read.
        const bool givesUmlauts = std::find(chars.begin(), chars.end(), 0x00C4u) != chars.end();
        // The largest size each file is drawn at, and whether the regular one is thickened.
        float regularPx = 0, boldPx = 0;
        bool thickened = false;
        for (const auto& [path, sizePx] : sizes) {
            auto face = path.empty() ? faces.end() : faces.find(path);
            if (face == faces.end() || !face->second) continue;
            const bool fromBold = bold && isBoldFace(face->second);
            const Planned plan{fitFallback(face->second, sizePx, fromBold ? bold : regular, givesUmlauts),
                               fromBold ? file.bold : file.path};
            (fromBold ? boldPx : regularPx) = std::max(fromBold ? boldPx : regularPx, plan.fit.sizePx);
            thickened = thickened || plan.fit.embolden;
            fits_[fitKey(file, path, sizePx)] = plan;
        }

        std::vector<ImWchar> ranges;
        double area = 0;
        for (unsigned c : chars) {
            double regularArea = 0, boldArea = 0;
            if (regularPx > 0 && !glyphFits(regular, FT_Get_Char_Index(regular, c), regularPx, thickened, &regularArea))
                continue;
            if (boldPx > 0 && !glyphFits(bold, FT_Get_Char_Index(bold, c), boldPx, false, &boldArea)) continue;
            // A face of many glyphs each far larger than its line would outgrow the atlas's texture.
            area += std::max(regularArea, boldArea);
            if (area > kMaxFallbackAreaPx) break;
            taken[c] = true;
            if (!ranges.empty() && ranges.back() == c - 1) {
                ranges.back() = ImWchar(c);
            } else {
                ranges.push_back(ImWchar(c));
                ranges.push_back(ImWchar(c));
            }
        }
        if (!ranges.empty()) ranges.push_back(0);
        if (bold) {
            fallbacks_[file.bold + "#" + std::to_string(file.face)] = Face{true, {}};
            FT_Done_Face(bold);
        }
        return ranges;
    }

    FT_Face openFace(const std::string& path, int face) {
        auto it = bytes_.find(path);
        if (it == bytes_.end()) {
            std::vector<unsigned char> bytes;
            if (!readFontFile(path, bytes)) bytes.clear();
            it = bytes_.emplace(path, std::move(bytes)).first;
        }
        const std::vector<unsigned char>& bytes = it->second;
        FT_Library library = freeType();
        if (bytes.empty() || !library) return nullptr;
        FT_Face ftFace = nullptr;
        if (FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), face, &ftFace) != 0) return nullptr;
        if (!FT_IS_SCALABLE(ftFace)) {
            FT_Done_Face(ftFace);
            return nullptr;
        }
        return ftFace;
    }

    static std::string fitKey(const FontFile& file, const std::string& path, float sizePx) {
        return file.path + "#" + std::to_string(file.face) + "|" + path + "|" + std::to_string(sizePx);
    }

    std::unordered_map<std::string, std::vector<unsigned char>> bytes_;
    std::unordered_map<std::string, Face> faces_;
    std::unordered_map<std::string, Face> fallbacks_;
    std::unordered_map<std::string, Planned> fits_;
};

ImFont* addFontFile(ImFontAtlas* atlas, const FontFiles& files, const std::string& path, int face, float sizePx,
                    const ImFontConfig& base, const ImWchar* ranges) {
    const std::vector<unsigned char>* bytes = files.bytes(path, face, base.MergeMode);
    if (!bytes) return nullptr;
    ImFontConfig cfg = base;
    cfg.FontNo = face;
    // This version of the atlas copies the bytes of a source it does not own, for every source
    // (tens of megabytes with the East Asian face). Added as owned, it keeps the pointer; the
    // ownership is taken back at once, so the one buffer that every size shares is never freed
    // by the atlas. The bytes stay with FontFiles until the build is done.
    cfg.FontDataOwnedByAtlas = true;
    void* data = const_cast<unsigned char*>(bytes->data());
    ImFont* font = atlas->AddFontFromMemoryTTF(data, int(bytes->size()), sizePx, &cfg, ranges);
    if (!atlas->ConfigData.empty() && atlas->ConfigData.back().FontData == data)
        atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

void mergeFallbackFont(ImFontAtlas* atlas, const FontFiles& files, const FontFile& file, const Planned& plan) {
    const ImWchar* ranges = files.fallbackRanges(file);
    if (!ranges) return; // every character it has comes from an earlier face
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.OversampleH = 2;
    cfg.FontBuilderFlags = plan.fit.builderFlags();
    // Letters the face itself has stay its own: merged glyphs never replace existing ones, and
    // the fallback range starts above U+007E.
    addFontFile(atlas, files, plan.path, file.face, plan.fit.sizePx, cfg, ranges);
}

// The fallbacks in merge order; the sans face only when it is not the symbols face again.
std::vector<FontFile> mergeOrder(const FontPaths& paths) {
    std::vector<FontFile> order;
    for (const FontFile* f : {&paths.cambriaMath, &paths.math, &paths.symbols, &paths.arialUnicode})
        if (!f->path.empty()) order.push_back(*f);
    if (!paths.sans.path.empty() && paths.sans.path != paths.symbols.path) order.push_back(paths.sans);
    if (!paths.eastAsian.path.empty()) order.push_back(paths.eastAsian);
    return order;
}

ImFont* loadFontWithFallbacks(ImFontAtlas* atlas, const FontFiles& files, const FontPaths& paths, const std::string& path,
                              float nominal, float scale) {
    ImFont* font = nullptr;
    if (!path.empty()) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.FontBuilderFlags = kAtlasBuilderFlags;
        font = addFontFile(atlas, files, path, 0, nominal * scale, cfg, kMainRange);
    }
    if (!font) {
        // The built-in font is drawn at the size it was made for: scaled it blurs. Its data is
        // unpacked through the UI library's globals, one atlas at a time.
        static std::mutex unpacking;
        std::lock_guard<std::mutex> lock(unpacking);
        ImFontConfig cfg;
        cfg.FontBuilderFlags = kAtlasBuilderFlags;
        return atlas->AddFontDefault(&cfg);
    }
    // Each fallback as it was fitted to this face at this size: its letters stand in the face's
    // words. One not planned for it is not merged: its glyphs were not judged at that size.
    for (const FontFile& file : mergeOrder(paths))
        if (const Planned* plan = files.planned(file, path, nominal * scale)) mergeFallbackFont(atlas, files, file, *plan);
    return font;
}

// The face the HUD font's characters above U+FFFF come from (fonts-noto-core).
FontFile pictographFace() { return FontFile{firstExistingPath({noto("NotoSansSymbols2-Regular.ttf")}), 0}; }

// A character above U+FFFF rendered for a font: its bitmap waits for its place in the atlas.
struct WideBitmap {
    ImFont* font = nullptr;
    ImWchar standIn = 0;
    int rect = -1; // the atlas's custom rectangle
    int width = 0, height = 0, top = 0, left = 0; // in bitmap pixels
    float advance = 0;
    std::vector<unsigned char> alpha;
};

// The wide characters are pictographs of thin strokes: at the HUD's 10 pixels they come out as a
// faint smudge, and the HUD draws them larger still (gold texts at 14). So they are rendered at
// this many times the font's size, their strokes thickened, and drawn back at the font's size.
constexpr int kWideOversample = 2;
constexpr float kWideEmbolden = 0.05f; // of the rendered size, added to the stroke width

// Renders the wide characters with the pictograph face at the oversampled size of a font (sized
// as the atlas sizes its own faces).
std::vector<WideBitmap> renderWideGlyphs(FontFiles& files, const FontFile& file, float sizePx) {
    std::vector<WideBitmap> out;
    if (file.path.empty()) return out;
    FT_Face face = files.face(file);
    if (!face) return out;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(uint32_t(sizePx * kWideOversample) * 64);
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 && FT_Request_Size(face, &request) == 0) {
        for (const WideGlyph& wide : kWideGlyphs) {
            const FT_UInt index = FT_Get_Char_Index(face, wide.codepoint);
            if (index == 0 || !glyphFits(face, index, sizePx * kWideOversample, true) ||
                FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                continue;
            const FT_Pos strength = FT_Pos(sizePx * kWideOversample * kWideEmbolden * 64.0f);
            FT_Outline_Embolden(&face->glyph->outline, strength);
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
            WideBitmap b;
            b.standIn = wide.standIn;
            b.width = int(bitmap.width);
            b.height = int(bitmap.rows);
            b.top = face->glyph->bitmap_top;
            b.left = face->glyph->bitmap_left;
            b.alpha.resize(size_t(b.width) * size_t(b.height));
            for (int y = 0; y < b.height; ++y)
                std::memcpy(&b.alpha[size_t(y) * size_t(b.width)], bitmap.buffer + ptrdiff_t(y) * bitmap.pitch, size_t(b.width));
            // The advance of the plain outline: thickening widens the glyph by its strength.
            b.advance = std::round((float(face->glyph->advance.x) + float(strength)) / 64.0f / kWideOversample);
            out.push_back(std::move(b));
        }
    }
    FT_Done_Face(face);
    return out;
}

// Before the build: a glyph rectangle in the font for each bitmap.
void reserveWideGlyphs(ImFontAtlas* atlas, ImFont* font, std::vector<WideBitmap>& wide) {
    if (!font) return;
    for (WideBitmap& b : wide) {
        b.font = font;
        b.rect = atlas->AddCustomRectFontGlyph(font, b.standIn, b.width, b.height, b.advance, ImVec2(0, 0));
    }
}

// After the build: the bitmaps into their rectangles, and each glyph on the font's baseline.
void placeWideGlyphs(ImFontAtlas* atlas, const std::vector<WideBitmap>& wide) {
    for (const WideBitmap& b : wide) {
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(b.rect);
        if (!rect || !rect->IsPacked()) continue;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const unsigned char a = b.alpha[size_t(y) * size_t(b.width) + size_t(x)];
                const size_t at = size_t(rect->Y + y) * size_t(atlas->TexWidth) + size_t(rect->X + x);
                if (atlas->TexPixelsAlpha8) atlas->TexPixelsAlpha8[at] = a;
                if (atlas->TexPixelsRGBA32) atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
            }
        auto* glyph = const_cast<ImFontGlyph*>(b.font->FindGlyphNoFallback(b.standIn));
        if (!glyph) continue;
        // The bitmap was rendered larger than the font: its quad is drawn at the font's size.
        const float k = kWideOversample;
        glyph->X0 = float(b.left) / k;
        glyph->X1 = glyph->X0 + float(b.width) / k;
        glyph->Y0 = b.font->Ascent - float(b.top) / k;
        glyph->Y1 = glyph->Y0 + float(b.height) / k;
    }
}

// An umlaut is drawn as the face's own letter with two dots above it. Labels are drawn from a
// bake of another size scaled (a 9 pixel label from the 13 pixel bold face, a page at 160 % from
// the larger bake) and at fractional positions, so the texture is sampled between its pixels: dots
// of a pixel or two, partly covered and a pixel apart, blurred into one bar, a half-bright bridge,
// or a smear on the letter's top, and a fallback's letter stood thinner and paler among the face's
// own. So the atlas holds, under each umlaut, the face's own letter as baked (as bold and as large
// as the plain one), and the dots are added where the frame is finished, in the pixels the text
// lands on: two solid squares as wide as the letter's strokes, apart from each other, with a blank
// row above the letter (see addUmlautDots).
struct UmlautSlot {
    ImWchar umlaut;
    ImWchar letter; // the face's own letter under the dots
    int rect;
    bool composed = false;
    float stroke = 0; // the face's stroke, in the bake's pixels
};

constexpr std::pair<ImWchar, ImWchar> kComposedUmlauts[] = {{0x00C4, 'A'}, {0x00D6, 'O'}, {0x00DC, 'U'},
                                                    {0x00E4, 'a'}, {0x00F6, 'o'}, {0x00FC, 'u'}};

// Before the build: room for each umlaut's letter.
std::vector<UmlautSlot> reserveUmlauts(ImFontAtlas& atlas, ImFont* font) {
    std::vector<UmlautSlot> slots;
    if (!font) return slots;
    // The font's size is set by the build: until then it is its source's.
    float sizePx = 0;
    for (const ImFontConfig& cfg : atlas.ConfigData)
        if (cfg.DstFont == font) sizePx = std::max(sizePx, cfg.SizePixels);
    if (sizePx <= 0) return slots;
    const int side = int(std::ceil(sizePx * 1.5f)) + 4;
    for (const auto& [umlaut, letter] : kComposedUmlauts) slots.push_back({umlaut, letter, atlas.AddCustomRectRegular(side, side)});
    return slots;
}

// After the build: each umlaut (where a fallback gives the character) takes a copy of its letter.
void composeUmlauts(ImFontAtlas& atlas, ImFont* font, std::vector<UmlautSlot>& slots) {
    unsigned char* pixels = atlas.TexPixelsAlpha8;
    if (!font || !pixels || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return;
    const int texW = atlas.TexWidth, texH = atlas.TexHeight;
    // The face's stroke: the stem of its l (else I) across its middle row, counted by coverage.
    float stroke = 1.0f;
    for (const ImWchar stem : {ImWchar('l'), ImWchar('I')}) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(stem);
        if (!g || g->Codepoint != stem) continue;
        const int x0 = int(std::lround(g->U0 * float(texW))), x1 = int(std::lround(g->U1 * float(texW)));
        const int y = int(std::lround((g->V0 + g->V1) * 0.5f * float(texH)));
        if (x0 < 0 || x1 > texW || y < 0 || y >= texH) continue;
        float run = 0;
        for (int x = x0; x < x1; ++x) {
            const unsigned char a = pixels[size_t(y) * size_t(texW) + size_t(x)];
            if (a >= 32) run += float(a) / 255.0f;
            else if (run > 0) break;
        }
        stroke = std::max(run, 1.0f);
        break;
    }
    for (UmlautSlot& slot : slots) {
        auto* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback(slot.umlaut));
        const ImFontGlyph* letter = font->FindGlyphNoFallback(slot.letter);
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(slot.rect);
        if (!glyph || !letter || glyph->Codepoint != slot.umlaut || letter->Codepoint != slot.letter || !rect ||
            !rect->IsPacked())
            continue;
        const int x0 = int(std::lround(letter->U0 * float(texW))), x1 = int(std::lround(letter->U1 * float(texW)));
        const int y0 = int(std::lround(letter->V0 * float(texH))), y1 = int(std::lround(letter->V1 * float(texH)));
        const int w = x1 - x0, h = y1 - y0;
        if (w < 1 || h < 1 || x0 < 0 || y0 < 0 || x1 > texW || y1 > texH || w > rect->Width || h > rect->Height) continue;
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[size_t(rect->Y + y) * size_t(texW) + size_t(rect->X)], &pixels[size_t(y0 + y) * size_t(texW) + size_t(x0)],
                        size_t(w));
        slot.stroke = stroke;
        glyph->X0 = letter->X0;
        glyph->X1 = letter->X1;
        glyph->Y0 = letter->Y0;
        glyph->Y1 = letter->Y1;
        glyph->AdvanceX = letter->AdvanceX;
        glyph->Visible = letter->Visible;
        glyph->U0 = float(rect->X) / float(texW);
        glyph->V0 = float(rect->Y) / float(texH);
        glyph->U1 = float(rect->X + w) / float(texW);
        glyph->V1 = float(rect->Y + h) / float(texH);
        slot.composed = true;
    }
}

// The umlauts of the UI's fonts as the frame's glyph quads name them: by the top-left corner of
// their letter in the atlas's texture.
struct UmlautQuad {
    float glyphHeight = 0; // the letter's, in the bake's pixels
    float stroke = 0;      // the face's stroke, in the bake's pixels
};
std::unordered_map<uint64_t, UmlautQuad> g_umlautQuads;
ImVec2 g_whiteUv;

uint64_t cornerKey(float u, float v) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &u, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    return (uint64_t(a) << 32) | b;
}

// The two dots of one umlaut whose letter's quad is q (corners top-left, top-right, bottom-right,
// bottom-left), as two squares of whole pixels: each as wide as the face's strokes drawn (at
// least a pixel, at most a quarter of the letter), over its third and two thirds, apart by three
// quarters of a dot or more, their lower edge a blank row above the letter's first row.
void dotsOver(const ImDrawVert* q, const UmlautQuad& u, ImVec2 out[4]) {
    const float scale = (q[2].pos.y - q[0].pos.y) / std::max(u.glyphHeight, 1.0f);
    const float left = q[0].pos.x, width = q[2].pos.x - q[0].pos.x;
    const float d = std::clamp(std::round(u.stroke * scale), 1.0f, std::max(1.0f, std::floor(width / 4)));
    float a = std::round(left + width * 0.3f - d / 2), b = std::round(left + width * 0.7f - d / 2);
    const float gap = std::max(1.0f, std::round(0.75f * d));
    if (b - (a + d) < gap) {
        const float span = 2 * d + gap;
        a = std::round(left + (width - span) / 2);
        b = a + d + gap;
    }
    const float bottom = std::floor(q[0].pos.y) - 1;
    out[0] = ImVec2(a, bottom - d);
    out[1] = ImVec2(a + d, bottom);
    out[2] = ImVec2(b, bottom - d);
    out[3] = ImVec2(b + d, bottom);
}

// Adds the dots of every umlaut the list draws, each right after its letter in the same command
// (same clip, same texture), in the text's colour.
void addUmlautDots(ImDrawList& dl, ImTextureID texture) {
    static thread_local std::vector<ImDrawIdx> indices;
    indices.clear();
    bool changed = false, moved = false;
    const size_t indexLimit = sizeof(ImDrawIdx) == 2 ? 0x10000u : 0xFFFFFFFFu;
    for (ImDrawCmd& cmd : dl.CmdBuffer) {
        const unsigned first = cmd.IdxOffset, end = cmd.IdxOffset + cmd.ElemCount;
        cmd.IdxOffset = unsigned(indices.size());
        moved = moved || cmd.IdxOffset != first;
        if (cmd.UserCallback || cmd.TextureId != texture || end > unsigned(dl.IdxBuffer.Size)) {
            indices.insert(indices.end(), dl.IdxBuffer.Data + std::min(first, unsigned(dl.IdxBuffer.Size)),
                           dl.IdxBuffer.Data + std::min(end, unsigned(dl.IdxBuffer.Size)));
            cmd.ElemCount = unsigned(indices.size()) - cmd.IdxOffset;
            continue;
        }
        unsigned i = first;
        for (; i + 6 <= end; i += 3) {
            const ImDrawIdx* t = dl.IdxBuffer.Data + i;
            const size_t base = size_t(t[0]) + cmd.VtxOffset;
            const bool quad = t[1] == t[0] + 1 && t[2] == t[0] + 2 && t[3] == t[0] && t[4] == t[0] + 2 &&
                              t[5] == t[0] + 3 && base + 4 <= size_t(dl.VtxBuffer.Size);
            auto found = quad ? g_umlautQuads.find(cornerKey(dl.VtxBuffer[int(base)].uv.x, dl.VtxBuffer[int(base)].uv.y))
                              : g_umlautQuads.end();
            const size_t next = size_t(dl.VtxBuffer.Size) - cmd.VtxOffset;
            if (found == g_umlautQuads.end() || next + 8 > indexLimit) {
                indices.insert(indices.end(), t, t + 3);
                continue;
            }
            ImDrawVert q[4];
            std::copy_n(&dl.VtxBuffer[int(base)], 4, q);
            if (q[1].uv.y != q[0].uv.y || q[3].uv.x != q[0].uv.x || q[2].pos.y <= q[0].pos.y) {
                indices.insert(indices.end(), t, t + 3);
                continue;
            }
            indices.insert(indices.end(), t, t + 6);
            ImVec2 dots[4];
            dotsOver(q, found->second, dots);
            for (int k = 0; k < 2; ++k) {
                const ImVec2 a = dots[2 * k], b = dots[2 * k + 1];
                const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), b, ImVec2(a.x, b.y)};
                const ImDrawIdx at = ImDrawIdx(size_t(dl.VtxBuffer.Size) - cmd.VtxOffset);
                for (const ImVec2& c : corners) dl.VtxBuffer.push_back(ImDrawVert{c, g_whiteUv, q[0].col});
                const ImDrawIdx quadIdx[6] = {at, ImDrawIdx(at + 1), ImDrawIdx(at + 2), at, ImDrawIdx(at + 2), ImDrawIdx(at + 3)};
                indices.insert(indices.end(), quadIdx, quadIdx + 6);
            }
            changed = true;
            i += 3; // the quad's second triangle
        }
        indices.insert(indices.end(), dl.IdxBuffer.Data + i, dl.IdxBuffer.Data + end);
        cmd.ElemCount = unsigned(indices.size()) - cmd.IdxOffset;
    }
    // Nothing added, and the commands' indices lay in order: the offsets were rewritten as they were.
    if (!changed && !moved) return;
    dl.IdxBuffer.resize(int(indices.size()));
    std::copy(indices.begin(), indices.end(), dl.IdxBuffer.Data);
}

void addUmlautDotsToFrame(ImGuiContext* context, ImGuiContextHook*) {
    if (context != g_fontsContext || g_umlautQuads.empty()) return;
    ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) return;
    int vertices = 0, indices = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        addUmlautDots(*data->CmdLists[i], ImGui::GetIO().Fonts->TexID);
        vertices += data->CmdLists[i]->VtxBuffer.Size;
        indices += data->CmdLists[i]->IdxBuffer.Size;
    }
    data->TotalVtxCount = vertices;
    data->TotalIdxCount = indices;
}

// Nominal size (before the UI scale) of the large bake of a face.
float largeBakeSize(float nominal, float scale) {
    return std::max(nominal, std::min(nominal * kLargeFactor * scale, kLargestBakePx) / scale);
}

// The glyphs of every UI font in one atlas. Touches nothing but the atlas, so it may run on a
// worker thread as long as no UI context exists yet.
struct BuiltFonts {
    UiFonts fonts;
    ImFont* bodyLarge = nullptr;
    ImFont* boldLarge = nullptr;
    struct Umlaut {
        ImFont* font;
        ImWchar umlaut;
        float stroke;
    };
    std::vector<Umlaut> umlauts; // drawn as their letter, the dots added to the frame
};

// Every font with every glyph of its fallbacks, before the first frame and after each change of
// scale. The eight bakes are rasterised side by side, which keeps the whole atlas within the
// time the window takes to appear; the files are read and planned first, on this thread.
BuiltFonts buildAtlas(ImFontAtlas* atlas, const FontPaths& paths, float scale) {
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Each source carries its own flags: a fallback may be hinted otherwise than the faces.
    atlas->FontBuilderFlags = 0;
    // The texture is as tall as its glyphs need, not rounded up to a power of two.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    // Every face of the atlas with its nominal size, in the order of the UI's fonts.
    const std::pair<std::string, float> faceSizes[] = {
        {paths.displayRegular, 14.0f}, {paths.displayBold, 13.0f},         {paths.displayBold, 20.0f},
        {paths.displayRegular, 11.5f}, {paths.compactRegular, 10.0f},      {paths.compactBold, 10.0f},
        {paths.displayRegular, largeBakeSize(14.0f, scale)}, {paths.displayBold, largeBakeSize(13.0f, scale)},
    };
    std::vector<std::pair<std::string, float>> pixelSizes;
    for (const auto& [path, nominal] : faceSizes) pixelSizes.emplace_back(path, nominal * scale);

    FontFiles files;
    for (const std::string& path : {paths.displayRegular, paths.displayBold, paths.compactRegular, paths.compactBold}) {
        std::vector<float> sizes;
        for (const auto& [face, sizePx] : pixelSizes)
            if (face == path && std::find(sizes.begin(), sizes.end(), sizePx) == sizes.end()) sizes.push_back(sizePx);
        if (!path.empty()) files.load(path, sizes);
    }
    files.planFallbacks(mergeOrder(paths), pixelSizes);
    std::vector<WideBitmap> wide = renderWideGlyphs(files, pictographFace(), 10.0f * scale);

    auto bake = [&](const std::string& path, float nominal) {
        return FontBake{[&files, &paths, path, nominal, scale](ImFontAtlas& part) {
                            return loadFontWithFallbacks(&part, files, paths, path, nominal, scale);
                        },
                        {},
                        nominal};
    };
    std::vector<FontBake> bakes;
    for (const auto& [path, nominal] : faceSizes) bakes.push_back(bake(path, nominal));
    // The HUD's pictographs belong to the compact bold face.
    FontBake& hud = bakes[5];
    hud.add = [add = hud.add, &wide](ImFontAtlas& part) {
        ImFont* font = add(part);
        reserveWideGlyphs(&part, font, wide);
        return font;
    };
    hud.finish = [&wide](ImFontAtlas& part) { placeWideGlyphs(&part, wide); };
    // Every face's umlauts: each part is built on a thread of its own, with a list of its own.
    std::vector<std::vector<UmlautSlot>> umlauts(bakes.size());
    for (size_t i = 0; i < bakes.size(); ++i) {
        FontBake& b = bakes[i];
        std::vector<UmlautSlot>& slots = umlauts[i];
        auto font = std::make_shared<ImFont*>(nullptr);
        b.add = [add = b.add, &slots, font](ImFontAtlas& part) {
            *font = add(part);
            slots = reserveUmlauts(part, *font);
            return *font;
        };
        b.finish = [finish = b.finish, &slots, font](ImFontAtlas& part) {
            if (finish) finish(part);
            composeUmlauts(part, *font, slots);
        };
    }

    BuiltFonts built;
    const std::vector<ImFont*> fonts = buildAtlasInParts(*atlas, bakes);
    if (fonts.size() == bakes.size()) {
        built = BuiltFonts{UiFonts{fonts[0], fonts[1], fonts[2], fonts[3], fonts[4], fonts[5]}, fonts[6], fonts[7], {}};
        for (size_t i = 0; i < fonts.size(); ++i)
            for (const UmlautSlot& slot : umlauts[i])
                if (slot.composed) built.umlauts.push_back({fonts[i], slot.umlaut, slot.stroke});
    } else {
        // Every file was checked before it was added; this only guards against the unexpected.
        logError("Schriftatlas konnte nicht gebaut werden");
        atlas->Clear();
        ImFont* fallback = atlas->AddFontDefault();
        built = BuiltFonts{UiFonts{fallback, fallback, fallback, fallback, fallback, fallback}, nullptr, nullptr, {}};
        atlas->Build();
        // The glyph bitmaps are in the atlas now; its sources are no longer needed.
        atlas->ClearInputData();
    }
    // The renderers upload the atlas in RGBA: converted here, so that an atlas built ahead leaves
    // the thread that draws only the upload.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    return built;
}

// An atlas built ahead on a worker while the window is being made (see prepareUiFonts).
struct PreparedFonts {
    float scale = 0;
    FontPaths paths;
    std::future<BuiltFonts> built;
    ImFontAtlas* atlas = nullptr;
};
std::optional<PreparedFonts> g_prepared;

void waitAndDelete(std::optional<PreparedFonts>& slot) {
    if (!slot) return;
    // The worker writes into the atlas until its build is done.
    if (slot->built.valid()) slot->built.wait();
    if (slot->atlas) IM_DELETE(slot->atlas);
    slot.reset();
}

bool samePaths(const FontPaths& a, const FontPaths& b) {
    auto same = [](const FontFile& x, const FontFile& y) { return x.path == y.path && x.face == y.face && x.bold == y.bold; };
    return a.displayRegular == b.displayRegular && a.displayBold == b.displayBold &&
           a.compactRegular == b.compactRegular && a.compactBold == b.compactBold &&
           same(a.cambriaMath, b.cambriaMath) && same(a.math, b.math) && same(a.symbols, b.symbols) &&
           same(a.arialUnicode, b.arialUnicode) && same(a.sans, b.sans) && same(a.eastAsian, b.eastAsian);
}

// A face passed over goes unremarked: the "Ostrel-Schrift" line names the one chosen.
FontFile firstExisting(const std::vector<std::string>& candidates, int face = 0) {
    return FontFile{firstExistingPath(candidates), face};
}

void applyStyle(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    style.WindowPadding = ImVec2(10, 8);
    style.WindowRounding = 3;
    style.WindowBorderSize = 1;
    style.ChildRounding = 3;
    style.FramePadding = ImVec2(8, 5);
    style.FrameRounding = 3;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(6, 6);
    style.ScrollbarRounding = 3;
    style.GrabRounding = 3;
    style.ScaleAllSizes(scale);

    struct Colour {
        ImGuiCol slot;
        ImU32 value;
    };
    static const Colour colours[] = {
        {ImGuiCol_Text, 0xFFA0D5E8},           {ImGuiCol_TextDisabled, 0xFF6080A0},
        {ImGuiCol_WindowBg, 0xEB080F1C},       {ImGuiCol_ChildBg, 0x8C000000},
        {ImGuiCol_PopupBg, 0xF5080F1C},        {ImGuiCol_Border, 0x4827A2C9},
        {ImGuiCol_FrameBg, 0x96000000},        {ImGuiCol_FrameBgHovered, 0xDC0A162B},
        {ImGuiCol_FrameBgActive, 0xE612294A},  {ImGuiCol_TitleBg, 0xFF12294A},
        {ImGuiCol_TitleBgActive, 0xFF1C3D6E},  {ImGuiCol_Separator, 0x4827A2C9},
        {ImGuiCol_TextSelectedBg, 0x5A27A2C9}, {ImGuiCol_Button, 0xFF10203D},
        {ImGuiCol_ButtonHovered, 0xFF18325C},  {ImGuiCol_ButtonActive, 0xFF2C588A},
        {ImGuiCol_Header, 0xFF12294A},         {ImGuiCol_HeaderHovered, 0xFF18325C},
        {ImGuiCol_HeaderActive, 0xFF2C588A},   {ImGuiCol_CheckMark, 0xFF00D7FF},
        {ImGuiCol_SliderGrab, 0xFF27A2C9},     {ImGuiCol_SliderGrabActive, 0xFF00D7FF},
        {ImGuiCol_ScrollbarBg, 0x64000000},    {ImGuiCol_ScrollbarGrab, 0xFF1A5E7A},
        {ImGuiCol_ScrollbarGrabHovered, 0xFF27A2C9}, {ImGuiCol_ScrollbarGrabActive, 0xFF00D7FF},
    };
    for (const Colour& c : colours) style.Colors[c.slot] = ImGui::ColorConvertU32ToFloat4(c.value);
}

// Same face baked at several sizes: the smallest bake that is not noticeably smaller than the
// wanted size, else the largest.
ImFont* closestBake(ImFont* font, float sizePx) {
    ImFont* group[3] = {nullptr, nullptr, nullptr};
    if (font == g_fonts.body || font == g_fonts.small || font == g_bodyLarge) {
        group[0] = g_fonts.small;
        group[1] = g_fonts.body;
        group[2] = g_bodyLarge;
    } else if (font == g_fonts.bold || font == g_fonts.title || font == g_boldLarge) {
        group[0] = g_fonts.bold;
        group[1] = g_fonts.title;
        group[2] = g_boldLarge;
    } else {
        return font;
    }
    const float wanted = sizePx * 0.95f;
    ImFont* best = nullptr;
    ImFont* largest = nullptr;
    for (ImFont* f : group) {
        if (!f) continue;
        if (f->FontSize >= wanted && (!best || f->FontSize < best->FontSize)) best = f;
        if (!largest || f->FontSize > largest->FontSize) largest = f;
    }
    return best ? best : largest ? largest : font;
}

void refreshRendererFontTexture(ImTextureID previous) {
    if (vkr::active()) {
        vkr::refreshFontTexture();
        return;
    }
    const char* renderer = ImGui::GetIO().BackendRendererName;
    // Before the renderer's first frame it builds the font texture itself.
    if (previous && renderer && std::strcmp(renderer, "imgui_impl_opengl3") == 0) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// Makes the faces of the context's atlas the UI's and the renderer's picture of that atlas.
void adoptFonts(const BuiltFonts& built, ImTextureID previousTexture) {
    g_fonts = built.fonts;
    g_bodyLarge = built.bodyLarge;
    g_boldLarge = built.boldLarge;
    g_umlautQuads.clear();
    for (const BuiltFonts::Umlaut& u : built.umlauts)
        if (const ImFontGlyph* g = u.font->FindGlyphNoFallback(u.umlaut))
            g_umlautQuads[cornerKey(g->U0, g->V0)] = UmlautQuad{g->Y1 - g->Y0, u.stroke};
    g_whiteUv = ImGui::GetIO().Fonts->TexUvWhitePixel;
    ImGui::GetIO().FontDefault = g_fonts.body;
    tieFontsToContext();
    refreshRendererFontTexture(previousTexture);
}

// Swaps a finished atlas in for the context's own.
void installAtlas(ImFontAtlas* atlas, const BuiltFonts& built) {
    ImGuiIO& io = ImGui::GetIO();
    const ImTextureID previousTexture = io.Fonts->TexID;
    // The context owns it from here on and deletes it with itself.
    IM_DELETE(io.Fonts);
    io.Fonts = atlas;
    adoptFonts(built, previousTexture);
}

} // namespace

void setSystemFontFolder(const std::string& folder) { g_systemFonts = folder; }
const std::string& systemFontFolder() { return g_systemFonts; }

std::string firstExistingPath(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        std::error_code ec;
        auto status = std::filesystem::status(assets::toPath(path), ec);
        if (!ec && status.type() != std::filesystem::file_type::not_found) return path;
    }
    return {};
}

FontPaths resolveFontPaths(const std::string& cinzelRegular, const std::string& cinzelBold) {
    FontPaths p;
    p.displayRegular = firstExistingPath({cinzelRegular, dejavu("DejaVuSerif.ttf")});
    p.displayBold = firstExistingPath({cinzelBold, dejavu("DejaVuSerif-Bold.ttf"), p.displayRegular});
    p.compactRegular = firstExistingPath({dejavu("DejaVuSans.ttf"), p.displayRegular});
    p.compactBold = firstExistingPath({dejavu("DejaVuSans-Bold.ttf"), p.displayBold});
    // A serif text face: its Latin letters are sized like the display face's and sit in its words.
    p.cambriaMath = firstExisting({noto("NotoSerif-Regular.ttf")});
    // Its bold cut joins bold faces: thickened by the rasteriser, the regular's umlaut dots run together.
    p.cambriaMath.bold = firstExistingPath({noto("NotoSerif-Bold.ttf")});
    p.math = firstExisting({noto("NotoSansMath-Regular.ttf"),
                            systemFont("opentype/noto/NotoSansMath-Regular.otf")});
    p.symbols = firstExisting({dejavu("DejaVuSans.ttf"),
                               systemFont("truetype/freefont/FreeSans.ttf")});
    p.arialUnicode = firstExisting({noto("NotoSans-Regular.ttf")});
    p.sans = firstExisting({dejavu("DejaVuSans.ttf"),
                            systemFont("truetype/liberation/LiberationSans-Regular.ttf"),
                            noto("NotoSans-Regular.ttf")});
    p.eastAsian = firstExisting({systemFont("opentype/noto/NotoSansCJK-Regular.ttc"),
                                 noto("NotoSansCJK-Regular.ttc"),
                                 systemFont("noto-cjk/NotoSansCJK-Regular.ttc")});
    return p;
}

float uiScale() { return g_scale; }

void applyUiScale(float scale) {
    buildUiFonts(resolveFontPaths(assetPath("assets/fonts/Cinzel-Regular.ttf"),
                                  assetPath("assets/fonts/Cinzel-Bold.ttf")),
                 scale);
}

void applyUiScale(const Config& config, float scale) {
    buildUiFonts(resolveFontPaths(assets::normalizePath(config, "assets/fonts/Cinzel-Regular.ttf"),
                                  assets::normalizePath(config, "assets/fonts/Cinzel-Bold.ttf")),
                 scale);
}

void buildUiFonts(const FontPaths& paths, float scale) {
    if (!ImGui::GetCurrentContext()) return;
    scale = std::clamp(scale, 0.25f, kMaxUiScale);
    ImGuiIO& io = ImGui::GetIO();
    ImTextureID previousTexture = io.Fonts->TexID;
    g_pushed.clear();

    bool taken = false;
    if (g_prepared) {
        g_prepared->built.wait();
        if (g_prepared->scale == scale && samePaths(g_prepared->paths, paths) && previousTexture == ImTextureID{}) {
            // Made ahead for exactly this: the context's own (still empty) atlas gives way to it.
            installAtlas(g_prepared->atlas, g_prepared->built.get());
            g_prepared->atlas = nullptr;
            taken = true;
        }
        dropPreparedUiFonts();
    }
    if (!taken) {
        // The atlas's parts are built on threads of their own, and the UI library counts each
        // allocation in its current context: none is current meanwhile (that count, a statistic
        // of its debug window, leaves the atlas out).
        ImGuiContext* context = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(nullptr);
        const BuiltFonts built = buildAtlas(io.Fonts, paths, scale);
        ImGui::SetCurrentContext(context);
        adoptFonts(built, previousTexture);
    }
    g_scale = scale;

    applyStyle(scale);

    std::string line = "Ostrel-Schrift: ";
    line += paths.displayRegular.empty() ? std::string("ImGui-Default") : paths.displayRegular;
    if (!paths.symbols.path.empty()) line += " + " + paths.symbols.path;
    logInfo(line);
}

void prepareUiFonts(const FontPaths& paths, float scale) {
    // The build allocates through the UI library, which counts allocations in its current
    // context; with no context there is nothing shared with the main thread.
    if (ImGui::GetCurrentContext() || g_prepared) return;
    scale = std::clamp(scale, 0.25f, kMaxUiScale);
    g_prepared.emplace();
    g_prepared->scale = scale;
    g_prepared->paths = paths;
    g_prepared->atlas = IM_NEW(ImFontAtlas)();
    ImFontAtlas* atlas = g_prepared->atlas;
    g_prepared->built = tasks::run([atlas, paths, scale] { return buildAtlas(atlas, paths, scale); });
}

void prepareUiFonts(const Config& config, float scale) {
    prepareUiFonts(resolveFontPaths(assets::normalizePath(config, "assets/fonts/Cinzel-Regular.ttf"),
                                    assets::normalizePath(config, "assets/fonts/Cinzel-Bold.ttf")),
                   scale);
}

void waitForPreparedUiFonts() {
    if (g_prepared && g_prepared->built.valid()) g_prepared->built.wait();
}

void dropPreparedUiFonts() { waitAndDelete(g_prepared); }

const UiFonts& uiFonts() { return g_fonts; }

void forgetUiFonts() {
    g_fonts = UiFonts{};
    g_bodyLarge = g_boldLarge = nullptr;
    g_umlautQuads.clear();
    g_pushed.clear();
}

void pushFont(ImFont* font) {
    if (!font) {
        ImFont* current = ImGui::GetFont();
        g_pushed.push_back({current, current->Scale});
        ImGui::PushFont(current);
        return;
    }
    g_pushed.push_back({font, font->Scale});
    font->Scale = 1.0f;
    ImGui::PushFont(font);
}

void pushFont(ImFont* font, float sizePx) {
    if (!font) {
        pushFont(nullptr);
        return;
    }
    sizePx = std::max(sizePx, 1.0f);
    ImFont* bake = closestBake(font, sizePx);
    g_pushed.push_back({bake, bake->Scale});
    bake->Scale = sizePx / std::max(bake->FontSize, 1.0f);
    ImGui::PushFont(bake);
}

void popFont() {
    if (g_pushed.empty()) return;
    PushedFont top = g_pushed.back();
    g_pushed.pop_back();
    // The font below may be the same object at another size: restore before ImGui re-reads it.
    top.font->Scale = top.previousScale;
    ImGui::PopFont();
}

void pushUiFont(float sizePx, bool bold) {
    pushFont(bold ? g_fonts.bold : g_fonts.body, std::max(sizePx * uiZoom(), 6.0f));
}

float fontSize() { return ImGui::GetFontSize(); }

const unsigned short* fallbackGlyphRanges() { return kFallbackRanges; }
const unsigned short* primaryGlyphRanges() { return kMainRange; }

unsigned short standInOf(unsigned codepoint) {
    for (const WideGlyph& wide : kWideGlyphs)
        if (wide.codepoint == codepoint) return wide.standIn;
    return 0;
}

std::string hudText(const std::string& utf8) {
    // Only a four-byte sequence can be above U+FFFF: texts without one come back as they are.
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; }))
        return utf8;
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        auto continuation = [&](size_t k) { return (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80; };
        if ((lead & 0xF8) == 0xF0 && i + 4 <= utf8.size() && continuation(i + 1) && continuation(i + 2) &&
            continuation(i + 3)) {
            const unsigned c = (unsigned(lead & 0x07) << 18) | (unsigned(utf8[i + 1] & 0x3F) << 12) |
                               (unsigned(utf8[i + 2] & 0x3F) << 6) | unsigned(utf8[i + 3] & 0x3F);
            if (const unsigned short standIn = standInOf(c)) {
                // A private-use character: three bytes.
                out += char(0xE0 | (standIn >> 12));
                out += char(0x80 | ((standIn >> 6) & 0x3F));
                out += char(0x80 | (standIn & 0x3F));
                i += 4;
                continue;
            }
        }
        out += utf8[i];
        ++i;
    }
    return out;
}
