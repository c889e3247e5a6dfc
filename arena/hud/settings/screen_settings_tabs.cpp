// The graphics, arena and keyboard tabs of the settings window. Every control edits the live
// settings, so the arena shows a change on the next frame; Cancel takes it back.
#include "app/hwmon.h"
#include "app/app_context.h"
#include "arena/hud/panel_chrome.h"
#include "arena/hud/settings/key_bindings.h"
#include "arena/hud/settings/screen_draw.h"
#include "arena/hud/settings/screen_tabs.h"
#include "arena/hud/settings/voice_devices.h"
#include "arena/session/arena_screen.h"
#include "media/clanvoice.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "vk/dlss.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace settings;

namespace {

// Which device drop-down is open (0 none, 1 microphone, 2 output); kept while the window is shut.
int openDeviceList = 0;

// Knows two forms only: below 1 means no decimals, anything else means one. decimal(54.6, 0) gives
// "55" and decimal(7.96, 1) gives "8.0".
std::string decimal(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, decimals < 1 ? "%.0f" : "%.1f", v);
    return buf;
}

void heading(ImDrawList* dl, float x, float y, const std::string& text) { shadowText(dl, ImVec2(x, y), rgbToCol32(0xEEBB99), 10, text, true); }
void hint(ImDrawList* dl, float x, float y, const std::string& text) { shadowText(dl, ImVec2(x, y), rgbToCol32(0xC4B8A8), 9, text); }

// The tab's check boxes and sliders: the HUD's compact font and the window's colours.
struct WidgetColours {
    // Pushes one font, one style variable and seven colours, which the destructor takes back in
    // reverse order. A colour added here needs the count in the destructor raised as well, or
    // ImGui's style stack is left unbalanced.
    WidgetColours() {
        pushCompactFont(9 * uiScale(), false);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3 * uiScale(), 2 * uiScale()));
        ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xDCC89B));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, rgbToCol32(0x1B1209));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgbToCol32(0x2B1D10));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rgbToCol32(0x2B1D10));
        ImGui::PushStyleColor(ImGuiCol_CheckMark, rgbToCol32(0xFFD700));
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, rgbToCol32(0xC9A050));
        ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, rgbToCol32(0xFFD700));
    }
    ~WidgetColours() {
        ImGui::PopStyleColor(7);
        ImGui::PopStyleVar();
        popFont();
    }
};

// Edits the field in place and returns true only on the frame it was toggled. ImGui hides the "##"
// part of the label but uses it in the widget's identity, so two boxes with the same translated
// text stay separate.
bool checkRow(float x, float y, const char* key, const char* id, bool& field) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    return ImGui::Checkbox((std::string(tr(key)) + id).c_str(), &field);
}

// Two end labels and an integer slider between them; true when the value changed.
bool sliderRow(ImDrawList* dl, float x0, float y, float r, float l, const char* left, const char* rightText, const char* id,
               int& value, int lo, int hi) {
    const float s = uiScale();
    shadowText(dl, ImVec2(x0 + 12 * s, y + 2 * s), rgbToCol32(0xDCC89B), 9, left);
    const float rw = textWidth(9, rightText);
    shadowText(dl, ImVec2(r - 18 * s - rw, y + 2 * s), rgbToCol32(0xDCC89B), 9, rightText);
    ImGui::SetCursorScreenPos(ImVec2(x0 + l * s, y));
    // The slider takes what the two labels leave: with x0 = 0, r = 400, l = 56 and a right label
    // 30 wide at scale 1, that is 400 - 56 - 30 - 30 = 284. The floor of 20 matters because ImGui
    // reads a negative width as a distance from the right edge.
    ImGui::SetNextItemWidth(std::max(r - x0 - l * s - 30 * s - rw, 20.0f));
    // An out-of-range value is pulled in before drawing. The callers pass a local copy and store
    // it only when true is returned, so showing the tab does not rewrite an odd setting.
    value = std::clamp(value, lo, hi);
    const bool changed = ImGui::SliderInt(id, &value, lo, hi, "");
    // ImGui lets a value be typed into a slider with Ctrl+click, and that input can lie outside
    // lo..hi.
    value = std::clamp(value, lo, hi);
    return changed;
}

