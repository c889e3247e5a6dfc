#pragma once
// Tolerant reading of JSON from outside: nothing here throws, a value of the wrong type reads as
// the default, so a reply of the wrong shape is a failure to handle, never a crash.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// Deepest nesting of arrays and objects taken from outside. Real replies, settings files and
// level documents stay far below it; anything deeper is refused as a whole.
constexpr int kJsonMaxDepth = 512;

// THE entry point for every JSON text from outside: server replies, settings files, world events,
// level documents. Gives a discarded value (is_discarded()) when the text is not valid JSON or
// nests deeper than kJsonMaxDepth; why, when given, then receives a short English reason (the
// parser's message). The depth is checked by a scan before any value is built, so a hostile
// "[[[[..." costs neither memory nor time, and whatever is parsed here can later be saved, merged
// or walked recursively without running out of stack.
// whole, when given, receives the document as it came whenever a string of it had marks cut (it is
// left as it was otherwise: pass a discarded one): the texts a page sends back are read there.
Json jsonParse(std::string_view text, bool allowComments = false, std::string* why = nullptr, Json* whole = nullptr);
// How many texts jsonParse has been given since the program started, on all threads: what shows
// that a path (the arena socket's network thread) reads none.
uint64_t jsonParseCount();

// The nesting depth of text's arrays and objects as the parser would see them (strings, and with
// allowComments comments, skipped); stops counting once the depth passes limit.
int jsonNestingDepth(std::string_view text, bool allowComments, int limit = kJsonMaxDepth);

// A boolean, or a number other than 0; anything else (text too) gives def. The arena's replies read
// their flags with arena::jsonBool, which also takes the texts "1" and "true": the names differ so
// that no call reaches the other by the type of its key.
bool jsonBooleanOr(const Json& obj, const char* key, bool def = false);
int64_t jsonInt(const Json& obj, const char* key, int64_t def = 0);     // numbers truncate; "12" reads as 12
double jsonNumber(const Json& obj, const char* key, double def = 0.0); // numeric strings read too
std::string jsonString(const Json& obj, const char* key, const std::string& def = {});
// The member when it is an object (or array), else a shared empty value of that kind.
const Json& jsonObject(const Json& obj, const char* key);
const Json& jsonArray(const Json& obj, const char* key);
// The member is there and holds something: not null, not empty text.
bool jsonHasValue(const Json& obj, const char* key);

// How many of arr's elements a reader takes: all of them up to cap, else cap, with one log line
// naming what was cut ("<what> hat N Einträge, nur cap übernommen").
size_t jsonTakenCount(const Json& arr, size_t cap, const std::string& what);
// Cuts every array anywhere in doc to its first cap elements; one log line for the whole document
// when anything was cut, naming what and the longest array found.
void jsonCapArrays(Json& doc, size_t cap, const std::string& what);
