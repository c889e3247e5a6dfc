#pragma once
// Drawing helpers of the camp page and the layout rules its panels share.
#include <imgui.h>

#include <string>

struct CampExtra;

namespace camp {

// The skin's picture of that name: the dark folder in the dark skin.
std::string skinAsset(const std::string& name);
std::string campBackgroundPath();
// The page button of the dark skin.
bool darkSkinButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSize,
                    bool enabled);
// darkSkinButton in the dark skin, the kit's darkButton in the gold one.
bool pageButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSize, bool enabled);
std::string toLowerAscii(std::string text);
float easeInOutCubic(float t);
// 50 z for an empty list, else rows and gaps.
float listHeight(float rowHeight, int count, float gap);
// Line height of the UI face at that size (zoom applied).
float lineHeight(float size, bool bold);
float gladiatorPanelHeight(const CampExtra& extra);
float equipmentRowHeight();
// The full-length picture of a known gladiator, else the default one (also while it loads).
std::string gladiatorPicturePath(const std::string& characterDisplay);
// Idle model of the gladiator by name and training tier; empty when none is known.
std::string gladiatorModelPath(const std::string& name, int tier);

} // namespace camp