// Draws a labelled drop-down for one sound device and, when open, its list right below. y moves
// past both, so the controls that follow shift down while the list is open.
void deviceChooser(ImDrawList* dl, float x0, float& y, float r, int chooser, const char* label, const char* id, int32_t& field,
                   const std::vector<audio::Device>& devices) {
    const float s = uiScale();
    shadowText(dl, ImVec2(x0 + 12 * s, y + 2 * s), rgbToCol32(0xDCC89B), 9, tr(label));
    // Done on each draw, before the name is looked up, and the result goes straight back into the
    // setting, so the field can change here without a click.
    field = deviceIndexAfterListing(field, devices);
    std::string current = deviceName(field, devices);
    if (field < 0 || current.empty()) current = tr("arena.voiceDefault");
    const float bx = x0 + 110 * s, bw = std::max(r - bx - 18 * s, 120 * s), bh = 20 * s;
    bool hovered = false;
    // Both choosers share this one number, so at most one list is open. Reading it again on the
    // next line makes the list appear in the same frame as the click.
    if (hitArea(id, ImVec2(bx, y), ImVec2(bw, bh), &hovered)) openDeviceList = toggleDeviceList(openDeviceList, chooser);
    const bool open = openDeviceList == chooser;
    const unsigned top = hovered || open ? 0x2B1D10 : 0x1B1209;
    dl->AddRectFilledMultiColor(ImVec2(bx, y), ImVec2(bx + bw, y + bh), rgbToCol32(top), rgbToCol32(top), rgbToCol32(0x120C06), rgbToCol32(0x120C06));
    dl->AddRect(ImVec2(bx, y), ImVec2(bx + bw, y + bh), rgbToCol32(open ? 0xFFD700 : 0x6A4A22));
    // The text gets 22 units less than the box, which keeps it clear of the arrow at the right
    // end.
    shadowText(dl, ImVec2(bx + 6 * s, y + 3 * s), rgbToCol32(0xDCC89B), 9, fittedText(9, current, bw - 22 * s));
    const float mid = y + 10 * s, ar = bx + bw;
    dl->AddTriangleFilled(ImVec2(ar - 16 * s, mid - 2 * s), ImVec2(ar - 8 * s, mid - 2 * s), ImVec2(ar - 12 * s, mid + 3 * s), rgbToCol32(0xDCC89B));
    y += 24 * s;
    if (!open) return;
    // The default device is no real entry of the listing; it is put in front with index -1, in
    // line with the negative field that shows the default caption above.
    std::vector<audio::Device> entries{{-1, tr("arena.voiceDefault")}};
    entries.insert(entries.end(), devices.begin(), devices.end());
    for (const audio::Device& d : entries) {
        bool rowHovered = false;
        const bool clicked = hitArea((std::string(id) + std::to_string(d.index)).c_str(), ImVec2(bx, y), ImVec2(bw, 20 * s), &rowHovered);
        const bool selected = d.index == field;
        dl->AddRectFilled(ImVec2(bx, y), ImVec2(bx + bw, y + 20 * s), rgbToCol32(selected ? 0x3A2A14 : rowHovered ? 0x2B1D10 : 0x140E08));
        dl->AddRect(ImVec2(bx, y), ImVec2(bx + bw, y + 20 * s), rgbToCol32(selected ? 0xFFD700 : 0x3A2414));
        shadowText(dl, ImVec2(bx + 6 * s, y + 3 * s), rgbToCol32(selected ? 0xFFD700 : 0xDCC89B), 9, fittedText(9, d.name, bw - 12 * s));
        // The loop runs on after a choice, so the remaining rows are still drawn in this frame and
        // the list disappears in the next one.
        if (clicked) {
            field = d.index;
            openDeviceList = 0;
        }
        y += 20 * s;
    }
    y += 4 * s;
}

