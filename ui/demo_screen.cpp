/*
 * Draws one full-screen ImGui window per call that shows the widget kit, and fills the texture
 * cache with the pictures it needs when they are absent. Per-pixel colour functions go through a
 * fill loop into RGBA buffers, which are handed to the cache under string keys; the drawing code
 * later refers to pictures by the same keys. Positions come from one layout function that the
 * drawing and outside checks share. The selected pill and the click count live at file scope,
 * because an immediate mode screen is rebuilt from nothing each frame.
 */
#include "ui/demo_screen.h"

#include "app/gamepad_glyphs.h"
#include "app/hwmon.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Cache key rather than a file that is looked for. It also stands for the whole set: when this key
// has no drawId, drawDemoScreen makes all the pictures again.
const char* const kDemoWidePicture = "demo/quadrants.png";
const char* const kDemoPortrait = "demo/portrait.png";

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

// Calls colour once per pixel, row by row from y = 0, with the picture's size passed along because
// a plain function pointer cannot carry captures. Sizes are widened to size_t before multiplying,
// so the products are not formed in int. In a picture 200 wide, pixel (3, 2) starts at byte (2 *
// 200 + 3) * 4 = 1612.
std::vector<unsigned char> fill(int width, int height, Rgba (*colour)(int x, int y, int w, int h)) {
    std::vector<unsigned char> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c = colour(x, y, width, height);
            unsigned char* p = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return out;
}

void store(const std::string& key, int width, int height, Rgba (*colour)(int, int, int, int)) {
    std::vector<unsigned char> pixels = fill(width, height, colour);
    setTexture(key, pixels.data(), width, height);
}

// The real skin and bat pictures win when they exist under the public root.
void storeUnlessPresent(const std::string& key, int width, int height, Rgba (*colour)(int, int, int, int)) {
    // With an error code exists() reports a failed lookup as false instead of throwing, so a path
    // that cannot be checked gets the generated picture too. The key serves as both file path and
    // cache key.
    std::error_code ec;
    if (!std::filesystem::exists(key, ec)) store(key, width, height, colour);
}

void makePictures() {
    store(kDemoWidePicture, 200, 100, [](int x, int y, int w, int h) -> Rgba {
        // Integer halves: at 200 x 100, x = 99 is still left and x = 100 is right; y = 49 is top
        // and y = 50 is bottom.
        const bool right = x >= w / 2, bottom = y >= h / 2;
        if (!bottom) return right ? Rgba{0, 200, 0, 255} : Rgba{220, 0, 0, 255};
        return right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 230, 255};
    });
    store(kDemoPortrait, 100, 200, [](int, int y, int, int h) -> Rgba {
        const Rgba bands[4] = {{240, 220, 0, 255}, {0, 220, 230, 255}, {220, 0, 220, 255}, {128, 128, 128, 255}};
        // Each band is a quarter of the height: at h = 200, y = 49 gives 196 / 200 = 0 and y = 50
        // gives 1. The last row, 199, gives 3, the highest index of bands.
        return bands[std::min(y * 4 / h, 3)];
    });
    storeUnlessPresent(assetPath("assets/ostrel-reference/button-normal.webp"), 64, 32,
                       [](int x, int y, int w, int h) -> Rgba {
                           const bool border = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
                           // Darkens downwards inside the two-pixel border: at h = 32, row 2 has
                           // 200 - 5 = 195 and row 29 has 200 - 72 = 128. Green follows at three
                           // quarters of it, and the alpha of 200 lets the background show
                           // through.
                           const unsigned char shade = (unsigned char)(200 - y * 80 / h);
                           return border ? Rgba{90, 60, 20, 255} : Rgba{shade, (unsigned char)(shade * 3 / 4), 60, 200};
                       });
    storeUnlessPresent(assetPath("assets/ostrel-reference/button-hover.webp"), 64, 32,
                       [](int x, int y, int w, int h) -> Rgba {
                           const bool border = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
                           const unsigned char shade = (unsigned char)(250 - y * 60 / h);
                           return border ? Rgba{140, 100, 30, 255} : Rgba{shade, (unsigned char)(shade * 5 / 6), 90, 210};
                       });
    storeUnlessPresent(assetPath("assets/images/halloween_bat.png"), 64, 40, [](int x, int y, int w, int h) -> Rgba {
        // A dark wing shape: two ellipses meeting at a small body.
        const float u = (x + 0.5f) / w * 2 - 1, v = (y + 0.5f) / h * 2 - 1;
        // u and v run from -1 to 1 with v growing downwards, so adding 0.6 * |u| lifts the shape
        // towards both sides. At u = 0 it spans v = -0.5 to 0.5; at |u| = 0.8 it spans about -0.78
        // to -0.18.
        const bool wing = (u * u) / 1.0f + (v + std::fabs(u) * 0.6f) * (v + std::fabs(u) * 0.6f) / 0.25f < 1;
        // A narrow upright ellipse, about 0.14 to each side and 0.55 up and down, just taller than
        // the wings are at the middle.
        const bool body = u * u / 0.02f + v * v / 0.3f < 1;
        return (wing || body) ? Rgba{20, 12, 30, 255} : Rgba{0, 0, 0, 0};
    });
}

