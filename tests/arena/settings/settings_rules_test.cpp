/*
 * Checks the rules behind the settings window as plain function calls: key captions and key
 * capture, undoing edits to a Config, voice devices and volume, the clan voice lines and the
 * calendar arithmetic. The tests work on local values, and a capture lives across passes in the
 * Capture, the latch array and the Config that the test hands in again each time. Captions and
 * voice texts depend on the language set for the whole process, so the tests that read them choose
 * English first.
 */
#include "arena/hud/settings/calendar_dates.h"
#include "arena/hud/settings/clan_voice_lines.h"
#include "arena/hud/settings/key_bindings.h"
#include "arena/hud/settings/settings_revert.h"
#include "arena/hud/settings/voice_devices.h"
#include "ui/localization.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A keyboard made of a set of key codes. The function from held() keeps a pointer to this object,
// so the Keyboard must outlive it, and a new value of down counts from the next question on.
struct Keyboard {
    std::set<int> down;
    std::function<bool(int)> held() {
        return [this](int k) { return down.count(k) > 0; };
    }
};

} // namespace

TEST(KeyBindings, CaptionsFollowTheTable) {
    setLanguage("en");
    // Codes of 0 and below show a dash, since 0 is what a cleared binding holds. Left and right
    // keys share one caption, as 340 and 344 do. The F keys are the code minus 289, so 300 gives
    // F11 and 314 gives F25. A code without a name, such as 45, shows its number.
    const std::pair<int, std::string> cases[] = {{0, "—"}, {-3, "—"}, {32, "Space"}, {340, "Shift"}, {344, "Shift"}, {341, "Ctrl"},
                                                 {345, "Ctrl"}, {342, "Alt"}, {48, "0"}, {80, "P"}, {257, "Enter"}, {335, "Enter"},
                                                 {258, "Tab"}, {259, tr("arena.keyBackspace")}, {290, "F1"}, {314, "F25"},
                                                 {320, "Num 0"}, {329, "Num 9"}, {45, "45"}, {300, "F11"}};
    for (const auto& [code, caption] : cases) EXPECT_EQ(keys::keyName(code), caption) << code;
    // The two text keys look alike but name different things. This fails if the captions of both
    // become the same word in English, because then the row for 259 above could no longer tell
    // them apart.
    EXPECT_NE(keys::keyName(259), tr("arena.keyBack"));
}

TEST(KeyBindings, EverySlotHasItsOwnField) {
    Config c;
    // The set holds addresses, so two slots that share a field leave it smaller than kSlotCount.
    std::set<int32_t*> fields;
    for (int slot = 1; slot <= keys::kSlotCount; ++slot) {
        int32_t* f = keys::slotField(c, slot);
        // Stopping here matters: a null pointer would enter the set as one more distinct address
        // and could hide a missing field.
        ASSERT_NE(f, nullptr) << slot;
        fields.insert(f);
    }
    EXPECT_EQ(fields.size(), size_t(keys::kSlotCount));
    // Slots count from 1. Slot 0 means that no slot is chosen and 25 lies past the end, so both
    // give null and callers must check before they write.
    EXPECT_EQ(keys::slotField(c, 0), nullptr);
    EXPECT_EQ(keys::slotField(c, 25), nullptr);
    EXPECT_EQ(keys::slotField(c, 24), &c.key_num[10]);
}

TEST(KeyBindings, CaptureIgnoresKeysHeldWhenArmed) {
    Config c;
    Keyboard kb;
    // Indexed by key code and passed to every pass of the same capture. A code can fit in here and
    // still not be bindable, as 400 shows in the next test.
    std::array<bool, 512> latch{};
    // The slot to bind, and a flag that the capture has just been armed. The pass that follows
    // binds nothing, even with a key down.
    keys::Capture cap{1, true};
    kb.down = {340}; // Shift held while clicking
    keys::capturePass(cap, latch, kb.held(), c);
    EXPECT_EQ(cap.slot, 1);
    keys::capturePass(cap, latch, kb.held(), c);
    EXPECT_EQ(cap.slot, 1) << "Shift still held does not count";
    // P joins the Shift that has been down since arming. Only P is a new press, so it is bound,
    // the pass returns true and the slot goes back to 0, which ends the capture.
    kb.down = {340, 'P'};
    EXPECT_TRUE(keys::capturePass(cap, latch, kb.held(), c));
    EXPECT_EQ(c.key_minimap, 'P');
    EXPECT_EQ(cap.slot, 0);
    EXPECT_TRUE(latch['P']) << "the press must not also trigger the new action";
}

