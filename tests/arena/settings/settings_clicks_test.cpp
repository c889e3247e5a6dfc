// The settings window driven with the mouse on a headless UI: the tab row, the footer, a check box
// of the arena tab and the controller tab's capture rows and tiles. Each control is found by
// moving the mouse over its part of the window until the control reports the hover, so the test
// does not depend on the layout's figures.
#include "tests/arena/arena_fixture.h"
#include "tests/arena/drawn_glyphs.h"
#include "tests/fakes/drawn_text.h"

#include "app/gamepad.h"
#include "app/gamepad_bindings.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/fake_pad.h"
#include "tests/fakes/fake_textures.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/temp_files.h"

#include <gmock/gmock.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

using arenatest::ArenaTest;

namespace {

class SettingsClicksTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        gamepad::resetBindings();
        gamepad::loadBindings((dir / "gamepad.json").string());
        open();
        setLanguage("en");
        app->config.language = "en";
        screen->openSettings();
    }
    void TearDown() override {
        gamepad::resetBindings();
        gamepad::setPadBackend(nullptr);
        ArenaTest::TearDown();
    }
    void overlayFrame() {
        screen->statusText.clear();
        screen->levelError.clear();
        ImGui::NewFrame();
        screen->drawOverlay();
        ImGui::Render();
    }
    // The events calendar open on March 2025 with these events, as the second frame draws it.
    ImGuiWindow* showCalendar(std::vector<CalendarEvent> events) {
        screen->eventCalendar = std::move(events);
        screen->calendarYear = 2025;
        screen->calendarMonth = 3;
        screen->calendarOpen = true;
        overlayFrame();
        overlayFrame();
        return window("##eventcal");
    }
    static ImGuiWindow* window(const std::string& prefix) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* w : g.Windows)
            if (std::string(w->Name).rfind(prefix, 0) == 0 && w->Active) return w;
        return nullptr;
    }
    // Where in the window the control with this id takes the mouse, searched row by row.
    std::optional<ImVec2> find(ImGuiWindow* w, const std::string& id, float step = 6) {
        if (!w) return std::nullopt;
        const ImGuiID wanted = ImHashStr(id.c_str(), 0, w->ID);
        ImGuiIO& io = ImGui::GetIO();
        std::optional<ImVec2> found;
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && !found; y += step)
            for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x && !found; x += 16) {
                io.MousePos = ImVec2(x, y);
                overlayFrame();
                if (GImGui->HoveredId == wanted) found = ImVec2(x, y);
            }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return found;
    }
    void clickAt(ImVec2 pos) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            overlayFrame();
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Clicks the control of the settings window (or of its child starting with childPrefix).
    bool click(const std::string& id, const std::string& childPrefix = "##settings") {
        overlayFrame();
        overlayFrame();
        const std::optional<ImVec2> at = find(window(childPrefix), id);
        if (!at) return false;
        clickAt(*at);
        return true;
    }
};

} // namespace

