/*
 * Draws one equipment row and turns clicks on it into posted actions or requests for dialogs.
 * Small functions derive what the row shows from the item and from the lookup tables in extra,
 * which are keyed by inventory id; drawItemRow combines their results with the page's pending
 * state to choose colours, texts and enabled buttons. Its buttons open no window themselves: they
 * fill fields of CampPage and raise a flag. A table entry may be missing, so lookups have a
 * fallback or disable the button that needs them.
 */
#include "pages/camp/camp_items.h"

#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_page.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

using namespace camp;

std::string itemDisplayName(const CampExtra& extra, const CampItem& item, bool weapon) {
    if (weapon) {
        auto it = extra.weapons.find(item.inventory_id);
        // An entry with an empty name counts like a missing one and falls through to item.name.
        if (it != extra.weapons.end() && !it->second.ui_name.empty()) return it->second.ui_name;
    } else {
        auto it = extra.armor_names.find(item.inventory_id);
        if (it != extra.armor_names.end() && !it->second.empty()) return it->second;
    }
    return item.name;
}

bool itemIsRanged(const CampExtra& extra, const CampItem& item, bool weapon) {
    if (!weapon) return false;
    auto it = extra.weapons.find(item.inventory_id);
    return it != extra.weapons.end() && it->second.ranged;
}

// Rounding puts the limit at half a point: 0.4 rounds to 0 and is broken, 0.5 rounds to 1 and is
// not.
bool itemIsBroken(const CampItem& item, bool ranged) { return !ranged && std::round(item.durability) <= 0; }

double itemShownDurability(const CampItem& item, bool ranged) {
    // A ranged weapon's durability is a shot count and cannot serve as a percentage. The clamp
    // keeps the green bar inside its track.
    return ranged ? 100.0 : std::clamp(item.durability, 0.0, 100.0);
}

int32_t itemShotCount(const CampItem& item) { return saturateToInt(item.durability); }

bool itemNeedsRepair(const CampExtra& extra, const CampItem& item, bool weapon) {
    auto cfg = extra.items.find(item.inventory_id);
    if (cfg == extra.items.end()) return false;
    // Weapons carry their wear in the item, armour in the configuration entry. Armour at 99.996
    // counts as whole, at 99.99 as worn.
    return weapon ? item.durability < 100 : cfg->second.dur < 99.995;
}

bool drawRowButton(const char* id, ImVec2 pos, const std::string& label, bool enabled) {
    // drawItemRow and equipmentRowHeight repeat this height formula to stack three buttons, so all
    // three places must change together.
    const ImVec2 size(50 * uiZoom(), lineHeight(7, true) + 4 * uiZoom());
    if (skinIndex() == 1) return darkSkinButton(id, pos, size, label, 7, enabled);
    return skinButton(id, pos, size, label, 7, enabled, true, 0xff08121a);
}

void CampPage::openItemInfo(const CampItem& item, const std::string& title) {
    video.stop();
    video.setSource({});
    infoHasVideo = false;
    infoTitle = title;
    auto cfg = extra.items.find(item.inventory_id);
    infoDescription = cfg == extra.items.end() ? std::string() : cfg->second.desc;
    infoImage = item.image_path;
    infoOpenRequest = true;
}

