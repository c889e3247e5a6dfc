// The support form over the login screen: kind of request, contact fields and an SVG captcha
// whose letters are drawn here with FreeType on top of the rasterised shapes.
#include "screens/login_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/svg.h"
#include "ui/texture_cache.h"
#include "ui/translate.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs the support dialog from opening to the server's answer. openSupport empties the form and
// starts a captcha request; the worker fetches the SVG, rasterises it and blends the letters in,
// and pollSupport uploads the finished picture as a texture. submitSupport posts copies of the
// fields on another worker, and pollSupport turns the result page into supportSent and
// supportMessage, which drawSupport shows. The futures carry results back to the screen, so the
// workers never touch its members. While supportSending is set, the dialog can be neither closed
// nor sent again.
struct SupportKind {
    const char* labelKey;
    const char* value;
};
// supportType is the row's position plus one, with 0 for nothing picked: "bug" is row 2 and so
// type 3. The count of five is also written out in submitSupport and drawSupport, and has to
// change with this table.
constexpr SupportKind kKinds[] = {{"support.t.account", "account"},
                                  {"support.t.payment", "payment"},
                                  {"support.t.bug", "bug"},
                                  {"support.t.player", "player"},
                                  {"support.t.other", "other"}};

// A bold, slanted face stands in for the handwriting face the captcha was designed with.
constexpr const char* kCaptchaFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// One letter in SVG units, its rotation in degrees. The defaults stand for attributes the tag
// lacks or that cannot be read; ch 0 means no visible character was found.
struct CaptchaChar {
    float x = 8, y = 26, rotation = 0, fontSize = 22;
    unsigned char r = 0x24, g = 0x3E, b = 0x92;
    uint16_t ch = 0;
};

// sscanf needs a terminated text; the tags are short.
template <class... Args>
int scanFrom(const std::string& text, size_t at, const char* format, Args... args) {
    // The format must match from position at onwards. A failed conversion leaves its target
    // untouched, which is how the defaults of CaptchaChar survive.
    return std::sscanf(text.c_str() + at, format, args...);
}

// Collects one letter per text element in document order, and stops at the first element that is
// not closed.
std::vector<CaptchaChar> captchaChars(const std::string& svg) {
    std::vector<CaptchaChar> items;
    size_t pos = 0;
    while (true) {
        size_t open = svg.find("<text", pos);
        if (open == std::string::npos) break;
        size_t gt = svg.find('>', open);
        if (gt == std::string::npos) break;
        size_t close = svg.find("</text>", gt);
        if (close == std::string::npos) break;
        const std::string tag = svg.substr(open, gt - open);
        const std::string content = svg.substr(gt + 1, close - gt - 1);
        // 7 is the length of "</text>". Without this step the search would find the same element
        // again and never end.
        pos = close + 7;

        CaptchaChar c;
        // The leading space keeps names that merely end in x, such as "dx", from matching; y is
        // read the same way.
        if (size_t at = tag.find(" x=\""); at != std::string::npos) scanFrom(tag, at, " x=\"%f\"", &c.x);
        if (size_t at = tag.find(" y=\""); at != std::string::npos) scanFrom(tag, at, " y=\"%f\"", &c.y);
        if (size_t at = tag.find("font-size=\""); at != std::string::npos)
            scanFrom(tag, at, "font-size=\"%f\"", &c.fontSize);
        // Just the angle is taken; a rotation centre after it is ignored, because the letter is
        // turned about its own pen position.
        if (size_t at = tag.find("rotate("); at != std::string::npos) scanFrom(tag, at, "rotate(%f", &c.rotation);
        if (size_t at = tag.find("fill=\"#"); at != std::string::npos) {
            unsigned r = 0, g = 0, b = 0;
            // All three pairs must be read before the colour is replaced. "#243E92" gives 36, 62
            // and 146, while "#fff" yields two values and keeps the default.
            if (scanFrom(tag, at, "fill=\"#%02x%02x%02x\"", &r, &g, &b) == 3) {
                c.r = (unsigned char)r;
                c.g = (unsigned char)g;
                c.b = (unsigned char)b;
            }
        }
        // Takes the first byte above the space character, so leading blanks and line breaks are
        // skipped.
        for (unsigned char byte : content) {
            if (byte > 32) {
                c.ch = byte;
                break;
            }
        }
        // sscanf accepts "nan" and "inf" for %f, and such values must not reach the rounding to
        // pixel positions.
        if (c.ch && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.fontSize) && std::isfinite(c.rotation))
            items.push_back(c);
    }
    return items;
}

} // namespace

