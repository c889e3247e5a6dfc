#pragma once
// One row of the camp's armour and weapon lists: what it shows is derived here.
#include "pages/camp/camp_records.h"

#include <imgui.h>

#include <string>

// The extra data's name for the item when it has one, else the item's own.
std::string itemDisplayName(const CampExtra& extra, const CampItem& item, bool weapon);
// A weapon the extra data marks as ranged (its durability counts shots).
bool itemIsRanged(const CampExtra& extra, const CampItem& item, bool weapon);
// Durability rounded half away from zero is 0 or less; ranged weapons never break.
bool itemIsBroken(const CampItem& item, bool ranged);
// The bar's value: full for ranged weapons, else the durability clamped to 0..100.
double itemShownDurability(const CampItem& item, bool ranged);
// The shots a ranged weapon holds: its durability truncated, saturating in 32 bits (NaN is 0).
int32_t itemShotCount(const CampItem& item);
// Whether the repair button may open: needs the item's configuration and some wear.
bool itemNeedsRepair(const CampExtra& extra, const CampItem& item, bool weapon);
// A row button of 50 z: the kit's skin button in gold, the page's button in dark.
bool drawRowButton(const char* id, ImVec2 pos, const std::string& label, bool enabled);
