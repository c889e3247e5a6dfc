#pragma once
// The look shared by the camp's repair and upgrade windows.
#include <imgui.h>

#include <string>

// Pushes three colours and two style values; pop them right after beginning the popup.
void pushCampModalStyle();
void popCampModalStyle();
// The window's frame and background, painted under its contents.
void drawCampModalFrame();
// style 0 blue, 1 green, 2 light; the label is upper-cased. True on a click while enabled.
bool campModalButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, int style, bool enabled,
                     float fontSize);
float campModalButtonWidth(const std::string& label, float fontSize, float minWidth);
// Word-wrapped text at pos within width, lines centred or plain; returns the height used.
float drawWrappedCentered(ImDrawList* list, ImVec2 pos, float width, ImU32 colour, const std::string& text,
                          bool centred);