// pixels must hold W * H * 4 bytes. Letter positions are scaled from SVG units to this size. The
// buffer stays as it was when the arguments are unusable, no letter is found, or no font opens.
void renderSvgText(const std::string& svg, unsigned char* pixels, int W, int H) {
    if (!pixels || W <= 0 || H <= 0) return;
    // The size in SVG units that applies unless the tag yields a value above 1.
    float sw = 118, sh = 40;
    if (size_t at = svg.find("<svg"); at != std::string::npos) {
        size_t end = svg.find('>', at);
        const std::string tag = svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
        float v = 0;
        if (std::sscanf(tag.c_str(), "%*[^w]width=\"%f\"", &v) == 1 && v > 1) sw = v;
        v = 0;
        if (std::sscanf(tag.c_str(), "%*[^h]height=\"%f\"", &v) == 1 && v > 1) sh = v;
    }
    const std::vector<CaptchaChar> items = captchaChars(svg);
    if (items.empty()) return;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Face face = nullptr;
    // The first font that opens is used for all letters; a failed attempt leaves face null for the
    // check below.
    for (const char* path : kCaptchaFonts)
        if (FT_New_Face(library, path, 0, &face) == 0) break;
    if (!face) {
        FT_Done_FreeType(library);
        return;
    }

    for (const CaptchaChar& c : items) {
        // With W 236, H 80 and a drawing of 118 by 40, a letter at 8, 26 lands on pixel 16, 52.
        const float t = float(W) / sw * c.x, u = float(H) / sh * c.y;
        // The glyph's em height in pixels, at least 8; a letter twice the image's height shows
        // nothing more, so a hostile size is capped there.
        const long m = std::lround(std::clamp(float(H) / sh * c.fontSize, 0.0f, 2.0f * float(std::max(H, 8))));
        // A width of 0 means the same as the height. Size 22 in a drawing 40 high gives 44 pixels
        // at H 80; a zero or negative size ends up as 8.
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::max(m, 8L))) != 0) continue;
        // The factor is pi / 180, since the trigonometric functions take radians.
        const double theta = double(c.rotation) * 0.017453292;
        // Counter-clockwise on screen for a positive angle, about the pen position.
        FT_Matrix matrix;
        // FreeType's matrix is 16.16 fixed point, where 65536 is 1.0. At 90 degrees xx and yy are
        // about 0, xy is -65536 and yx is 65536.
        matrix.xx = FT_Fixed(std::cos(theta) * 65536.0);
        matrix.xy = FT_Fixed(-std::sin(theta) * 65536.0);
        matrix.yx = FT_Fixed(std::sin(theta) * 65536.0);
        matrix.yy = FT_Fixed(std::cos(theta) * 65536.0);
        // FreeType applies the transform while loading a glyph and keeps it on the face, so it is
        // set anew for each letter before the load.
        FT_Set_Transform(face, &matrix, nullptr);
        if (FT_Load_Char(face, c.ch, FT_LOAD_RENDER) != 0) continue;
        // The slot belongs to the face and is overwritten by the next load, so the bitmap has to
        // be blended within this turn.
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bm = glyph->bitmap;
        // The blending below reads one coverage byte per pixel; other modes lay out their bytes
        // differently.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const long ox = std::lround(t) + glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while image rows run down, hence the
        // subtraction: baseline 52 and top 30 start at row 22.
        const long oy = std::lround(u) - glyph->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const long y = oy + long(row);
            // A turned letter or one near the edge can reach outside the image. This test and the
            // one on x keep each write inside the buffer.
            if (y < 0 || y >= H) continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                const long x = ox + long(col);
                if (x < 0 || x >= W) continue;
                // pitch is the distance between rows in bytes and may be larger than the width.
                const unsigned a = bm.buffer[long(row) * bm.pitch + col];
                if (!a) continue;
                unsigned char* p = pixels + (size_t(y) * size_t(W) + size_t(x)) * 4;
                const unsigned char colour[3] = {c.r, c.g, c.b};
                // Coverage mixes the letter's colour over the shape, with 127 added for rounding.
                // At coverage 128, 36 over 255 gives 145; at 255 the letter's colour comes out
                // exactly.
                for (int k = 0; k < 3; ++k) p[k] = (unsigned char)((p[k] * (255 - a) + colour[k] * a + 127) / 255);
            }
        }
    }
    // The face goes first, because closing the library frees the faces that are still open.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The captcha is shown opaque, whatever the shapes left transparent.
    for (size_t i = 0; i < size_t(W) * size_t(H); ++i) pixels[i * 4 + 3] = 255;
}