// Each case runs a capture from arming to the first press. With Z (90) and B (66) down together
// the lower code, B, is bound. A key in use elsewhere is taken from its old owner, whose field
// drops to 0. Slot 30 has no field, so the press ends the capture without a binding, while code
// 400 leaves the capture waiting for another key.
TEST(KeyBindings, CaptureRules) {
    struct Case {
        const char* what;
        int slot;
        std::set<int> keys;
        // Gets the config and the capture after the press, so a case can look at the binding, at
        // the slot, or at both.
        std::function<void(const Config&, const keys::Capture&)> check;
    } cases[] = {
        {"escape cancels", 1, {256}, [](const Config& c, const keys::Capture& k) { EXPECT_EQ(k.slot, 0); EXPECT_EQ(c.key_minimap, 80); }},
        {"lower code wins", 1, {'Z', 'B'}, [](const Config& c, const keys::Capture&) { EXPECT_EQ(c.key_minimap, 'B'); }},
        {"duplicate cleared", 2, {'V'}, [](const Config& c, const keys::Capture&) { EXPECT_EQ(c.key_arena_list, 'V'); EXPECT_EQ(c.key_clan_voice, 0); }},
        {"fixed key cleared", 1, {'W'}, [](const Config& c, const keys::Capture&) { EXPECT_EQ(c.key_forward, 0); }},
        {"above the table ignored", 1, {400}, [](const Config& c, const keys::Capture& k) { EXPECT_EQ(k.slot, 1); EXPECT_EQ(c.key_minimap, 80); }},
        {"slot without field", 30, {'Q'}, [](const Config&, const keys::Capture& k) { EXPECT_EQ(k.slot, 0); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The cases lean on the defaults: the minimap starts on 80, and clearing V and W proves
        // something only while those keys belong to clan voice and forward. A config shared
        // between cases would carry earlier bindings over.
        Config c;
        Keyboard kb;
        std::array<bool, 512> latch{};
        keys::Capture cap{t.slot, true};
        // This pass uses up the armed state. Without it the keys set next would count as held
        // since arming and would be ignored.
        keys::capturePass(cap, latch, kb.held(), c); // armed with nothing held
        kb.down = t.keys;
        keys::capturePass(cap, latch, kb.held(), c);
        t.check(c, cap);
    }
}

TEST(SettingsRevert, CancelRestoresEveryEditableField) {
    struct Field {
        const char* name;
        std::function<void(Config&)> change;
    };
    // Each change must set a value that differs from the default, because the snapshot is a
    // default Config. That is why low_health_desat is switched off while the other flags are
    // switched on. The list is written by hand, so a new editable field needs its own row here.
    std::vector<Field> fields = {
        {"graphics", [](Config& c) { c.graphics = "low"; }},          {"dlss", [](Config& c) { c.dlss = "dlaa"; }},
        {"raytracing", [](Config& c) { c.raytracing = true; }},       {"show_fps", [](Config& c) { c.show_fps = true; }},
        {"performance_mode", [](Config& c) { c.performance_mode = true; }}, {"hud_ping", [](Config& c) { c.hud_ping = true; }},
        {"hud_frametime", [](Config& c) { c.hud_frametime = true; }}, {"hud_cpu", [](Config& c) { c.hud_cpu = true; }},
        {"hud_ram", [](Config& c) { c.hud_ram = true; }},             {"hud_gpu", [](Config& c) { c.hud_gpu = true; }},
        {"hud_gpu_temp", [](Config& c) { c.hud_gpu_temp = true; }},   {"hud_vram", [](Config& c) { c.hud_vram = true; }},
        {"ultra_wide", [](Config& c) { c.ultra_wide = true; }},       {"dust_permanent", [](Config& c) { c.dust_permanent = true; }},
        {"object_visibility", [](Config& c) { c.object_visibility = 40; }}, {"hide_weather", [](Config& c) { c.hide_weather = true; }},
        {"hide_upper_wall", [](Config& c) { c.hide_upper_wall = true; }}, {"hide_outgoing_damage", [](Config& c) { c.hide_outgoing_damage = true; }},
        {"hide_incoming_damage", [](Config& c) { c.hide_incoming_damage = true; }}, {"hide_blood", [](Config& c) { c.hide_blood = true; }},
        {"low_health_desat", [](Config& c) { c.low_health_desat = false; }}, {"hp_bar_pct", [](Config& c) { c.hp_bar_pct = 250; }},
        {"durability_bar", [](Config& c) { c.durability_bar = true; }}, {"hide_titles", [](Config& c) { c.hide_titles = true; }},
        {"hide_logo", [](Config& c) { c.hide_logo = true; }},         {"chat_font_px", [](Config& c) { c.chat_font_px = 16; }},
        {"chat_window_pct", [](Config& c) { c.chat_window_pct = 150; }}, {"minimap_pct", [](Config& c) { c.minimap_pct = 200; }},
        {"language", [](Config& c) { c.language = "fr"; }},          {"clan_voice", [](Config& c) { c.clan_voice = true; }},
        {"clan_voice_volume", [](Config& c) { c.clan_voice_volume = 0.1f; }}, {"clan_voice_mic", [](Config& c) { c.clan_voice_mic = 3; }},
        {"clan_voice_out", [](Config& c) { c.clan_voice_out = 2; }},  {"sp_rewards_disabled", [](Config& c) { c.sp_rewards_disabled = true; }},
        {"floor_brightness", [](Config& c) { c.floor_brightness = 0.5f; }},
    };
    // The key fields follow by slot number. The lambda copies slot because it runs after this loop
    // has ended, and 299 must not be the default of any slot.
    for (int slot = 1; slot <= keys::kSlotCount; ++slot)
        fields.push_back({"key slot", [slot](Config& c) { *keys::slotField(c, slot) = 299; }});
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // A new pair for each field, so a field that is not restored fails under its own name.
        const Config snapshot;
        Config live = snapshot;
        f.change(live);
        // Also proves that the comparison of two Configs looks at this field. If it did not, the
        // last check would pass without any restore having happened.
        ASSERT_FALSE(live == snapshot);
        settings::restoreEditableFields(live, snapshot);
        EXPECT_TRUE(live == snapshot);
    }
}

TEST(SettingsRevert, SpRewardsPostOnlyForAChangedChoice) {
    Config snapshot, live;
    // An empty result means there is nothing to post. The live value is compared with the snapshot
    // and clicks are not counted, so switching there and back ends as no change.
    EXPECT_FALSE(settings::spRewardsChange(live, snapshot));
    live.sp_rewards_disabled = true;
    // Has to stop the test on failure, because the next line reads the value inside the result.
    // That value is the new choice, here true for disabled.
    ASSERT_TRUE(settings::spRewardsChange(live, snapshot));
    EXPECT_TRUE(*settings::spRewardsChange(live, snapshot));
    live.sp_rewards_disabled = false; // toggled twice
    EXPECT_FALSE(settings::spRewardsChange(live, snapshot));
}

TEST(VoiceDevices, VanishedDeviceFallsBackToTheDefault) {
    // Index and name of each device. The index -1 stands for the default device. A stored index
    // stays only while a listed device carries it: 1 is kept, 4 becomes -1.
    const std::vector<audio::Device> listed{{0, "Headset"}, {1, "Speakers"}};
    EXPECT_EQ(settings::deviceIndexAfterListing(1, listed), 1);
    EXPECT_EQ(settings::deviceIndexAfterListing(4, listed), -1);
    EXPECT_EQ(settings::deviceIndexAfterListing(-1, listed), -1);
    EXPECT_EQ(settings::deviceIndexAfterListing(0, {}), -1) << "no device at all: the default";
    EXPECT_EQ(settings::deviceName(1, listed), "Speakers");
    // An index that is not listed gives an empty name rather than the name of some other device.
    EXPECT_EQ(settings::deviceName(7, listed), "");
}

TEST(VoiceDevices, VolumeAndOneOpenList) {
    // Volumes are fractions from 0 to 1 on one side and whole percent on the other. Values outside
    // are clamped, so 1.7 gives 100 and -1 gives 0.
    EXPECT_EQ(settings::volumePercent(0.25f), 25);
    EXPECT_EQ(settings::volumePercent(1.7f), 100);
    EXPECT_EQ(settings::volumePercent(-1), 0);
    EXPECT_FLOAT_EQ(settings::volumeFromPercent(80), 0.8f);
    // One number says which list is open: 0 none, 1 the microphones, 2 the outputs. Two lists can
    // therefore not be open at once, and asking for the open one closes it.
    int open = 0;
    open = settings::toggleDeviceList(open, 1);
    EXPECT_EQ(open, 1);
    open = settings::toggleDeviceList(open, 2);
    EXPECT_EQ(open, 2) << "opening the output list closes the microphone list";
    open = settings::toggleDeviceList(open, 2);
    EXPECT_EQ(open, 0);
}

TEST(ClanVoiceLines, RowsAndNotices) {
    setLanguage("en");
    // One row is kept even without a clan or without members, and twelve members are cut to eight
    // rows.
    EXPECT_EQ(settings::voicePanelRows(false, 5), 1);
    EXPECT_EQ(settings::voicePanelRows(true, 0), 1);
    EXPECT_EQ(settings::voicePanelRows(true, 12), 8);
    auto noClan = settings::clanVoiceLines(false, false, false, 86, 7, {});
    ASSERT_EQ(noClan.size(), 1u);
    EXPECT_EQ(noClan[0].text, tr("arena.voiceNoClan"));
    // This notice replaces the whole list: a member is passed in and the third flag is on, yet a
    // single warning line comes back.
    auto noMic = settings::clanVoiceLines(true, true, true, 86, 7, {{7, "me", false}});
    ASSERT_EQ(noMic.size(), 1u);
    EXPECT_TRUE(noMic[0].warning);
    std::vector<settings::VoiceMemberView> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({100 + i, "m" + std::to_string(i), i == 2});
    auto many = settings::clanVoiceLines(true, false, false, 0, 7, twelve);
    ASSERT_EQ(many.size(), 9u);
    EXPECT_EQ(many[0].text, "—" + std::string(tr("arena.voiceHold")));
    EXPECT_EQ(many[8].text, "m7");
    EXPECT_TRUE(many[3].talking);
    // With an empty member list the line below the hint is the player's own, marked as talking.
    auto alone = settings::clanVoiceLines(true, false, true, 86, 7, {});
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[1].text, std::string(tr("arena.voiceYou")) + "  " + tr("arena.voiceTalk"));
}