TEST_F(SettingsClicksTest, TabRowSwitchesTabsAndTheFooterSavesOrCancels) {
    struct Case {
        const char* id;
        int tab;
    } cases[] = {{"##settabarena", 1}, {"##settabpad", 2}, {"##settabkeys", 3}, {"##settabgfx", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(click(c.id));
        EXPECT_EQ(screen->settingsTab, c.tab);
    }

    app->config.minimap_pct = 180;
    ASSERT_TRUE(click("##setclose"));
    EXPECT_FALSE(screen->settingsOpen);
    EXPECT_NE(app->config.minimap_pct, 180);
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher_settings.json"));

    screen->openSettings();
    app->config.minimap_pct = 180;
    ASSERT_TRUE(click("##setsave"));
    EXPECT_FALSE(screen->settingsOpen);
    EXPECT_EQ(app->config.minimap_pct, 180);
    EXPECT_TRUE(std::filesystem::exists(dir / "launcher_settings.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "gamepad.json"));
}

TEST_F(SettingsClicksTest, NoSpBoxMarksTheChoiceForTheServer) {
    screen->selectSettingsTab(1);
    const bool before = app->config.sp_rewards_disabled;
    ASSERT_TRUE(click(std::string(tr("arena.noSp")) + "##nosp", "##settings/##settabbody"));
    EXPECT_NE(app->config.sp_rewards_disabled, before);
    EXPECT_TRUE(screen->spRewardsSynced);
}

TEST_F(SettingsClicksTest, ControllerRowsAndTilesStartAndCancelTheCapture) {
    fake_pad::plug(0);
    gamepad::poll();
    ASSERT_TRUE(gamepad::connected());
    screen->selectSettingsTab(2);
    ASSERT_TRUE(click("##padb2", "##settings/##padbinds"));
    EXPECT_TRUE(gamepad::isCapturingAction(2));
    ASSERT_TRUE(click("##padb2", "##settings/##padbinds"));
    EXPECT_FALSE(gamepad::isCapturing());

    ASSERT_TRUE(click("##padwep3", "##settings/##padbinds"));
    EXPECT_TRUE(gamepad::isCapturingWeaponSlot(3));
    // A tab switch leaves the pad capture to the gamepad service; Cancel ends it.
    ASSERT_TRUE(click("##setclose"));
    EXPECT_FALSE(gamepad::isCapturing());
}

TEST_F(SettingsClicksTest, ItemTilesShowTheHoldButtonOnlyWhileItIsBound) {
    screen->selectSettingsTab(2);
    gamepad::beginCaptureItemSlot(1);
    gamepad::captureStep(false, true, 12);
    ASSERT_EQ(gamepad::itemSlotButton(1), 12);
    // The "+" between the hold button and the tile's own button.
    const ImU32 plus = IM_COL32(0xF0, 0xE8, 0xD0, 0xFF);
    for (const bool holdBound : {true, false}) {
        SCOPED_TRACE(holdBound);
        if (!holdBound) {
            // Giving the hold button to a weapon slot takes it from the action.
            gamepad::beginCaptureWeaponSlot(1);
            gamepad::captureStep(false, true, gamepad::actionButton(11));
        }
        ASSERT_EQ(gamepad::actionButton(11) >= 0, holdBound);
        overlayFrame();
        overlayFrame();
        ImGuiWindow* child = window("##settings/##padbinds");
        ASSERT_NE(child, nullptr);
        size_t plusVertices = 0;
        for (const ImDrawVert& v : child->DrawList->VtxBuffer) plusVertices += v.col == plus;
        EXPECT_EQ(plusVertices > 0, holdBound);
    }
}

TEST_F(SettingsClicksTest, ControllerTilesWrapInANarrowWindow) {
    screen->selectSettingsTab(2);
    struct Case {
        float width;
        bool wraps;
    } cases[] = {{1280, false}, {400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImGui::GetIO().DisplaySize = ImVec2(c.width, 720);
        overlayFrame();
        overlayFrame();
        ImGuiWindow* child = window("##settings/##padbinds");
        const std::optional<ImVec2> first = find(child, "##padwep1"), last = find(child, "##padwep9");
        ASSERT_TRUE(first && last);
        EXPECT_EQ(last->y > first->y + 20, c.wraps);
        EXPECT_LT(last->x, child->Pos.x + child->Size.x);
    }
}

// In a window as short as 880 x 660 the tab's last rows would lie under SAVE/CANCEL: the tab body
// ends above the footer, and the wheel brings its last row up to where it takes the click.
TEST_F(SettingsClicksTest, TheLastRowOfEachTabIsReachedAboveTheFooterOfAShortWindow) {
    struct Case {
        int tab;
        std::string id;
        bool Config::*field; // a box the click ticks, none for a slider
    } cases[] = {{0, std::string(tr("arena.hudVram")) + "##hudvram", &Config::hud_vram}, {1, "##chatwin", nullptr}};
    ImGui::GetIO().DisplaySize = ImVec2(880, 660);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        screen->selectSettingsTab(c.tab);
        overlayFrame();
        overlayFrame();
        ImGuiWindow* settings = window("##settings");
        const std::optional<ImVec2> save = find(settings, "##setsave");
        ASSERT_TRUE(save);
        const float footerTop = save->y - 6; // find steps 6 down from the window's top
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(settings->Pos.x + settings->Size.x / 2, settings->Pos.y + settings->Size.y / 2);
        for (int i = 0; i < 20; ++i) {
            io.MouseWheel = -5;
            overlayFrame();
        }
        io.MouseWheel = 0;
        // The row is looked for in the window and in each of its parts.
        std::vector<ImGuiWindow*> parts;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).rfind("##settings", 0) == 0) parts.push_back(w);
        std::optional<ImVec2> row;
        for (ImGuiWindow* w : parts)
            if (!row) row = find(w, c.id);
        ASSERT_TRUE(row);
        EXPECT_LT(row->y, footerTop);
        if (!c.field) continue;
        const bool before = app->config.*c.field;
        clickAt(*row);
        EXPECT_NE(app->config.*c.field, before);
        EXPECT_TRUE(screen->settingsOpen);
    }
}

TEST_F(SettingsClicksTest, GraphicsPresetReadsNormalisedAndTheFloorSliderClamps) {
    app->config.graphics = "HIGH";
    overlayFrame();
    overlayFrame();
    ImGuiWindow* settings = window("##settings/##settabbody");
    const std::optional<ImVec2> high = find(settings, "##gfxhi");
    ASSERT_TRUE(high);
    overlayFrame();
    // The chosen preset wears the gold edge of the selected look.
    const ImU32 goldEdge = 0xFF1A5E7A;
    size_t gold = 0;
    for (const ImDrawVert& v : settings->DrawList->VtxBuffer)
        gold += v.col == goldEdge && std::abs(v.pos.y - high->y) < 12 && std::abs(v.pos.x - high->x) < 250;
    EXPECT_GT(gold, 0u);
    ASSERT_TRUE(click("##gfxleg", "##settings/##settabbody"));
    EXPECT_EQ(app->config.graphics, "legend");

    const std::optional<ImVec2> slider = find(settings, "##floorb");
    ASSERT_TRUE(slider);
    struct Case {
        float dragTo;
        float brightness;
    } cases[] = {{-4000, 0.5f}, {4000, 1.5f}};
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragTo);
        io.MousePos = *slider;
        io.MouseDown[0] = true;
        overlayFrame();
        io.MousePos = ImVec2(slider->x + c.dragTo, slider->y);
        overlayFrame();
        overlayFrame();
        io.MouseDown[0] = false;
        overlayFrame();
        EXPECT_FLOAT_EQ(screen->overlayFloorBrightness, c.brightness);
        EXPECT_FLOAT_EQ(app->config.floor_brightness, c.brightness);
    }
}

