#pragma once
// The server's page documents: a JSON tree of elements read leniently. Everything here is pure
// (no UI), so the page, its tests and the fuzz target share one reading of the format.
#include "app/json_read.h"

#include <cstdint>
#include <string>

struct HttpResponse;

// Replies larger than this are refused before parsing: real pages are a few kilobytes, and the
// document is walked every frame.
constexpr size_t kWebDocumentMaxBytes = 2u << 20;
// Elements at this nesting level and deeper are dropped (the top level is level 1).
constexpr int kWebDocumentMaxLevel = 50;
// Columns of a table beyond this are not drawn.
constexpr int kWebTableMaxColumns = 32;
// Longest text drawn as one wrapped item. The UI draws every glyph of a wrapped text, those out of
// view too, and its draw lists index vertices with 16 bits: a longer text is drawn a line an item.
constexpr size_t kWebTextItemMaxBytes = 4096;
// Default colour of text runs, 0xAABBGGRR.
constexpr uint32_t kWebRunColour = 0xffa0d5e8;

namespace webdoc {

enum class Type { None, Text, Heading, Rule, Image, Link, Box, Table, Form, Input, Select, Button };

// Readers of element keys: text (strings whole, integers, "%f" of floats), flag (booleans, non-zero
// numbers) and number (numbers and booleans, def otherwise). Texts are read whole: the document's
// words are all drawn, and its values go back as it gave them.
std::string text(const Json& obj, const char* key);
bool flag(const Json& obj, const char* key);
double number(const Json& obj, const char* key, double def);
bool has(const Json& obj, const char* key);

// The element's type by its "t"; None for anything that is not an element.
Type typeOf(const Json& element);

// The "x" of every run of every "text" element in the subtree, joined without separators.
// Stops at the same nesting level as the drawing.
std::string wholeText(const Json& element);
// A link's pill label: its children's run texts joined, line feeds as spaces.
std::string pillLabel(const Json& children);
// Every child is a "text" element (and there is at least one).
bool allText(const Json& children);

// Number of table columns: the longest row, at least 1, at most kWebTableMaxColumns.
int tableColumns(const Json& rows);
// Children of a row box are a grid of cards when at least two, and at least half, are blocks.
int blockCount(const Json& children);
bool isGrid(const Json& children);
// Grid columns for a width: as many 230-wide cells with 8 between as fit, capped by blocks.
int gridColumns(float width, int blocks, float scale);
// The width a flowing row reserves for a child before drawing it.
// measure gives a text's width in the current font.
float flowWidth(const Json& child, float width, float scale, float (*measure)(const std::string&));

struct Size {
    float w = 0, h = 0;
};
// Drawn size of an image element for a texture of texW × texH, within width.
Size imageSize(const Json& element, int texW, int texH, float width, float scale);

// Hidden fields' values: strings as they are, anything else as compact JSON.
std::string hiddenValue(const Json& value);

// What a reply of the page endpoint asks for.
struct Reply {
    enum Kind { TransportError, NotJson, TooLarge, Refused, Redirect, ActionResult, Document };
    Kind kind = NotJson;
    std::string error;   // TransportError: the transport text; Refused: the shown message
    std::string target;  // Redirect
    bool failed = false; // ActionResult
    std::string message; // ActionResult, tags stripped
    Json doc = Json::array();
};
// Reads the reply (on the worker that fetched it); every list in it is cut to kReplyMaxArrayLength
// with one log line.
Reply readReply(const HttpResponse& response);

} // namespace webdoc

// Colour of a text run as 0xAABBGGRR: #rgb, #rrggbb, rgb(r,g,b) and twelve names; colours too dark
// for the page background, and anything unreadable, give fallback.
uint32_t parseCssColor(const std::string& colour, uint32_t fallback);
// The class list names a card-like class.
bool isCardClass(const std::string& classList);
// Text without markup: everything from "<" to the next ">" goes, and so does a stray ">".
std::string stripTags(const std::string& text);