TEST(CalendarDates, MonthsAndCoverage) {
    // The offset counts from Monday as 0. February 2024 began on a Thursday, which gives 3.
    EXPECT_EQ(calendar::firstWeekdayOffset(2024, 2), 3);
    EXPECT_EQ(calendar::daysInMonth(2024, 2), 29);
    // A century year is a leap year only if 400 divides it: 2100 has 28 days in February, 2000 has
    // 29. A month outside the year, such as 13, gives 30 instead of failing.
    EXPECT_EQ(calendar::daysInMonth(2100, 2), 28);
    EXPECT_EQ(calendar::daysInMonth(2000, 2), 29);
    EXPECT_EQ(calendar::daysInMonth(2025, 13), 30);
    EXPECT_EQ(calendar::firstWeekdayOffset(2025, 1), 2); // a Wednesday
    EXPECT_EQ(calendar::firstWeekdayOffset(2024, 4), 0); // a Monday
    // A day counts by its beginning, and both ends are included. A range that starts at 18:00 on
    // the 10th misses the 10th and first covers the 11th, while one that ends at 23:00 on the 12th
    // still covers the 12th. An empty start gives no coverage even when the end is valid.
    const struct {
        const char *start, *end;
        int day;
        bool covered;
    } cases[] = {{"2025-03-10", "2025-03-12", 10, true},          {"2025-03-10", "2025-03-12", 12, true},
                 {"2025-03-10", "2025-03-12", 13, false},         {"2025-03-10", "2025-03-12 23:00:00", 12, true},
                 {"2025-03-10 18:00:00", "2025-03-12", 10, false}, {"2025-03-10 18:00:00", "2025-03-12", 11, true},
                 {"", "2025-03-12", 11, false}};
    for (const auto& c : cases)
        EXPECT_EQ(calendar::covers(c.start, c.end, calendar::dateText(2025, 3, c.day)), c.covered) << c.start << " " << c.end << " " << c.day;
    EXPECT_EQ(calendar::monthName("en", 2), "February");
    EXPECT_EQ(calendar::monthName("es", 3), "marzo");
    EXPECT_EQ(calendar::monthName("tr", 2), "Şubat");
    EXPECT_EQ(calendar::monthName("fr", 8), "août");
    EXPECT_EQ(calendar::monthName("ru", 1), "январь");
    // An unknown language falls back to the German names, and month 0 gives an empty text.
    EXPECT_EQ(calendar::monthName("xx", 3), "März");
    EXPECT_EQ(calendar::monthName("en", 0), "");
    // Weekdays are numbered from Monday as 0, in line with the month offset, so 6 is Sunday.
    EXPECT_EQ(calendar::weekdayName("de", 6), "So");
    int y = 2025, m = 1;
    // Year and month are changed in place. January minus one has to carry into December of the
    // year before, and the step forward has to undo exactly that.
    calendar::stepMonth(y, m, -1);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 12);
    calendar::stepMonth(y, m, 1);
    EXPECT_EQ(y, 2025);
    EXPECT_EQ(m, 1);
}