TEST_F(SettingsClicksTest, TheRayTracingBoxIsTickedOnlyWhereTheDeviceHasRayQueries) {
    for (const bool selectable : {true, false}) {
        SCOPED_TRACE(selectable);
        screen->raytracingSelectable = [&](bool vulkan) { return vulkan && selectable; };
        app->config.vulkan = true;
        app->config.raytracing = false;
        screen->selectSettingsTab(0);
        click(std::string(tr("arena.raytracing")) + "##rt", "##settings/##settabbody");
        EXPECT_EQ(app->config.raytracing, selectable) << "a disabled box keeps its value";
    }
}

TEST_F(SettingsClicksTest, SlotTilesShowThePictureOfWhatLiesInTheSlot) {
    const fakes::FakeTextures textures;
    const std::vector<unsigned char> rgba(8 * 8 * 4, 255);
    const struct {
        const char* image;
        bool item;
        int slot;
        float side;
    } cases[] = {{"assets/images/weapons/gladius.png", false, 3, 22}, {"assets/images/items/heiltrank.png", true, 2, 16}};
    for (const auto& c : cases) {
        setTexture(assetPath(c.image), rgba.data(), 8, 8);
        if (c.item) {
            BeltItem b;
            b.slot = c.slot;
            b.image = c.image;
            screen->belt.push_back(b);
        } else {
            ArenaWeapon w;
            w.slot = c.slot;
            w.image = c.image;
            screen->weapons.push_back(w);
        }
    }
    screen->selectSettingsTab(2);
    overlayFrame();
    overlayFrame();
    ImGuiWindow* child = window("##settings/##padbinds");
    ASSERT_NE(child, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const CachedTexture* tex = getTexture(assetPath(c.image), false);
        ASSERT_NE(tex, nullptr);
        float x0 = 1e9f, x1 = -1e9f;
        const ImDrawList* dl = child->DrawList;
        for (const ImDrawCmd& cmd : dl->CmdBuffer)
            if (cmd.TextureId == imTextureId(*tex))
                for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                    const ImDrawVert& v = dl->VtxBuffer[int(dl->IdxBuffer[int(i)] + cmd.VtxOffset)];
                    x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
                }
        EXPECT_NEAR(x1 - x0, c.side * uiScale(), 0.5f);
    }
}

