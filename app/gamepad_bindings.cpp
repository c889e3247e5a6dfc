#include "app/gamepad_bindings.h"

#include <array>
#include <filesystem>

#include "app/json_read.h"
#include "app/log.h"
#include "app/settings_file.h"
#include "platform/files.h"

namespace gamepad {
namespace {

struct ActionDef {
    const char* key;
    int button;
};

constexpr std::array<ActionDef, kActionCount> kActions = {{
    {"confirm", 0},
    {"cancel", 1},
    {"attack", kRightTrigger},
    {"skill", 3},
    {"chat", 2},
    {"settings", 7},
    {"vendor", 6},
    {"arenas", 10},
    {"bar", 9},
    {"next", 5},
    {"prev", 14},
    {"itemhold", 4},
    {"voice", 11},
    {"record", 13},
}};

struct Tables {
    std::array<int, kActionCount> actions{};
    std::array<int, kWeaponSlots> weapons{};
    std::array<int, kItemSlots> items{};
};

Tables defaultTables() {
    Tables t;
    for (int i = 0; i < kActionCount; ++i) t.actions[i] = kActions[i].button;
    t.weapons.fill(-1);
    t.items.fill(-1);
    return t;
}

enum CaptureMode { kNone = 0, kAction = 1, kWeapon = 2, kItem = 3 };

Tables g_tables = defaultTables();
Tables g_snapshot;
bool g_haveSnapshot = false;
int g_mode = kNone;
int g_target = -1;
std::string g_path;
// The file on disk did not parse: it is kept as "<name>.bad" before the first save replaces it.
bool g_fileBroken = false;
// A passing fault kept the file from being read: the player's bindings are still in it, and the
// defaults shown instead are never saved over them.
bool g_fileUnread = false;

void endCapture() {
    g_mode = kNone;
    g_target = -1;
}

// A JSON number as a button value (truncated like an int conversion); false for anything else.
bool numberValue(const Json& v, int& out) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (d < -1e6) d = -1e6; // out of range either way; keeps the cast defined
    if (d > 1e6) d = 1e6;
    out = static_cast<int>(d);
    return true;
}

bool isActionCode(int v) { return (v >= 0 && v < kButtonCount) || v == kRightTrigger || v == kLeftTrigger; }

void readButtonArray(const Json& doc, const char* key, int* table, int count) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) return;
    int n = std::min(count, static_cast<int>(it->size()));
    for (int i = 0; i < n; ++i) {
        int v = 0;
        if (!numberValue((*it)[static_cast<size_t>(i)], v)) continue;
        table[i] = isActionCode(v) ? v : -1;
    }
}

bool actionUses(int button) {
    for (int b : g_tables.actions)
        if (b == button) return true;
    return false;
}

void tidyLoadedTables(bool hadItemHold) {
    auto& a = g_tables.actions;
    // Files from before "itemhold" existed often had "prev" on LB, which now belongs to itemhold.
    if (!hadItemHold && a[kPrev] == a[kItemHold]) a[kPrev] = 14;

    for (int i = 0; i < kActionCount - 1; ++i) {
        if (a[i] < 0) continue;
        for (int j = i + 1; j < kActionCount; ++j)
            if (a[j] == a[i]) a[j] = -1;
    }

    auto& w = g_tables.weapons;
    for (int s = 0; s < kWeaponSlots; ++s) {
        if (w[s] >= 0 && actionUses(w[s])) w[s] = -1;
        for (int e = 0; e < s && w[s] >= 0; ++e)
            if (w[e] >= 0 && w[e] == w[s]) w[s] = -1;
    }

    // Item slots may share a button with an action or a weapon slot (held together with itemhold).
    auto& it = g_tables.items;
    for (int s = 1; s < kItemSlots; ++s)
        for (int e = 0; e < s && it[s] >= 0; ++e)
            if (it[e] >= 0 && it[e] == it[s]) it[s] = -1;

    // An unbound action takes back its default unless another action holds it; weapon and item
    // slots do not count here.
    for (int i = 0; i < kActionCount; ++i)
        if (a[i] < 0 && !actionUses(kActions[i].button)) a[i] = kActions[i].button;
}

} // namespace

const char* actionKey(int action) {
    return action >= 0 && action < kActionCount ? kActions[action].key : nullptr;
}

int defaultActionButton(int action) {
    return action >= 0 && action < kActionCount ? kActions[action].button : -1;
}

void initSlotTables() {
    g_tables.weapons.fill(-1);
    g_tables.items.fill(-1);
}

