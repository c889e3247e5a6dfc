#pragma once
// What every hub page shares: reply unwrapping, wrapped text in fixed boxes and the plain panel of
// a page still to come. The lenient reply readers are in pages/page_json.h.
#include "app/json_read.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The member "json" when it is an object, else the reply itself: endpoints answer either with
// their fields at the top level or wrapped as {"json": {...}}.
Json unwrapReply(Json reply);
// The same without taking the reply: what unwrapReply would give.
const Json& unwrappedReply(const Json& reply);

// A framed panel with the page's title at origin, width wide; returns the height used.
float drawPagePanel(ImVec2 origin, float width, const std::string& title, const std::string& note = {});

// The value of a query's "page" parameter: the first "page=" only, at the start or after '&'.
std::string pageParam(const std::string& query);

// Where the line of wrapped text starting at p ends: at a line feed, else where the font's word
// wrap at wrapWidth breaks it, and past the whole first character when not even that fits. The
// caller skips the blanks and line feeds after it to reach the next line.
const char* wrappedLineEnd(ImFont* font, float scale, const char* p, const char* end, float wrapWidth);

// Text broken into lines of at most wrapWidth in the current font and size, lines one font size
// apart from pos down, drawn only while a line's bottom stays within maxY. A word wider than the
// box is broken inside; when not even one character fits, one character is taken, so the loop
// always advances. Returns the height of the lines drawn (0 for an empty text or a width below 4).
float drawWrappedText(ImDrawList* drawList, ImVec2 pos, float wrapWidth, float maxY, ImU32 colour,
                      const std::string& text);

// Combo boxes whose texts come from the server: the preview and the rows are drawn as text, whole
// ("##" in a name hides nothing), and the rows are told apart by their index, not by their text.
// ImGui::BeginCombo for the hub's pages: the list opens with the program's usual margins.
bool beginPageCombo(const char* id, const char* preview);
bool beginTextCombo(const char* id, const std::string& preview);
bool textComboRow(int index, const std::string& text, bool selected);
// The rows 0..count-1 of an open text combo: label(i) is row i's text, and row(i, text) makes it
// with textComboRow. Only the rows in view are made, so a list of every clan on the server costs a
// frame what a short one does. The list is as wide as the widest of the rows named in widest (the
// longest texts, found when the reply came) and of the rows it has shown since it opened.
void textComboRowsInView(int count, const std::vector<uint32_t>& widest, const std::function<std::string(int)>& label,
                         const std::function<void(int, const std::string&)>& row);
