#pragma once
// Lenient readers of the hub pages' server replies. Nothing here throws: a value that is not an
// object, a missing or null member and a member of an unexpected type all read as the default.
//
// The pages read numbers and texts in a few different forms, and the forms give visibly different
// results (an integer 5 reads "5" on the market and "5.000000" at the bank), so each page picks its
// form by namespace and keeps it:
//   market   arrayAt, boolAt, market_json::intAt/numberAt/stringAt
//   league   arrayAt, boolAt, league_json::intAt/stringAt
//   bank     arrayAt, boolAt, bank_json::intAt/numberAt/stringAt
//   ranking  arrayAt, boolAt, rank_json::intAt/stringAt
//   clan     boolAt, clan_json::numberAt/stringAt
// Numbers that do not fit 32 bits saturate instead of wrapping. Every stringAt gives a text as a page
// draws it: cut to kShownTextMaxBytes (drawableText), so no page draws more of a text than one
// frame can; a text that is sent back, stored or opened is read whole (wholeStringAt).
#include "app/json_read.h"
#include "app/session_state.h"

#include <string>

// The member when it is an array; otherwise one shared empty array that is never changed.
const Json& arrayAt(const Json& obj, const char* key);
// A bool as it is, a number when it is not zero; false for anything else.
bool boolAt(const Json& obj, const char* key);

// The raw value of the first "key=value" segment of a query joined by '&' (nothing decoded or
// trimmed; a segment without '=' never matches); empty when there is none.
std::string queryParam(const std::string& query, const std::string& key);

namespace market_json {
// bool 1/0; an integer as it is; a float truncated toward zero; def for anything else.
int intAt(const Json& obj, const char* key, int def);
// Any number as a double; def for anything else (bools too).
double numberAt(const Json& obj, const char* key, double def);
// A string as it is; an integer as its digits; a float as "%f" prints it; empty otherwise.
std::string stringAt(const Json& obj, const char* key);
} // namespace market_json

namespace league_json {
// As the market form, except that a bool reads as def.
int intAt(const Json& obj, const char* key, int def);
using market_json::stringAt;
} // namespace league_json

namespace bank_json {
// Any number truncated toward zero; 0 for anything else.
int intAt(const Json& obj, const char* key);
// Any number as a double; 0 for anything else.
double numberAt(const Json& obj, const char* key);
// A string as it is; any number as "%f" prints it (an integer 5 reads "5.000000"); empty otherwise.
std::string stringAt(const Json& obj, const char* key);
} // namespace bank_json

namespace rank_json {
using bank_json::intAt;
// A string as it is; any number truncated toward zero to a 32-bit integer and written in digits
// (2.9 reads "2"); empty otherwise.
std::string stringAt(const Json& obj, const char* key);
} // namespace rank_json

namespace clan_json {
using market_json::stringAt;
using bank_json::numberAt;
} // namespace clan_json

// A string member whole, for the texts that are sent back, stored or opened rather than only drawn
// (tokens, keys, addresses, what the player edits); any other member as the page's own form reads it.
std::string wholeStringAt(const Json& obj, const char* key,
                          std::string (*otherwise)(const Json&, const char*) = market_json::stringAt);

// A picture, model or file that a reply names, as the path below the public root to hand to
// assetPath: read whole, read as the asset resolver reads web paths ("/assets/x.png" is
// "assets/x.png") and confined there by confineAssetPath, which logs a refusal once (what names the
// field). Empty when the member names nothing or is refused.
std::string assetAt(const Json& obj, const char* key, const char* what);

// The members "silver" and "gold" of from that are numbers, written to the session's purse for the
// reply to the request stamped so, unless a reply to a later request wrote the purse already
// (SessionState::takePurse). Nothing is written, nor the purse taken, when from holds neither.
void writePurse(SessionState& session, uint64_t stamp, const Json& from);

// Saturating conversion to a 32-bit int, truncating toward zero; NaN gives 0.
int saturateToInt(double value);