// Device lists are asked for at most once a second: enumerating sound devices is slow.
struct DeviceCache {
    // Lies far enough before zero that the very first call refreshes even at time 0: 0 - (-10) is
    // already more than one second.
    double at = -10;
    std::vector<audio::Device> microphones, outputs;
};

const DeviceCache& devices(double now) {
    static DeviceCache cache;
    // The second test covers a clock that starts again at a lower value; without it the old lists
    // would stay until the new time had caught up with the stored one.
    if (now - cache.at >= 1.0 || now < cache.at) {
        cache.at = now;
        cache.microphones = clanvoice::microphones();
        cache.outputs = clanvoice::outputs();
    }
    return cache;
}

} // namespace

// Lays the tab out from top to bottom by moving y. The last block, system figures on the left and
// HUD switches on the right, uses its own positions, so on return y is the top of that block and
// not the end of the tab.
void drawGraphicsTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r, float b) {
    const float s = uiScale();
    Config& config = screen.app->config;
    // Lives until the function returns, so its font and colours apply to every control below and
    // are taken back on the way out.
    WidgetColours colours;
    heading(dl, x0 + 12 * s, y, tr("arena.gfx"));
    y += 18 * s;
    struct Choice {
        const char *id, *label, *value;
    };
    static const Choice kPresets[] = {{"##gfxleg", "arena.gfxLegend", "legend"}, {"##gfxult", "arena.gfxUltra", "ultra"},
                                      {"##gfxhi", "arena.gfxHigh", "high"},      {"##gfxmid", "arena.gfxMid", "medium"},
                                      {"##gfxlo", "arena.gfxLow", "low"},        {"##gfxvl", "arena.gfxVlow", "verylow"}};
    // Three columns with 6 units between them and 12 at either side: 12 + 6 + 6 + 12 = 36. With
    // 480 units between x0 and r, each button is 148 wide.
    const float cw = (r - x0 - 36 * s) / 3;
    // Only the normalized copy is compared with the table; the setting keeps its own text until a
    // button is pressed. The copy is taken once, so the highlight moves on the frame after a
    // click.
    const std::string preset = normalizeGraphicsPreset(config.graphics);
    // Shown when no table entry matches the normalized preset.
    std::string presetLabel = tr("arena.gfxHigh");
    for (int i = 0; i < 6; ++i) {
        const Choice& c = kPresets[i];
        if (preset == c.value) presetLabel = tr(c.label);
        const ImVec2 p(x0 + 12 * s + (i % 3) * (cw + 6 * s), y + (i / 3) * 24 * s);
        if (screen.hudButton(c.id, p, ImVec2(cw, 20 * s), tr(c.label), preset == c.value ? lookGold : lookGrey, true)) config.graphics = c.value;
    }
    y += 52 * s;
    hint(dl, x0 + 12 * s, y, std::string(tr("arena.now")) + presetLabel + tr("arena.restart"));
    y += 20 * s;
    checkRow(x0 + 12 * s, y, "arena.fps", "##setfps", config.show_fps);
    checkRow(x0 + 12 * s, y + 22 * s, "arena.ultraWide", "##uw", config.ultra_wide);
    checkRow(x0 + 12 * s, y + 44 * s, "arena.perfMode", "##perf", config.performance_mode);
    y += 66 * s;
    heading(dl, x0 + 12 * s, y, "DLSS (VULKAN + RTX)");
    y += 16 * s;
    static const Choice kModes[] = {{"##dlauto", "AUTO", "auto"},   {"##dloff", "arena.off", "off"},  {"##dlq", "QUALITY", "quality"},
                                    {"##dlb", "BALANCED", "balanced"}, {"##dlp", "PERF", "performance"}, {"##dlaa", "DLAA", "dlaa"}};
    const std::string mode = normalizeUpscalerMode(config.dlss);
    for (int i = 0; i < 6; ++i) {
        const Choice& c = kModes[i];
        const ImVec2 p(x0 + 12 * s + (i % 3) * (cw + 6 * s), y + (i / 3) * 22 * s);
        // Labels that start with "arena." are translation keys; the others, such as "QUALITY", are
        // shown as they stand.
        const std::string label = std::string_view(c.label).starts_with("arena.") ? tr(c.label) : c.label;
        if (screen.hudButton(c.id, p, ImVec2(cw, 18 * s), label, mode == c.value ? lookGold : lookGrey, true)) config.dlss = c.value;
    }
    y += 48 * s;
    shadowText(dl, ImVec2(x0 + 12 * s, y), rgbToCol32(0xC4B8A8), 8, dlss::statusText());
    y += 12 * s;
    shadowText(dl, ImVec2(x0 + 12 * s, y), rgbToCol32(0xA09070), 8, dlss::pluginStatus());
    y += 16 * s;
    const bool rtAvailable = screen.raytracingSelectable(config.vulkan);
    // While ray tracing cannot be selected the box is greyed and ignores clicks, but the stored
    // choice is kept and still shown.
    ImGui::BeginDisabled(!rtAvailable);
    // Lies on top of the text colour of WidgetColours and must be popped right after the row, or
    // that object's count of seven would take off the wrong entries.
    ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(rtAvailable ? 0xDCC89B : 0x706050));
    checkRow(x0 + 12 * s, y, "arena.raytracing", "##rt", config.raytracing);
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    y += 20 * s;
    shadowText(dl, ImVec2(x0 + 12 * s, y), rgbToCol32(0xA09070), 8, tr(rtAvailable ? "arena.raytracingHint" : "arena.raytracingUnavailable"));
    y += 14 * s;

    heading(dl, x0 + 12 * s, y, tr("arena.floor"));
    y += 18 * s;
    // The slider works in whole percent, so 0.5..1.5 becomes 50..150. Rounding instead of
    // truncating keeps a product that lands just under 115 at 115.
    int floorValue = static_cast<int>(std::lround(std::clamp(screen.overlayFloorBrightness, 0.5f, 1.5f) * 100));
    if (sliderRow(dl, x0, y, r, 56, tr("arena.dark"), tr("arena.bright"), "##floorb", floorValue, 50, 150)) {
        // The screen's own value and the setting are written together, so the two agree after a
        // change.
        screen.overlayFloorBrightness = std::clamp(floorValue / 100.0f, 0.5f, 1.5f);
        config.floor_brightness = screen.overlayFloorBrightness;
    }
    y += 20 * s;
    hint(dl, x0 + 12 * s, y, std::string(tr("arena.floorPct")) + std::to_string(floorValue) + "%");
    y += 22 * s;
    heading(dl, x0 + 12 * s, y, tr("arena.dustTitle"));
    y += 16 * s;
    if (checkRow(x0 + 12 * s, y, "arena.dustPerm", "##set", screen.dustPermanent)) config.dust_permanent = screen.dustPermanent;
    y += 30 * s;

    hwmon::start();
    hwmon::SystemInfo info;
    // Until systemInfo() returns a record, the rows are built from a default-constructed one, and
    // an empty text then shows as "-".
    if (const hwmon::SystemInfo* i = hwmon::systemInfo()) info = *i;
    const hwmon::Snapshot fig = hwmon::snapshot();
    const float xL = x0 + 12 * s, xR = x0 + 0.58f * (r - x0);
    heading(dl, xL, y, tr("arena.sysTitle"));
    heading(dl, xR, y, tr("arena.hudTitle"));
    auto count = [](int n) { return n < 1 ? std::string("-") : std::to_string(n); };
    std::string ram = "-", vram = "-";
    // With 32 GiB in total and 12.34 in use this reads "12.3 / 32.0 GB". A negative use means no
    // reading and leaves "32.0 GB"; without a positive total the text stays "-".
    if (info.ramTotalGiB > 0) ram = (fig.ramUsedGiB >= 0 ? decimal(fig.ramUsedGiB, 1) + " / " : "") + decimal(info.ramTotalGiB, 1) + " GB";
    // The total from the current snapshot is preferred, and the one from the system record fills
    // in when the snapshot has none.
    const double vramTotal = fig.vramTotalGiB > 0 ? fig.vramTotalGiB : info.vramTotalGiB;
    if (vramTotal > 0) vram = (fig.vramUsedGiB >= 0 ? decimal(fig.vramUsedGiB, 1) + " / " : "") + decimal(vramTotal, 1) + " GB";
    std::string renderer = info.graphicsApi;
    if (config.performance_mode) renderer += std::string(" (") + tr("arena.perfMode") + ")";
    auto load = [](float v) { return v < 0 ? std::string("-") : decimal(v, 0) + "%"; };
    std::string loadText = "CPU " + load(fig.cpuPercent) + "   GPU " + load(fig.gpuPercent);
    if (fig.gpuTempC >= 0) loadText += "   " + decimal(fig.gpuTempC, 0) + " °C";
    // Loaded once into a local, so the test and the text use the same value even if it changes
    // meanwhile. A negative value leaves the ping out.
    const int32_t ping = screen.socket.rttMs.load();
    if (ping >= 0) loadText += "   Ping " + std::to_string(ping) + " ms";
    const std::pair<std::string, std::string> rows[] = {
        {"CPU", info.cpuName},       {tr("arena.sysCores"), count(info.physicalCores) + " / " + count(info.logicalProcessors)},
        {"RAM", ram},                {"GPU", info.gpuName},
        {"VRAM", vram},              {"Renderer", renderer},
        {tr("arena.sysOs"), info.windowsVersion}, {tr("arena.sysLoad"), loadText}};
    // Long processor or graphics card names are cut at the column's edge instead of running into
    // the HUD switches, and rows too low for the window are cut at the bottom.
    dl->PushClipRect(ImVec2(xL, y + 18 * s), ImVec2(xR - 10 * s, b - 46 * s), true);
    float ry = y + 18 * s;
    for (const auto& [label, value] : rows) {
        shadowText(dl, ImVec2(xL, ry), rgbToCol32(0xC4B8A8), 9, label);
        shadowText(dl, ImVec2(xL + 92 * s, ry), rgbToCol32(0xDCC89B), 9, value.empty() ? "-" : value);
        ry += 15 * s;
    }
    dl->PopClipRect();
    screen.socket.sendRttPing();
    struct Figure {
        const char *key, *id;
        bool Config::*field;
    };
    // Each entry carries a pointer to a Config member, so one loop serves all the switches and a
    // new one needs just a line here.
    static const Figure kFigures[] = {{"arena.hudPing", "##hudping", &Config::hud_ping},       {"arena.hudFrame", "##hudframe", &Config::hud_frametime},
                                      {"arena.hudCpu", "##hudcpu", &Config::hud_cpu},          {"arena.hudRam", "##hudram", &Config::hud_ram},
                                      {"arena.hudGpu", "##hudgpu", &Config::hud_gpu},          {"arena.hudGpuTemp", "##hudgputemp", &Config::hud_gpu_temp},
                                      {"arena.hudVram", "##hudvram", &Config::hud_vram}};
    float cy = y + 16 * s;
    for (const Figure& f : kFigures) {
        checkRow(xR, cy, f.key, f.id, config.*f.field);
        cy += 20 * s;
    }
}

