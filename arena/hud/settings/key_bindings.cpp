/*
 * Maps slot numbers to Config fields, turns key codes into captions and stores the next newly
 * pressed key in a waiting slot. A capture spans several passes: the caller keeps the Capture and
 * the latch between them, the first pass only records keys already down, and a later one stores a
 * key, cancels or keeps waiting.
 */
#include "arena/hud/settings/key_bindings.h"

#include "ui/localization.h"

namespace keys {

int32_t* slotField(Config& c, int slot) {
    switch (slot) {
    case 1: return &c.key_minimap;
    case 2: return &c.key_arena_list;
    case 3: return &c.key_clan_voice;
    case 4: return &c.key_record;
    case 5: return &c.key_forward;
    case 6: return &c.key_back;
    case 7: return &c.key_left;
    case 8: return &c.key_right;
    case 9: return &c.key_attack;
    case 10: return &c.key_skill;
    case 11: return &c.key_bar;
    case 12: return &c.key_chat;
    case 13: return &c.key_vendor;
    default: break;
    }
    // Slot 14 is key_num[0] and slot 24 is key_num[10], so the array needs kSlotCount - 13
    // entries.
    if (slot >= 14 && slot <= kSlotCount) return &c.key_num[static_cast<size_t>(slot - 14)];
    return nullptr;
}

std::string keyName(int code) {
    if (code <= 0) return "—";
    if (code == 32) return tr("arena.keySpace");
    if (code == 340 || code == 344) return "Shift";
    if (code == 341 || code == 345) return tr("arena.keyCtrl");
    if (code == 342 || code == 346) return "Alt";
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return std::string(1, static_cast<char>(code));
    if (code == 257 || code == 335) return "Enter";
    if (code == 258) return "Tab";
    // "arena.keyBack" is the walking-backwards binding's label; the key itself has its own text.
    if (code == 259) return tr("arena.keyBackspace");
    // Code 290 gives "F1" and 314 gives "F25"; below, 320 gives "Num 0".
    if (code >= 290 && code <= 314) return "F" + std::to_string(code - 289);
    if (code >= 320 && code <= 329) return "Num " + std::to_string(code - 320);
    return std::to_string(code);
}

bool capturePass(Capture& capture, std::array<bool, 512>& latch, const std::function<bool(int)>& held, Config& config) {
    if (capture.slot == 0 || !held) return false;
    if (capture.armed) {
        capture.armed = false;
        for (int k = kFirstKey; k <= kLastArmKey; ++k)
            if (held(k)) latch[static_cast<size_t>(k)] = true;
        return false;
    }
    if (held(kEscape)) {
        capture.slot = 0;
        return false;
    }
    int found = 0;
    for (int k = kFirstKey; k <= kLastScanKey; ++k) {
        // Releasing a key clears its latch, so a key held since the start counts once it is let go
        // and pressed again. With several new keys down, the lowest code wins.
        if (!held(k)) {
            latch[static_cast<size_t>(k)] = false;
            continue;
        }
        if (k != kEscape && !latch[static_cast<size_t>(k)]) {
            found = k;
            break;
        }
    }
    if (found == 0) return false;
    latch[static_cast<size_t>(found)] = true;
    int32_t* target = slotField(config, capture.slot);
    if (!target) {
        capture.slot = 0;
        return false;
    }
    // A key belongs to one slot at a time: if 71 is stored for slot 1 while slot 3 holds 71, slot
    // 3 becomes 0, which is unbound.
    for (int s = 1; s <= kSlotCount; ++s) {
        int32_t* other = slotField(config, s);
        if (other != target && *other == found) *other = 0;
    }
    *target = found;
    capture.slot = 0;
    return true;
}

} // namespace keys