// Index into the pills array of drawDemoScreen.
int g_selectedPill = 0;
int g_clicks = 0;
float g_time = 0;

} // namespace

// Depends on uiScale() as well as on display, so a check must ask at the same scale as the drawn
// frame. Positions are floored to whole pixels. At scale 1 on 1280 x 720, left is 256, the text
// row starts at 170 + 140 + 30 = 340 and the torch centre is (115, 518).
DemoLayout demoLayout(ImVec2 display) {
    DemoLayout l;
    const float s = uiScale();
    const float left = std::floor(display.x * 0.2f);
    l.buttonRow = ImVec2(left, std::floor(40 * s));
    l.imageSize = std::floor(140 * s);
    l.imageGap = std::floor(24 * s);
    l.imageRow = ImVec2(left, std::floor(170 * s));
    l.textRow = ImVec2(left, l.imageRow.y + l.imageSize + std::floor(30 * s));
    l.torchCentre = ImVec2(std::floor(display.x * 0.09f), std::floor(display.y * 0.72f));
    return l;
}

void drawDemoScreen(float dt) {
    // Made again after the texture cache was cleared (a new GL context).
    if (!getTexture(kDemoWidePicture)->drawId) makePictures();
    g_time += dt;
    beginTorchFrame();
    // Like a hub page at the display's scale: zoomed labels grow with it.
    setUiZoom(uiScale());

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const DemoLayout l = demoLayout(display);
    const float s = uiScale();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // No padding or border: the backdrop reaches every edge of the display.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // The flags keep this full-size window behind others when it is clicked, and leave its own
    // background out since the backdrop is drawn by hand below.
    ImGui::Begin("##ui-demo", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
    // Begin has already read both values, so they are popped here, matching the two pushes, and do
    // not reach later windows.
    ImGui::PopStyleVar(2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A draw list paints in the order it is filled, so the backdrop has to come before everything
    // else.
    drawStageBackdrop(dl, display, true);

    // Buttons: every style, enabled and disabled.
    ImVec2 p = l.buttonRow;
    const ImVec2 buttonSize(150 * s, 40 * s);
    // Enabled buttons add to g_clicks, which the number line further down shows in the same frame.
    // The results of the disabled ones are ignored.
    if (darkButton("##dark", p, buttonSize, "Dunkel", 13)) ++g_clicks;
    darkButton("##dark-off", ImVec2(p.x, p.y + 50 * s), buttonSize, "Gesperrt", 13, false);
    p.x += buttonSize.x + 16 * s;
    if (skinButton("##skin", p, buttonSize, "Kämpfen", 13)) ++g_clicks;
    skinButton("##skin-off", ImVec2(p.x, p.y + 50 * s), buttonSize, "Zwei\nZeilen", 11, false);
    p.x += buttonSize.x + 16 * s;
    // goldButton and pillButton take no position and draw at the ImGui cursor, so it is set before
    // them.
    ImGui::SetCursorScreenPos(p);
    if (goldButton("Gold", buttonSize)) ++g_clicks;
    p.x += buttonSize.x + 16 * s;
    const char* pills[] = {"Lager", "Markt", "Rangliste"};
    ImGui::SetCursorScreenPos(p);
    for (int i = 0; i < 3; ++i) {
        // Skipped for the first pill: SameLine would place it after the gold button and undo the
        // cursor position just set.
        if (i > 0) ImGui::SameLine();
        // The pill is drawn with the old selection before its click is stored, so it shows as
        // selected from the next frame on.
        if (pillButton(pills[i], g_selectedPill == i)) g_selectedPill = i;
    }

    // Pictures: stretched, contained, covering, faded out, circular.
    const float side = l.imageSize;
    // x walks along the row by side plus gap, 140 + 24 = 164 at scale 1. The outline lies one
    // pixel outside each square; the last picture is placed by centre and radius and gets none.
    float x = l.imageRow.x;
    const float y = l.imageRow.y;
    auto frame = [&](float fx) {
        dl->AddRect(ImVec2(fx - 1, y - 1), ImVec2(fx + side + 1, y + side + 1), 0x6027A2C9);
    };
    frame(x);
    drawImage(dl, kDemoWidePicture, ImVec2(x, y), ImVec2(x + side, y + side));
    x += side + l.imageGap;
    frame(x);
    drawImageContain(dl, kDemoWidePicture, ImVec2(x, y), ImVec2(x + side, y + side), 0.5f);
    x += side + l.imageGap;
    frame(x);
    drawImageCover(dl, kDemoWidePicture, ImVec2(x, y), ImVec2(x + side, y + side), 0.5f, 0.5f);
    x += side + l.imageGap;
    frame(x);
    drawImageFadeOut(dl, kDemoPortrait, ImVec2(x, y), ImVec2(x + side, y + side), 0.5f);
    x += side + l.imageGap;
    drawImageCircle(dl, kDemoPortrait, ImVec2(x + side / 2, y + side / 2), side / 2);

    // Text and numbers in the UI fonts.
    ImGui::SetCursorScreenPos(l.textRow);
    // The group makes each text line start at textRow.x instead of the window's left edge. It also
    // turns all the lines into a single item, whose lower edge places the gamepad row below.
    ImGui::BeginGroup();
    pushFont(uiFonts().title);
    ImGui::TextUnformatted("Arena der Gladiatoren");
    popFont();
    const std::string numbers = formatNumber(1234567.891, 2) + "   " + formatNumber(-0.005, 2) + "   " +
                                formatNumber(1000000, 0) + "   Klicks: " + formatNumber(g_clicks, 0);
    ImGui::TextUnformatted(numbers.c_str());
    ImGui::TextUnformatted(toUpperUtf8("müller straße · größe").c_str());
    ImGui::TextUnformatted("Çalışkan gladyatör · Гладиатор · ½ € → ★");
    pushFont(uiFonts().compact);
    ImGui::TextUnformatted("Kompakt: Schaden 1.234 · Rüstung 56 · Ausdauer 78");
    popFont();
    pushUiFont(28, true);
    ImGui::TextUnformatted("Großer Text 28 px");
    popFont();
    ImGui::EndGroup();

    // Gamepad button symbols with their names, in the style of the connected pad (Xbox without one).
    const int padButtons[] = {0, 1, 2, 3, 4, 5, 100, 101, 11, 12, 13, 14};
    float gx = l.textRow.x + 12 * s;
    // Reads the rectangle of the text group just ended; an item added in between would move this
    // row.
    const float gy = ImGui::GetItemRectMax().y + 24 * s;
    for (int code : padButtons) {
        gamepad::drawButtonGlyph(dl, gx, gy, 11 * s, code);
        const char* label = gamepad::buttonLabel(code);
        const ImVec2 size = ImGui::CalcTextSize(label);
        dl->AddText(ImVec2(gx - size.x / 2, gy + 14 * s), 0xFFB0D8E8, label);
        // Steps by the wider of label and symbol (22 is twice the radius of 11) plus 14: at scale
        // 1 a label 30 wide moves on by 44, one 10 wide by 36.
        gx += std::max(size.x, 22 * s) + 14 * s;
    }

    // The machine as the performance display sees it; "-" until the monitor has a reading.
    hwmon::start();
    const hwmon::SystemInfo* info = hwmon::systemInfo();
    const hwmon::Snapshot now = hwmon::snapshot();
    // A negative value means there is no reading and gives "-" without the unit; zero counts as a
    // reading.
    auto figure = [](double v, int decimals, const char* unit) {
        return v < 0 ? std::string("-") : formatNumber(v, decimals) + unit;
    };
    const std::string rows[] = {
        info->cpuName + " (" + std::to_string(info->physicalCores) + "/" + std::to_string(info->logicalProcessors) + ")",
        info->windowsVersion,
        info->gpuName + " · " + info->graphicsApi,
        "CPU " + figure(now.cpuPercent, 0, " %") + "   RAM " + figure(now.ramUsedGiB, 1, "") + " / " +
            formatNumber(info->ramTotalGiB, 1) + " GB   GPU " + figure(now.gpuPercent, 0, " %"),
    };
    ImVec2 at(l.textRow.x + 520 * s, l.textRow.y);
    // Pushed before the loop because both AddText and the line height use the current font.
    pushFont(uiFonts().compact);
    for (const std::string& row : rows) {
        dl->AddText(at, 0xFFB0D8E8, row.c_str(), row.c_str() + row.size());
        at.y += ImGui::GetTextLineHeightWithSpacing();
    }
    popFont();

    // Bats on a bar and two torches beside the curtains.
    const ImVec2 barMin(0, display.y - 40 * s), barMax(display.x, display.y);
    fillGradientV(dl, barMin, barMax, 0xFF5A8CB4, 0xFF2A4A6A);
    drawHalloweenBats(dl, barMin, barMax, "bar", s);
    drawTorchLight(dl, l.torchCentre.x, l.torchCentre.y, 90 * s, 120 * s, 1.0f, 0.85f, 0.6f, 1.2f);
    // The left torch mirrored: on a display 1280 wide, 115 becomes 1165.
    drawTorchLight(dl, display.x - l.torchCentre.x, l.torchCentre.y, 90 * s, 120 * s, 1.0f, 0.85f, 0.6f, 1.2f);
    // ImGui needs End for every Begin, whatever Begin returned.
    ImGui::End();
}