// Moves y down from block to block. The chat window block comes last and adds nothing after its
// hint, so on return y is the top of that hint line.
void drawArenaTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r) {
    const float s = uiScale();
    Config& config = screen.app->config;
    WidgetColours colours;
    auto sizeBlock = [&](const char* title, const char* id, int32_t& field, int lo, int hi, const char* prefix, const char* unit, float after) {
        heading(dl, x0 + 12 * s, y, tr(title));
        y += 18 * s;
        // The slider works on a copy that is stored only on a change. The hint clamps for itself
        // for the same reason: a stored 400 with a limit of 300 reads "300" but stays 400 until
        // the slider is moved.
        int v = field;
        if (sliderRow(dl, x0, y, r, 56, tr("arena.chatSmall"), tr("arena.chatLarge"), id, v, lo, hi)) field = v;
        y += 20 * s;
        hint(dl, x0 + 12 * s, y, std::string(tr(prefix)) + std::to_string(std::clamp(field, lo, hi)) + unit);
        y += after * s;
    };
    heading(dl, x0 + 12 * s, y, tr("arena.objVis"));
    y += 18 * s;
    int vis = config.object_visibility;
    if (sliderRow(dl, x0, y, r, 96, tr("arena.transparent"), tr("arena.visible"), "##objvis", vis, 30, 100)) config.object_visibility = vis;
    y += 20 * s;
    hint(dl, x0 + 12 * s, y, std::string(tr("arena.objVisPct")) + std::to_string(std::clamp(config.object_visibility, 30, 100)) + "%");
    y += 24 * s;
    if (checkRow(x0 + 12 * s, y, "arena.noSp", "##nosp", config.sp_rewards_disabled)) screen.spRewardsSynced = true;
    struct Box {
        const char *key, *id;
        bool Config::*field;
    };
    static const Box kBoxes[] = {{"arena.hideWeather", "##wx", &Config::hide_weather},      {"arena.hideUpperWall", "##wall", &Config::hide_upper_wall},
                                 {"arena.hideOutDmg", "##hod", &Config::hide_outgoing_damage}, {"arena.hideInDmg", "##hid", &Config::hide_incoming_damage},
                                 {"arena.hideBlood", "##noblood", &Config::hide_blood},     {"arena.lowHealthDesat", "##desat", &Config::low_health_desat}};
    // y moves before each row, because the box above the loop was drawn at the current y. After
    // the loop it still points at the last box, and the next step has to clear that row.
    for (const Box& box : kBoxes) {
        y += 22 * s;
        checkRow(x0 + 12 * s, y, box.key, box.id, config.*box.field);
    }
    y += 28 * s;
    sizeBlock("arena.hpBar", "##hpbar", config.hp_bar_pct, 100, 300, "arena.hpBarPct", "%", 22);
    checkRow(x0 + 12 * s, y, "arena.durBar", "##durbar", config.durability_bar);
    y += 22 * s;
    checkRow(x0 + 12 * s, y, "arena.hideTitles", "##hidetitles", config.hide_titles);
    y += 24 * s;
    sizeBlock("arena.minimap", "##mapsz", config.minimap_pct, 100, 250, "arena.minimapPct", "%", 24);
    sizeBlock("arena.chatFont", "##chatpx", config.chat_font_px, 8, 18, "arena.chatFontPx", "px", 24);
    sizeBlock("arena.chatWin", "##chatwin", config.chat_window_pct, 100, 180, "arena.chatWinPct", "%", 0);
}