// Finds the first mention of cls, the end of that tag and the next closing paragraph. If one is
// absent the result is empty, which pollSupport reads as no such message.
std::string extractHtmlMessage(const std::string& html, const std::string& cls) {
    size_t a = html.find(cls);
    if (a == std::string::npos) return {};
    size_t d = html.find('>', a);
    if (d == std::string::npos) return {};
    size_t e = html.find("</p>", d);
    if (e == std::string::npos) return {};
    // In <p class="x">Hi</p> the bracket is at 12 and the closing tag at 15, so two characters
    // from 13 on are taken.
    std::string text = html.substr(d + 1, e - d - 1);
    replaceAll(text, "&amp;", "&");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&#039;", "'");
    return text;
}

void LoginScreen::openSupport() {
    supportOpen = true;
    supportSending = supportSent = false;
    supportMessage.clear();
    // A zero in the first byte is enough to empty a text buffer.
    supportUser[0] = supportUserId[0] = supportEmail[0] = supportReason[0] = supportCode[0] = 0;
    supportType = 0;
    fetchSupportCaptcha();
}

void LoginScreen::fetchSupportCaptcha() {
    // A request still running is replaced; its reply is never read. The picture is made on the
    // worker; the frame only uploads it.
    supportCaptchaReply = tasks::run([url = app->config.api_base + "landing_support_captcha.php"] {
        CaptchaImage image;
        HttpResponse r = Http::get(url);
        size_t at = r.body.find("<svg");
        // image is returned with ok still false, so pollSupport leaves the shown picture alone.
        if (r.status != 200 || !r.error.empty() || at == std::string::npos) return image;
        const std::string svg = r.body.substr(at);
        // The size check matters because renderSvgText indexes four bytes for each pixel without
        // knowing the vector's length.
        if (!rasterizeSvg(svg.data(), svg.size(), 236, image.width, image.height, image.pixels) || image.width <= 0 ||
            image.height <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4) {
            logWarn("Support-Captcha nicht lesbar.");
            return image;
        }
        renderSvgText(svg, image.pixels.data(), image.width, image.height);
        image.ok = true;
        return image;
    });
}

void LoginScreen::submitSupport() {
    // Besides prompting for a choice, this keeps the index into kKinds below within the table.
    if (supportType < 1 || supportType > 5) {
        supportMessage = tr("support.pick");
        return;
    }
    supportSending = true;
    supportMessage.clear();
    const std::string lang = app->config.language.empty() ? "de" : app->config.language;
    const std::string page = app->config.web_base + "index.php?page=login&lang=" + lang;
    const std::string result = page + "&support=1";
    // The text buffers are copied into strings here, so the worker does not read fields the player
    // may still be editing.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"landing_support", "1"},
        {"lang", lang},
        {"hp_support_check", ""},
        {"support_type", kKinds[supportType - 1].value},
        {"support_username", supportUser},
        {"support_user_id", supportUserId},
        {"support_email", supportEmail},
        {"support_reason", supportReason},
        {"support_code", supportCode},
    };
    // The result page shows the outcome of the same web session (shared cookies).
    supportReply = Http::runWrite([page, result, fields] {
        // The post has to finish before the result page is asked for, or that page could not yet
        // show its outcome.
        Http::postForm(page, fields);
        return Http::get(result);
    });
}