void CampPage::drawItemRow(const CampItem& item, bool weaponRow, ImVec2 origin, float w) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    const float x = origin.x, y = origin.y, h = equipmentRowHeight();
    const ImVec2 max(x + w, y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The buttons use the same ids in each row, so the row's own id must be on the stack around
    // them. PushID takes an int, hence the upper half is folded in: 0x100000005 becomes 5 ^ 1 = 4.
    ImGui::PushID(static_cast<int>(item.inventory_id ^ (item.inventory_id >> 32)));

    const bool ranged = itemIsRanged(extra, item, weaponRow);
    const bool broken = itemIsBroken(item, ranged);
    const double d = itemShownDurability(item, ranged);
    const std::string name = itemDisplayName(extra, item, weaponRow);
    const bool busy = actionPending();
    // For armour this is the end iterator, so it may be dereferenced only behind hasWeapon, or
    // behind ranged, which is true only when itemIsRanged found the entry.
    const auto weapon = weaponRow ? extra.weapons.find(item.inventory_id) : extra.weapons.end();
    const bool hasWeapon = weaponRow && weapon != extra.weapons.end();
    const bool hasConfig = extra.items.count(item.inventory_id) > 0;

    drawImage(dl, skinAsset("item-row.webp"), origin, max);
    fillGradientV(dl, origin, max, dark ? 0xd218100a : 0x94020408, dark ? 0xe6100a06 : 0xad010306);
    // Broken outranks equipped in the colour, while the line width below still shows the equipped
    // state.
    const ImU32 outline = broken ? 0xff2020aa
                          : item.is_equipped ? (dark ? 0xff907a6a : 0xff27a2c9)
                                             : (dark ? 0xff60483a : 0xff18243a);
    dl->AddRect(origin, max, outline, 0, 0, item.is_equipped ? 1.5f * z : 1.0f);

    // Equipping takes a double click, so a stray click never swaps the gladiator's gear.
    bool equipHovered = false;
    // The area stops 56 z before the right edge and the buttons begin at 53 z, so a double click
    // on a button does not equip the item. With w = 200 and z = 1 it ends at 144 and the buttons
    // start at 147.
    hitArea("##equip", origin, ImVec2(std::max(w - 56 * z, 1.0f), h), &equipHovered, !item.is_equipped && !busy);
    if (equipHovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !item.is_equipped && !actionPending()) {
        equipWeaponHint = weaponRow;
        postAction({{"action", "equip"}, {"inventory_id", std::to_string(item.inventory_id)}, {"client_snapshot", "1"}},
                   trText("Ausgerüstet."));
    }

    drawImage(dl, skinAsset("item-slot.webp"), ImVec2(x + 3 * z, y + 2 * z), ImVec2(x + 39 * z, y + 42 * z));
    if (!item.image_path.empty())
        drawImageContain(dl, assetPath(item.image_path), ImVec2(x + 5 * z, y + 4 * z), ImVec2(x + 37 * z, y + 40 * z),
                         0.5f);
    dl->AddRectFilled(ImVec2(x + 3 * z, y + 43 * z), ImVec2(x + 39 * z, y + 46 * z), 0xff080f1a);
    dl->AddRectFilled(ImVec2(x + 3 * z, y + 43 * z), ImVec2(x + 3 * z + float(d / 100.0) * 36 * z, y + 46 * z),
                      0xff50af4c);

    // Buttons: info, level-up, then ammunition (ranged) or repair.
    const float B = lineHeight(7, true) + 4 * z;
    const float bx = x + w - 53 * z;
    // Centres three buttons and two gaps of 2 z. equipmentRowHeight reserves at least 3 * B + 8 *
    // z, so 2 z or more stay free above and below.
    float by = y + (h - (3 * B + 4 * z)) / 2;
    if (drawRowButton("##info", ImVec2(bx, by), trText("Mehr Infos"), true)) openItemInfo(item, name);
    by += B + 2 * z;
    if (drawRowButton("##up", ImVec2(bx, by), trText("Aufleveln"), item.level < 250 && hasConfig && !busy)) {
        upgradeInventoryId = item.inventory_id;
        upgradeIsWeapon = weaponRow;
        upgradeTargetLevel = std::min(item.level + 1, 250);
        upgradeMessage.clear();
        upgradeOpenRequest = true;
    }
    by += B + 2 * z;
    if (ranged) {
        if (drawRowButton("##ammo", ImVec2(bx, by), trText("Munition"), !busy)) {
            ammoWeaponId = item.inventory_id;
            ammoPriceGold = weapon->second.ammo_gold > 0 ? weapon->second.ammo_gold : 25;
            ammoWeaponName = name;
            ammoQuantityText = "10";
            ammoDialogOpen = true;
        }
    } else if (drawRowButton("##rep", ImVec2(bx, by), trText("Reparieren"),
                             hasConfig && !busy && itemNeedsRepair(extra, item, weaponRow))) {
        repairInventoryId = item.inventory_id;
        repairIsWeapon = weaponRow;
        repairItemName = name;
        // Reads the wear from the same source as itemNeedsRepair. at() finds its entry because the
        // button is enabled only with hasConfig.
        repairDurability = weaponRow ? item.durability : extra.items.at(item.inventory_id).dur;
        repairPercent = 0;
        repairFinePercent = 50;
        repairState = 0;
        repairStatus = trText("Bitte Reparatur-Anteil wählen, dann OK.");
        repairOpenRequest = true;
    }

    // Text column.
    const float tx = x + 42 * z;
    dl->PushClipRect(ImVec2(tx, y), ImVec2(bx - 2 * z, max.y), true);
    float ty = y + 2 * z;
    pushUiFont(9, true);
    drawTextAt(dl, ImVec2(tx, ty), dark ? 0xfff6eee8 : item.is_gold_item ? 0xff00ccff : 0xffc8e4f0,
               trServerText(name));
    ty += ImGui::GetFontSize();
    popFont();
    pushUiFont(8, false);
    const ImU32 K = dark ? 0xffdcd0c8 : 0xffa0c4d4;
    const float lh = ImGui::GetFontSize();
    // Draws one line and moves ty down, so the order of calls is the order on screen. A weapon
    // reaches four lines below its name (level, strength, durability, key), the count
    // equipmentRowHeight allows for.
    auto stat = [&](const std::string& label, const std::string& value, ImU32 colour, const std::string& suffix = {}) {
        drawTextAt(dl, ImVec2(tx, ty), K, label);
        const float vx = tx + textWidth(label);
        drawTextAt(dl, ImVec2(vx, ty), colour, value);
        if (!suffix.empty()) drawTextAt(dl, ImVec2(vx + textWidth(value), ty), K, suffix);
        ty += lh;
    };
    auto durability = [&] {
        if (ranged) {
            stat(trText("Anzahl: "), std::to_string(itemShotCount(item)), 0xffffffff,
                 trText(" | Depot: 1"));
        } else {
            const ImU32 c = d >= 50 ? 0xff00ff00 : d >= 20 ? 0xff00ccff : 0xff0000ff;
            stat(trText("Haltbarkeit: "), formatNumber(d, 0) + "%", c);
        }
    };
    drawTextAt(dl, ImVec2(tx, ty), K, trText("Level ") + std::to_string(item.level));
    ty += lh;
    if (weaponRow) {
        stat(trText("Stärke: "), formatNumber(hasWeapon ? weapon->second.display_strength : item.base_strength, 0),
             0xff2929c2);
        durability();
        if (hasWeapon && weapon->second.key_slot >= 1 && weapon->second.key_slot <= 9)
            stat(trText("Taste: "), std::to_string(weapon->second.key_slot), 0xff00d7ff);
    } else {
        auto def = extra.armor_defense.find(item.inventory_id);
        stat(trText("Schutz: "), formatNumber(def != extra.armor_defense.end() ? def->second : item.base_defense, 0),
             0xffffffff);
        durability();
    }
    popFont();
    dl->PopClipRect();

    if (broken) {
        const double t = now();
        // A pulse of 0.9 s: a is 0 at its start and 1 at 0.45 s. fmod runs in double before the
        // cast, so a large clock value does not make the float too coarse. The border's alpha runs
        // from 80 to 255 and so fits its byte.
        const float a = 0.5f - 0.5f * std::cos(2 * 3.14159265f * float(std::fmod(t, 0.9) / 0.9));
        dl->AddRectFilled(origin, max, (ImU32(120 * a) << 24) | 0x8cbaff);
        dl->AddRect(origin, max, (ImU32(175 * a + 80) << 24) | 0x3040ff, 0, 0, 1.5f);
    }
    ImGui::PopID();
}
