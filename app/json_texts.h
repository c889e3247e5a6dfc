#pragma once
// Texts inside JSON from outside. jsonParse already keeps at most kShownTextMaxMarks combining
// marks on one base character in every string (no written language stacks more); parsed replies
// and arena messages are also cut here, so a hostile text costs neither the memory of every copy a
// reader makes nor a frame.
#include "app/json_read.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Longest text a parsed reply (parseReply, unless it leaves the document whole) or an arena message
// keeps: real texts (a clan's wall, a news page, a saved editor arena of 10000 objects held as one
// text) stay far below it.
constexpr size_t kReplyTextMaxBytes = 2u << 20;

// Cuts every string value anywhere in doc to at most maxBytes (never inside a UTF-8 sequence); one
// log line for the whole document when anything was cut, naming what and the longest text found.
void jsonCapTexts(Json& doc, size_t maxBytes, const std::string& what);

// Puts back into doc, at each JSON pointer, the string whole holds there: whole is the document as it
// came before its piled marks were cut (discarded when nothing was cut, and then nothing changes).
// For the texts a page sends back as it got them; wherever they are drawn, they are read cut.
void restoreWholeTexts(Json& doc, const Json& whole, std::initializer_list<const char*> pointers);
// The same for every member named by one of keys, wherever it stands (a form's values in a
// document): doc must still have whole's shape, as jsonParse gave both.
void restoreWholeMembers(Json& doc, const Json& whole, std::initializer_list<std::string_view> keys);
