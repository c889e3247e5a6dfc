#pragma once
// The arena editor's lenient readers, its number texts and the request bodies it builds. Nothing
// here throws or depends on the process locale.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "pages/page_json.h"

#include <optional>
#include <string>

namespace editor_json {
// A string as it is; any number as "%f" prints it (an integer 5 reads "5.000000"); empty otherwise.
using bank_json::stringAt;
// As stringAt, but a string whole: the saved arena's texts go back with the next save.
std::string wholeStringAt(const Json& obj, const char* key);
// A number truncated toward zero (saturating); a text by its leading decimal integer after blanks
// ("12" and " 12 Stück" read 12); 0 for anything else, an unreadable text or one out of range.
int intAt(const Json& obj, const char* key);
// A number; a text by its leading decimal number ("2.5m" reads 2.5); 0 for anything else.
double numberAt(const Json& obj, const char* key);
} // namespace editor_json

namespace editor {

// A typed number: blanks, then a readable leading decimal number (the rest is ignored). Empty for
// an empty or unreadable text, and for infinities and NaN, which a saved arena cannot carry.
std::optional<double> readNumber(const std::string& text);
// "%.2f" in the C locale.
std::string formatFixed2(double value);

// The save request: compact JSON, members in name order, text other than ASCII as UTF-8 (bytes
// that are not UTF-8 become U+FFFD instead of failing). objects are the placed objects as
// stored; members other than file, x, z, scale and rotation are not sent, a scale of 0 goes as 5.
std::string saveBody(const std::string& name, const std::string& texture, const std::string& weatherEffect,
                     const std::string& windDirection, const std::string& joinPassword, const Json& objects);
inline constexpr const char* kDeleteBody = R"({"action":"delete_player_arena"})";

// An administrator's object limit when the server names none.
constexpr size_t kAdminObjectLimit = 10000;

// The placed objects of a saved arena's "objects_data" (an array, or a text holding one): every
// object whose "type" is empty or "deco" and whose "file" is not empty, unchanged. Anything else
// gives none.
Json readPlacedObjects(const Json& objectsData);
Json readPlacedObjects(Json&& objectsData);

// A member that is true or a number other than 0.
bool truthy(const Json& reply, const char* key);

// Reads a reply on the worker that fetched it from url, so no frame pays for a large one: parsed,
// unwrapped, a saved arena's placed objects (which may come as a JSON text of their own) read into
// their list, then the other lists and every text cut with one log line each. The placed objects
// stay whole: the next save sends back what was loaded, and the reply's byte limit bounds them.
JsonReply readReply(HttpResponse response, const std::string& url);

// A saved arena as the editor takes it, from the reply's "arena" member or the reply itself. The
// texts are whole: they go back with the next save.
struct SavedArena {
    std::string name;
    std::string floorTexture;
    std::string weatherEffect;
    std::string windDirection;
    int publishedArenaId = 0;
    Json objects;
};
// For a reply whose "success" is truthy (an object).
SavedArena readSavedArena(Json&& reply);

} // namespace editor