void loadBindings(const std::string& path) {
    g_path = path;
    g_fileBroken = false;
    std::string text;
    SettingsFileState state = SettingsFileState::Read;
    // The defaults simply stay: a missing or broken file is no news worth a line.
    if (!readSettingsText(std::filesystem::path(path), text, "Tastenbelegung", &state, kSettingsFileMaxBytes,
                          FailureLog::Quiet)) {
        // A file too large or unreadable is kept aside like a broken one before the next save.
        g_fileBroken = state == SettingsFileState::Refused && keepRefusedSettings(path);
        g_fileUnread = state == SettingsFileState::Unread;
        return;
    }
    g_fileUnread = false;
    Json doc = jsonParse(text);
    if (doc.is_discarded() || !doc.is_object()) {
        g_fileBroken = true;
        return;
    }
    bool hadItemHold = doc.contains("itemhold");
    for (int i = 0; i < kActionCount; ++i) {
        auto it = doc.find(kActions[i].key);
        int v = 0;
        if (it == doc.end() || !numberValue(*it, v)) continue;
        if (v < 0) g_tables.actions[i] = -1;
        else if (isActionCode(v)) g_tables.actions[i] = v;
    }
    readButtonArray(doc, "weapon", g_tables.weapons.data(), kWeaponSlots);
    readButtonArray(doc, "item", g_tables.items.data(), kItemSlots);
    tidyLoadedTables(hadItemHold);
}

void saveBindings() {
    if (g_path.empty()) return;
    // A file that could not be read stays as it is. Like any failed save, that passes without a
    // line; only a copy kept aside is said.
    if (g_fileUnread) return;
    Json doc = Json::object();
    for (int i = 0; i < kActionCount; ++i) doc[kActions[i].key] = g_tables.actions[i];
    doc["weapon"] = g_tables.weapons;
    doc["item"] = g_tables.items;
    std::filesystem::path path(g_path);
    if (g_fileBroken) {
        // Never replace what may be the player's only copy: without a kept copy nothing is written.
        std::filesystem::path kept;
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !keepSettingsCopy(path, kept, "gamepad.json")) return;
        if (!kept.empty()) logWarn("gamepad.json unlesbar, gesichert als " + kept.string());
        g_fileBroken = false;
    }
    platform::writeFileAtomic(path, doc.dump(2));
}

int actionButton(int action) {
    return action >= 0 && action < kActionCount ? g_tables.actions[action] : -1;
}

int weaponSlotButton(int slot) { return slot >= 1 && slot <= kWeaponSlots ? g_tables.weapons[slot - 1] : -1; }

int itemSlotButton(int slot) { return slot >= 1 && slot <= kItemSlots ? g_tables.items[slot - 1] : -1; }

void beginCaptureAction(int action) {
    // An index from outside the table would make the captured press write past it.
    if (action < 0 || action >= kActionCount) return;
    g_mode = kAction;
    g_target = action;
}

void beginCaptureWeaponSlot(int slot) {
    if (slot < 1 || slot > kWeaponSlots) return;
    g_mode = kWeapon;
    g_target = slot;
}

void beginCaptureItemSlot(int slot) {
    if (slot < 1 || slot > kItemSlots) return;
    g_mode = kItem;
    g_target = slot;
}

void cancelCapture() { endCapture(); }

bool isCapturing() { return g_mode != kNone; }
bool isCapturingAction(int action) { return g_mode == kAction && g_target == action; }
bool isCapturingWeaponSlot(int slot) { return g_mode == kWeapon && g_target == slot; }
bool isCapturingItemSlot(int slot) { return g_mode == kItem && g_target == slot; }

void captureStep(bool escapeHeld, bool padConnected, int button) {
    if (escapeHeld) {
        endCapture();
        return;
    }
    if (!padConnected || g_mode == kNone || button < 0) return;
    auto& a = g_tables.actions;
    auto& w = g_tables.weapons;
    auto& it = g_tables.items;
    if (g_mode == kAction) {
        if (a[g_target] != button) {
            for (int& b : a)
                if (b == button) b = -1;
            for (int& b : w)
                if (b == button) b = -1;
            a[g_target] = button;
        }
    } else if (g_mode == kWeapon) {
        int& slot = w[g_target - 1];
        if (slot == button) {
            slot = -1;
        } else {
            for (int& b : a)
                if (b == button) b = -1;
            for (int& b : w)
                if (b == button) b = -1;
            slot = button;
        }
    } else if (g_mode == kItem) {
        int& slot = it[g_target - 1];
        if (slot == button) {
            slot = -1;
        } else {
            for (int& b : it)
                if (b == button) b = -1;
            slot = button;
        }
    }
    endCapture();
}

void snapshotBindings() {
    g_snapshot = g_tables;
    g_haveSnapshot = true;
}

void commitBindings() {
    saveBindings();
    snapshotBindings();
}

void revertBindings() {
    if (!g_haveSnapshot) return;
    g_tables = g_snapshot;
    endCapture();
}

void resetBindings() {
    g_tables = defaultTables();
    g_snapshot = Tables{};
    g_haveSnapshot = false;
    endCapture();
    g_path.clear();
    g_fileBroken = false;
    g_fileUnread = false;
}

} // namespace gamepad