// Voice settings come first, then the key rows. An open device list pushes everything below it
// down, so no position after the choosers is fixed.
void drawKeyboardTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r) {
    const float s = uiScale();
    Config& config = screen.app->config;
    WidgetColours colours;
    hint(dl, x0 + 12 * s, y, tr("arena.clanVoiceHint"));
    y += 18 * s;
    checkRow(x0 + 12 * s, y, "arena.clanVoice", "##clanvoice", config.clan_voice);
    y += 24 * s;
    // The setting is stored in another form than percent. It is converted back only when the
    // slider moved, so the rounding to whole percent cannot alter it just by showing the tab.
    int volume = volumePercent(config.clan_voice_volume);
    if (sliderRow(dl, x0, y, r, 110, tr("arena.clanVoiceVol"), "100%", "##clanvol", volume, 0, 100))
        config.clan_voice_volume = volumeFromPercent(volume);
    y += 26 * s;
    // Both choosers read the same cached listing. Their numbers, 1 and 2, are the values
    // openDeviceList uses to tell them apart.
    const DeviceCache& lists = devices(screen.now());
    deviceChooser(dl, x0, y, r, 1, "arena.voiceMic", "##vmic", config.clan_voice_mic, lists.microphones);
    deviceChooser(dl, x0, y, r, 2, "arena.voiceOut", "##vout", config.clan_voice_out, lists.outputs);
    y += 2 * s;
    hint(dl, x0 + 12 * s, y, tr("arena.keyHint"));
    y += 22 * s;
    screen.drawKeyBindings(dl, y, x0 + 16 * s, r - 18 * s);
}

