#pragma once
// Texts a server sends for display, bounded where they are read. Dear ImGui reserves four vertices
// a byte for one text and indexes them with 16 bits, so one text of more than 16,384 bytes aborts
// the frame; combining marks have no advance, so a run of them piles every glyph into one spot.
#include <cstddef>
#include <string>
#include <string_view>

// Longest text a server may show in one item, as the page documents' text items.
constexpr size_t kShownTextMaxBytes = 4096;
// Combining marks kept on one base character: no written language stacks more than a few, and
// the rest only pile up in one place.
constexpr int kShownTextMaxMarks = 8;

// True for a code point that is drawn as a combining mark (no advance of its own).
bool isCombiningMark(char32_t c);

// True when some base character of the text carries more than kShownTextMaxMarks marks.
bool marksPileUp(std::string_view text);

// The text cut to at most maxBytes (never inside a UTF-8 sequence) with every combining mark
// beyond kShownTextMaxMarks on one base character dropped. Texts within both limits come back
// unchanged.
std::string shownText(std::string_view text, size_t maxBytes = kShownTextMaxBytes);

// A text from outside as its reader keeps it for showing: within kShownTextMaxBytes it comes back as
// it is, a longer one or one with marks piled on a letter cut as shownText cuts, so that its first
// part is drawn rather than the whole of it dropped by the frame's vertex check (jsonParse bounds the
// marks of parsed strings, but a page puts back the texts it sends back whole). Only the part kept
// is copied.
std::string drawableText(std::string_view text);
