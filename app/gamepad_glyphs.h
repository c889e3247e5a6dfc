#pragma once
// Button names and small button symbols in the connected controller's own style (Xbox letters
// and colours, or PlayStation shapes).
#include <string>

struct ImDrawList;

namespace gamepad {

// Translation of the direction and PlayStation shape names ("pad.cross", "pad.up", ...). The UI
// layer hands in its tr at start-up; until then the German texts are used.
using TranslateFn = std::string (*)(const char* key);
void setTranslator(TranslateFn fn);

// Name of a button in the current family's style; "—" for codes that are no button. The text
// stays valid until the next call for the same code.
const char* buttonLabel(int code);

void drawButtonGlyph(ImDrawList* drawList, float cx, float cy, float r, int code);
// A letter centred in a face-button glyph.
void drawGlyphLabel(ImDrawList* drawList, float cx, float cy, float r, const char* label, unsigned int color);

} // namespace gamepad