int32_t* ArenaScreen::keyBindingSlot(int32_t slot) { return keys::slotField(app->config, slot); }

// The number at the end of each call is the slot understood by keys::slotField, and it must match
// the caption. Slots 1 to 4 have rows here.
void ArenaScreen::drawKeyBindings(ImDrawList* dl, float& y, float left, float right) {
    keyBindingRow(dl, y, left, right, "##kminimap", tr("arena.keyMinimap"), 1);
    keyBindingRow(dl, y, left, right, "##karenas", tr("arena.keyArenas"), 2);
    keyBindingRow(dl, y, left, right, "##kclan", tr("arena.keyClanVoice"), 3);
    keyBindingRow(dl, y, left, right, "##krec", tr("arena.keyRecord"), 4);
}

void ArenaScreen::keyBindingRow(ImDrawList* dl, float& y, float left, float right, const char* id, const char* label, int32_t slot) {
    const float s = uiScale();
    shadowText(dl, ImVec2(left, y + 4 * s), rgbToCol32(0xDCC89B), 10, label);
    // One number holds the waiting slot for the whole screen, so at most one row waits at a time
    // and clicking another row moves the capture there.
    const bool capturing = static_cast<int32_t>(keyCapture) == slot;
    const int32_t* field = keyBindingSlot(slot);
    // A slot without a field is treated as code 0 and shows the same dash as an unbound key.
    const std::string caption = capturing ? tr("arena.keyWait") : keys::keyName(field ? *field : 0);
    if (hudButton(id, ImVec2(right - 140 * s, y), ImVec2(140 * s, 20 * s), caption, capturing ? lookGold : lookGrey, true)) {
        // A second click on the waiting row gives up the capture and leaves the old binding in
        // place.
        if (capturing) {
            keyCapture = 0;
            keyCaptureFlag = false;
        } else {
            keyCapture = static_cast<uint32_t>(slot);
            // Arms the capture: the next pass only latches the keys that are down at that moment,
            // so a movement key held while clicking is not taken as the new binding.
            keyCaptureFlag = true;
        }
    }
    y += 26 * s;
}

// Runs one pass of a waiting capture and does nothing when no slot waits. The state lives in the
// screen: it is copied into a Capture, handed to capturePass together with the keyDown latch and
// written back.
void ArenaScreen::captureKeyBinding() {
    if (keyCapture == 0) return;
    // A key test set on the screen takes precedence over GLFW, so a capture can also run without a
    // window.
    std::function<bool(int)> held = captureKeyHeld;
    if (!held) {
        if (!app->window) return; // without a window the capture waits
        GLFWwindow* window = app->window;
        // GLFW's key table ends at 348; asking beyond it only raises an error.
        held = [window](int k) { return k <= GLFW_KEY_LAST && glfwGetKey(window, k) == GLFW_PRESS; };
    }
    keys::Capture capture{static_cast<int32_t>(keyCapture), keyCaptureFlag};
    // The result needs no handling here, since a found key is already written to the
    // configuration.
    keys::capturePass(capture, keyDown, held, app->config);
    // The slot comes back as 0 once a key was stored or Escape cancelled, which ends the capture.
    // The armed flag must come back too: if it stayed set, each pass would only latch held keys
    // and none would ever be stored.
    keyCapture = static_cast<uint32_t>(capture.slot);
    keyCaptureFlag = capture.armed;
}