// A stored microphone that is no longer there (here: no microphone at all) falls back to the
// system default as soon as the keyboard tab shows it, and Save stores the default.
TEST_F(SettingsClicksTest, AVoiceDeviceThatHasGoneIsSavedAsTheDefault) {
    testsupport::FakeAudio sound;
    sound.outputNames = {"Lautsprecher"};
    audio::setBackend(sound.backend());
    app->config.clan_voice_mic = 2;
    app->config.clan_voice_out = 0;
    screen->selectSettingsTab(3);
    now += 5; // past the tab's once-a-second device listing
    overlayFrame();
    EXPECT_EQ(app->config.clan_voice_mic, -1);
    EXPECT_EQ(app->config.clan_voice_out, 0);
    screen->closeSettings(true);
    audio::setBackend({});
    const Json saved = Json::parse(testsupport::readText(dir / "launcher_settings.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.value("clan_voice_mic", 0), -1);
    EXPECT_EQ(saved.value("clan_voice_out", -1), 0);
}

// Headings and titles are drawn in the bold face, hints and check rows in the regular face at 9,
// and the version stands 16 from the window's right edge.
TEST_F(SettingsClicksTest, TextsTakeTheirFacesAndSizes) {
    using arenatest::DrawnGlyph;
    using arenatest::drawnGlyphs;
    arenatest::buildCompactFaces();
    const float s = uiScale();
    auto expectAll = [](const std::vector<DrawnGlyph>& glyphs, bool bold, float size, const char* what) {
        ASSERT_FALSE(glyphs.empty()) << what;
        for (const DrawnGlyph& g : glyphs) {
            EXPECT_EQ(g.bold, bold) << what;
            EXPECT_NEAR(g.sizePx, size, 0.05f) << what;
        }
    };
    screen->selectSettingsTab(0);
    overlayFrame();
    overlayFrame();
    ImGuiWindow* settingsWindow = window("##settings");
    ImGuiWindow* body = window("##settings/##settabbody");
    ASSERT_TRUE(settingsWindow && body);
    expectAll(drawnGlyphs(body->DrawList, rgbToCol32(0xEEBB99)), true, 10 * s, "headings");
    expectAll(drawnGlyphs(body->DrawList, rgbToCol32(0xDCC89B)), false, 9 * s, "check rows and slider labels");
    const std::vector<DrawnGlyph> version = drawnGlyphs(settingsWindow->DrawList, rgbToCol32(0xC4B8A8));
    expectAll(version, false, 10 * s, "version");
    float versionRight = 0;
    for (const DrawnGlyph& g : version) versionRight = std::max(versionRight, g.max.x);
    EXPECT_NEAR(versionRight, settingsWindow->Pos.x + settingsWindow->Size.x - 16 * s, 1.5f * s);

    screen->selectSettingsTab(2);
    overlayFrame();
    overlayFrame();
    ImGuiWindow* binds = window("##settings/##padbinds");
    ASSERT_NE(binds, nullptr);
    expectAll(drawnGlyphs(binds->DrawList, rgbToCol32(0xEEBB99)), true, 9 * s, "slot bar titles");
    std::vector<DrawnGlyph> hint;
    for (const DrawnGlyph& g : drawnGlyphs(window("##settings")->DrawList, rgbToCol32(0xC4B8A8)))
        if (g.min.y > settingsWindow->Pos.y + 40 * s) hint.push_back(g); // below the title bar's version
    expectAll(hint, false, 9 * s, "controller hint");

    screen->closeSettings(false);
    CalendarEvent running;
    running.name = "Goldrausch";
    running.active = true;
    CalendarEvent planned;
    planned.name = "Blutmond";
    ImGuiWindow* calendar = showCalendar({running, planned});
    ASSERT_NE(calendar, nullptr);
    expectAll(drawnGlyphs(calendar->DrawList, rgbToCol32(0xFFF3C0)), true, 12 * s, "month title");
    expectAll(drawnGlyphs(calendar->DrawList, rgbToCol32(0xF0E8D8)), true, 10 * s, "event names");
    expectAll(drawnGlyphs(calendar->DrawList, rgbToCol32(0x9FE89F)), true, 10 * s, "live badge");
    std::vector<DrawnGlyph> weekdays;
    for (const DrawnGlyph& g : drawnGlyphs(calendar->DrawList, rgbToCol32(0xD4A017)))
        if (g.sizePx < 9.5f * s) weekdays.push_back(g);
    expectAll(weekdays, true, 9 * s, "weekdays");
}

// An event card's texts stand where they are drawn, not cut at the card: a long name and a long
// description run on past the card's right edge up to the window's.
TEST_F(SettingsClicksTest, EventCardTextsAreNotCutAtTheirCard) {
    using arenatest::DrawnGlyph;
    using arenatest::drawnGlyphs;
    arenatest::buildCompactFaces();
    const float s = uiScale();
    screen->closeSettings(false);
    CalendarEvent running;
    running.name = "Das grosse Goldrausch-Turnier der Gladiatoren im Wuestensand vor den Toren von Capua";
    running.description = "Doppelte Beute an allen Kisten, dreifaches Silber fuer jeden Sieg und ein Jackpot fuer "
                           "jeden, der bis zum Ende in der Arena steht";
    running.active = true;
    ImGuiWindow* calendar = showCalendar({running});
    ASSERT_NE(calendar, nullptr);
    const float cardRight = calendar->Pos.x + calendar->Size.x - 12 * s;
    for (uint32_t rgb : {0xF0E8D8u, 0xC4B8A8u}) {
        const std::vector<DrawnGlyph> glyphs = drawnGlyphs(calendar->DrawList, rgbToCol32(rgb));
        // A glyph that starts past the edge: cut at the card it would not be drawn at all.
        EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [&](const DrawnGlyph& g) { return g.min.x > cardRight + 1; }))
            << std::hex << rgb;
    }
}