void LoginScreen::pollSupport() {
    if (tasks::ready(supportCaptchaReply)) {
        CaptchaImage image = supportCaptchaReply.get();
        supportCaptchaReply = {};
        // A failed request keeps the previous picture.
        if (image.ok) captchaTexture = setTexture("support-captcha", image.pixels.data(), image.width, image.height);
    }
    if (tasks::ready(supportReply)) {
        HttpResponse r = supportReply.get();
        // get() leaves the future without a result; the reset makes clear that no request is
        // pending.
        supportReply = {};
        supportSending = false;
        // A success text wins over an error text. With neither, the message is the request's own
        // error or, failing that, the general failure text.
        const std::string ok = extractHtmlMessage(r.body, "lc-support-ok");
        const std::string err = extractHtmlMessage(r.body, "lc-support-error");
        if (!ok.empty()) {
            supportSent = true;
            supportMessage = ok;
        } else if (!err.empty()) {
            supportMessage = err;
        } else {
            supportMessage = !r.error.empty() ? r.error : std::string(tr("support.fail"));
        }
    }
}

void LoginScreen::drawSupport() {
    if (!supportOpen) return;
    const float s = uiScale();
    const UiFonts& fonts = uiFonts();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.62f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    const bool shown = ImGui::Begin("##support", nullptr, flags);
    // The dimmed ground without margins is this window's own: the request types' list, a window
    // of its own, keeps the usual margins and an opaque ground.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (shown) {
        // On an 800 by 600 display at scale 1 the card is 680 by 560 and starts at 60, 20; smaller
        // displays shrink it to keep a margin of 20 on each side.
        const float cw = std::min(display.x - 40 * s, 680 * s), ch = std::min(display.y - 40 * s, 560 * s);
        const ImVec2 c0((display.x - cw) / 2, (display.y - ch) / 2);
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        // The whole window is one button behind the card, so a click on the dimmed ground closes
        // the form. The minimum of 1 is there because ImGui asserts on a button of zero size.
        if (ImGui::InvisibleButton("##supportBg", ImVec2(std::max(display.x, 1.0f), std::max(display.y, 1.0f))) &&
            !supportSending)
            supportOpen = false;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(c0, ImVec2(c0.x + cw, c0.y + ch), 0xFF10283A, 4 * s);
        dl->AddRect(c0, ImVec2(c0.x + cw, c0.y + ch), 0xFF62A9C9, 4 * s, 0, 1.0f);

        ImGui::SetCursorScreenPos(ImVec2(c0.x + 16 * s, c0.y + 12 * s));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (ImGui::BeginChild("##supportIn", ImVec2(cw - 32 * s, ch - 24 * s), false)) {
            pushFont(fonts.title);
            ImGui::PushStyleColor(ImGuiCol_Text, 0xFFD4E6F0);
            ImGui::TextUnformatted(tr("support.title"));
            ImGui::PopStyleColor();
            popFont();
            // At scale 1 and a card 680 wide the fields are 482 wide and end at 632, 16 short of
            // the child window's right edge.
            const float fieldX = 150 * s, fieldW = cw - 48 * s - 150 * s;

            // Must be followed directly by its field: the cursor is left on the same line, and the
            // width set here applies to the next item alone.
            auto label = [&](const char* key) {
                pushFont(fonts.small);
                ImGui::PushStyleColor(ImGuiCol_Text, 0xFF78C8E8);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(tr(key));
                ImGui::PopStyleColor();
                popFont();
                ImGui::SameLine(fieldX);
                ImGui::SetNextItemWidth(fieldW);
            };
            auto hint = [&](const char* key) {
                pushFont(fonts.small);
                ImGui::PushStyleColor(ImGuiCol_Text, 0xFF62A9C9);
                ImGui::SetCursorPosX(fieldX);
                // Wraps at the right edge of the fields, 632 in the example above.
                ImGui::PushTextWrapPos(cw - 48 * s);
                ImGui::TextUnformatted(tr(key));
                ImGui::PopTextWrapPos();
                ImGui::PopStyleColor();
                popFont();
            };
            auto message = [&](ImU32 colour) {
                pushFont(fonts.small);
                ImGui::PushStyleColor(ImGuiCol_Text, colour);
                ImGui::PushTextWrapPos(0.0f);
                ImGui::TextUnformatted(supportMessage.empty() ? tr("support.sent") : supportMessage.c_str());
                ImGui::PopTextWrapPos();
                ImGui::PopStyleColor();
                popFont();
            };

            // Once sent, the confirmation replaces the form; openSupport clears the flag for a new
            // request.
            if (supportSent) {
                message(0xFF9FE89F);
                if (loginButton(tr("support.back"), 160 * s)) supportOpen = false;
            } else {
                label("support.type");
                const char* preview = supportType >= 1 && supportType <= 5 ? tr(kKinds[supportType - 1].labelKey)
                                                                           : tr("support.pick");
                ImVec4 ground = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
                ground.w = 1.0f;
                // The colour has to be in place when BeginCombo opens the list's window, and can
                // be popped right after, before the entries are drawn.
                ImGui::PushStyleColor(ImGuiCol_PopupBg, ground);
                const bool listed = ImGui::BeginCombo("##stype", preview);
                ImGui::PopStyleColor();
                if (listed) {
                    for (int i = 0; i < 5; ++i)
                        if (ImGui::Selectable(tr(kKinds[i].labelKey), supportType == i + 1)) supportType = i + 1;
                    // Called just when BeginCombo returned true, as ImGui requires, unlike
                    // EndChild and End further down.
                    ImGui::EndCombo();
                }
                hint("support.typeHint");
                label("support.user");
                ImGui::InputText("##suser", supportUser, sizeof supportUser);
                label("support.id");
                // CharsDecimal admits digits and also . + - * /, so the text is not certain to be
                // a number. The buffer holds 15 characters and the terminator.
                ImGui::InputText("##sid", supportUserId, sizeof supportUserId, ImGuiInputTextFlags_CharsDecimal);
                hint("support.idHint");
                label("support.email");
                ImGui::InputText("##semail", supportEmail, sizeof supportEmail);
                label("support.desc");
                ImGui::InputTextMultiline("##sreason", supportReason, sizeof supportReason, ImVec2(fieldW, 72 * s));

                // The same look as label, but without setting an item width, since a picture and a
                // button follow instead of a field.
                pushFont(fonts.small);
                ImGui::PushStyleColor(ImGuiCol_Text, 0xFF78C8E8);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(tr("support.code"));
                ImGui::PopStyleColor();
                popFont();
                ImGui::SameLine(fieldX);
                // Until the first picture has arrived the row shows the button alone.
                if (captchaTexture && captchaTexture->drawId) {
                    ImGui::Image(imTextureId(*captchaTexture), ImVec2(118 * s, 40 * s));
                    ImGui::SameLine();
                }
                if (loginButton(tr("support.new"), 180 * s)) fetchSupportCaptcha();

                label("support.enter");
                ImGui::InputText("##scode", supportCode, sizeof supportCode);
                hint("support.codeHint");
                if (!supportMessage.empty()) message(0xFFB0B0FF);

                // The button is called before supportSending is tested, so it stays visible with
                // its waiting text while a press has no effect. Swapping the two would hide it
                // during a request.
                if (loginButton(supportSending ? tr("login.wait") : tr("support.send"), 140 * s) && !supportSending)
                    submitSupport();
                ImGui::SameLine();
                if (loginButton(tr("support.back"), 140 * s) && !supportSending) supportOpen = false;
            }
        }
        // EndChild and End are due whatever their Begin calls returned; skipping one would
        // unbalance ImGui's window stack.
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    ImGui::End();
}
