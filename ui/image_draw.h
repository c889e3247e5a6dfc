#pragma once
#include <imgui.h>

#include <string>

// Pictures by asset path drawn onto a draw list, fitted to a rectangle. A picture that is not
// ready yet (or missing) draws nothing; callers need no loading logic.

void drawImage(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
               ImU32 tint = 0xFFFFFFFF, bool mirror = false);
// The whole picture as large as fits; alignY 0 top .. 1 bottom.
void drawImageContain(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                      float alignY = 0.5f);
// The rectangle filled, the picture cropped around the alignment point.
void drawImageCover(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                    float alignX = 0.5f, float alignY = 0.5f);
// Contained and bottom-aligned, fading out towards its bottom from fadeStart (0 .. 1) on.
void drawImageFadeOut(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                      float fadeStart);
// Round crop that keeps the top of the picture (avatars).
void drawImageCircle(ImDrawList* drawList, const std::string& path, ImVec2 centre, float radius);

// The dark stage of the login screen, from (0, 0) to size.
void drawStageBackdrop(ImDrawList* drawList, ImVec2 size, bool curtains);
// Seasonal bats along a bar; a null or unknown layout name draws the "bar" layout.
void drawHalloweenBats(ImDrawList* drawList, ImVec2 min, ImVec2 max, const char* layout, float scale);