// The language flags, the controller's slot tiles and the voice device choosers with their rows
// are hit areas: the pointer over one turns into the hand.
TEST_F(SettingsClicksTest, FlagsSlotTilesAndDeviceChoosersShowTheHand) {
    testsupport::FakeAudio sound;
    sound.outputNames = {"Lautsprecher"};
    audio::setBackend(sound.backend());
    now += 5; // past the tab's once-a-second device listing
    const struct {
        int tab;
        const char* window;
        const char* id;
    } cases[] = {
        {0, "##settings", "##alangfr"},
        {2, "##settings/##padbinds", "##padwep4"},
        {2, "##settings/##padbinds", "##paditem7"},
        {3, "##settings/##settabbody", "##vout"},
        {3, "##settings/##settabbody", "##vout-1"}, // the open list's default row
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        screen->selectSettingsTab(c.tab);
        overlayFrame();
        overlayFrame();
        const std::optional<ImVec2> at = find(window(c.window), c.id);
        ASSERT_TRUE(at);
        io.MousePos = *at;
        overlayFrame();
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        if (std::string(c.id) == "##vout") clickAt(*at); // opens the list for the next case
    }
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    overlayFrame();
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
    audio::setBackend({});
}

// The window keeps a margin of 20 UI units to the display on each axis, at any UI scale.
TEST_F(SettingsClicksTest, TheWindowKeepsItsMarginInUiUnits) {
    arenatest::buildCompactFaces(2.0f);
    ASSERT_FLOAT_EQ(uiScale(), 2.0f);
    ImGui::GetIO().DisplaySize = ImVec2(900, 1000);
    overlayFrame();
    overlayFrame();
    ImGuiWindow* settings = window("##settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_FLOAT_EQ(settings->Size.x, 900 - 40);
    EXPECT_FLOAT_EQ(settings->Size.y, 1000 - 40);
    EXPECT_FLOAT_EQ(settings->Pos.x, 20);
}

// The graphics tab's two switches say what they do in every language: the frame counter the top
// bar shows, and the performance mode, which the renderer row names while it is on.
TEST_F(SettingsClicksTest, TheFrameCounterAndPerformanceModeSwitchesSayWhatTheyDo) {
    arenatest::buildCompactFaces(1.0f, true);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
    app->config.performance_mode = true;
    const struct {
        const char* language;
        const char* counter;
        const char* mode;
    } cases[] = {
        {"de", "FPS-Anzeige", "Leistungsmodus"},
        {"en", "FPS counter", "Performance mode"},
        {"es", "Contador de FPS", "Modo rendimiento"},
        {"tr", "FPS sayacı", "Performans modu"},
        {"fr", "Compteur d'IPS", "Mode performance"},
        {"ru", "Счётчик FPS", "Режим производительности"},
    };
    screen->selectSettingsTab(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        app->config.language = c.language;
        overlayFrame();
        overlayFrame();
        ImGuiWindow* body = window("##settings/##settabbody");
        ASSERT_NE(body, nullptr);
        std::vector<std::string> read;
        for (const testsupport::DrawnLine& l : testsupport::drawnLines(body->DrawList, rgbToCol32(0xDCC89B))) read.push_back(l.text);
        EXPECT_THAT(read, testing::Contains(c.counter));
        EXPECT_THAT(read, testing::Contains(c.mode));
        EXPECT_THAT(read, testing::Contains(testing::HasSubstr(std::string("(") + c.mode + ")"))) << "the renderer row";
    }
}

// An action the file left unbound takes its default button back when no other action holds it,
// even while a weapon slot keeps that button: the controller tab shows RB on the "next" row's
// glyph and on the first weapon tile.
TEST_F(SettingsClicksTest, AnUnboundActionTakesBackItsDefaultBesideAWeaponSlot) {
    arenatest::buildCompactFaces(1.0f, true);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 2000);
    testsupport::writeText(dir / "gamepad.json", R"({"next": -1, "weapon": [5]})");
    gamepad::resetBindings();
    gamepad::loadBindings((dir / "gamepad.json").string());
    ASSERT_EQ(gamepad::actionButton(gamepad::kNext), 5);
    ASSERT_EQ(gamepad::weaponSlotButton(1), 5);

    screen->selectSettingsTab(2);
    overlayFrame();
    overlayFrame();
    ImGuiWindow* child = window("##settings/##padbinds");
    ASSERT_NE(child, nullptr);
    int pills = 0;
    for (const testsupport::DrawnLine& l : testsupport::drawnLines(child->DrawList, 0xFFFAF5F5))
        for (size_t at = l.text.find("RB"); at != std::string::npos; at = l.text.find("RB", at + 2)) ++pills;
    EXPECT_EQ(pills, 2) << "the next row and weapon slot 1";
}
