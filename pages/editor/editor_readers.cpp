/*
 * Reads loosely typed JSON into the editor's values and writes them back as a save request. The
 * member readers fall back to 0 when a member is absent or has the wrong type, so callers need no
 * checks of their own. A fetched reply passes through readReply() first, which parses, unwraps and
 * trims it, and readSavedArena() then moves the arena out of it. Both leave the placed objects to
 * readPlacedObjects(), and saveBody() builds the text that goes back.
 */
#include "pages/editor/editor_readers.h"

#include "app/json_texts.h"
#include "app/log.h"
#include "pages/page_common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Gives null for a value that is no object as well as for an absent key, so both cases read the
// same to callers. The pointer leads into obj and lasts only as long as that member does.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// std::from_chars does not skip leading white space, so the readers step over it first. For a text
// of blanks alone the result is its length, and the parse that follows finds no digits.
size_t skipBlanks(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    return i;
}

} // namespace

namespace editor_json {

std::string wholeStringAt(const Json& obj, const char* key) { return ::wholeStringAt(obj, key, bank_json::stringAt); }

int intAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return 0;
    if (v->is_number()) return saturateToInt(v->get<double>());
    if (!v->is_string()) return 0;
    const std::string& text = v->get_ref<const std::string&>();
    size_t i = skipBlanks(text);
    if (i < text.size() && text[i] == '+') ++i; // from_chars takes '-' only
    long long value = 0;
    // Parsing ends at the first character that is no digit, so the text "2.9" gives 2.
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() + i) return 0;
    // The wider type lets a text such as "3000000000" parse and then be turned down as 0, whereas
    // the same value as a JSON number saturates.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
    return int(value);
}

double numberAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    if (!v->is_string()) return 0;
    return editor::readNumber(v->get_ref<const std::string&>()).value_or(0.0);
}

} // namespace editor_json

namespace editor {

std::optional<double> readNumber(const std::string& text) {
    size_t i = skipBlanks(text);
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the separate test for a finite value.
    if (ec != std::errc() || end == text.data() + i || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string formatFixed2(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    // A value too long for the buffer, such as 1e100, gives "0.00".
    if (ec != std::errc()) return "0.00";
    return std::string(buf, end);
}

// Entries that are no objects are skipped, and an objects value that is no array sends an empty
// list.
std::string saveBody(const std::string& name, const std::string& texture, const std::string& weatherEffect,
                     const std::string& windDirection, const std::string& joinPassword, const Json& objects) {
    Json list = Json::array();
    if (objects.is_array()) {
        for (const Json& o : objects) {
            if (!o.is_object()) continue;
            const double scale = editor_json::numberAt(o, "scale");
            list.push_back(Json{{"file", editor_json::wholeStringAt(o, "file")},
                                {"x", editor_json::numberAt(o, "x")},
                                {"z", editor_json::numberAt(o, "z")},
                                {"scale", scale == 0 ? 5.0 : scale},
                                {"rotation", editor_json::numberAt(o, "rotation")}});
        }
    }
    const Json body{{"name", name},
                    {"texture", texture},
                    {"weather_effect", weatherEffect},
                    {"weather_wind_dir", windDirection == "left" ? "left" : "right"},
                    {"publish", 1},
                    {"join_password", joinPassword},
                    {"objects", std::move(list)}};
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parses a text here and copies anything else, leaving the caller's value untouched; the filtering
// is done by the overload below.
Json readPlacedObjects(const Json& objectsData) {
    return readPlacedObjects(objectsData.is_string() ? Json(jsonParse(objectsData.get_ref<const std::string&>())) : Json(objectsData));
}

Json readPlacedObjects(Json&& objectsData) {
    Json list;
    if (objectsData.is_string()) list = jsonParse(objectsData.get_ref<const std::string&>());
    else list = std::move(objectsData);
    Json out = Json::array();
    if (!list.is_array()) return out;
    // Accepted objects are moved out with all their members, in list order, so list holds hollow
    // entries afterwards and must not be used again.
    for (Json& o : list) {
        if (!o.is_object()) continue;
        const std::string type = editor_json::stringAt(o, "type");
        if (!type.empty() && type != "deco") continue;
        if (editor_json::stringAt(o, "file").empty()) continue;
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace editor

namespace {

// Longest catalog, texture or weather list a reply keeps.
constexpr size_t kListMaxEntries = 10000;

// The member of a saved arena that holds its placed objects, or null.
Json* placedObjectsIn(Json& reply) {
    Json* source = &reply;
    // The nested "arena" object is preferred when there is one; otherwise the reply itself is
    // searched.
    if (auto arena = source->find("arena"); source->is_object() && arena != source->end() && arena->is_object())
        source = &*arena;
    if (!source->is_object()) return nullptr;
    auto data = source->find("objects_data");
    return data == source->end() ? nullptr : &*data;
}

} // namespace

namespace editor {

// Texts count as false, even "1" or "true", and so do null, arrays and objects.
bool truthy(const Json& reply, const char* key) {
    if (!reply.is_object()) return false;
    auto it = reply.find(key);
    if (it == reply.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() && it->get<double>() != 0;
}

// The order matters: the whole texts are restored after unwrapping, and the placed objects are
// lifted out before the arrays are capped and put back before the texts are.
JsonReply readReply(HttpResponse response, const std::string& url) {
    const std::string source = redactSecrets(url);
    JsonReply r = parseReply(std::move(response), source, 0);
    if (r.json.is_discarded()) return r;
    r.json = unwrapReply(std::move(r.json));
    // The saved arena's texts go back with every save as they came, also with marks a drawn text drops.
    if (!r.whole.is_discarded()) {
        // The untrimmed copy is unwrapped as well, so that the paths below point to the same
        // members in both. The exchange leaves r.whole discarded, so the second copy isn't carried
        // along with the reply.
        const Json whole = unwrapReply(std::exchange(r.whole, Json(Json::value_t::discarded)));
        restoreWholeTexts(r.json, whole, {"/arena_name", "/floor_texture", "/weather_effect", "/arena/arena_name",
                                          "/arena/floor_texture", "/arena/weather_effect"});
    }
    Json placed;
    const bool hasPlaced = placedObjectsIn(r.json) != nullptr;
    // Null takes the list's place while jsonCapArrays() runs, otherwise a list of more than 10000
    // objects could be cut and the next save would lose the rest.
    if (hasPlaced) placed = editor::readPlacedObjects(std::exchange(*placedObjectsIn(r.json), Json()));
    jsonCapArrays(r.json, kListMaxEntries, source);
    // The member is looked up again instead of keeping a pointer across the capping.
    if (hasPlaced) *placedObjectsIn(r.json) = std::move(placed);
    jsonCapTexts(r.json, kReplyTextMaxBytes, source);
    return r;
}

// Consumes the reply: the objects are moved out of it, so it must not be read for them again.
SavedArena readSavedArena(Json&& reply) {
    SavedArena arena;
    Json& source = reply.contains("arena") && reply["arena"].is_object() ? reply["arena"] : reply;
    arena.name = editor_json::wholeStringAt(source, "arena_name");
    if (arena.name.empty()) arena.name = "Meine Arena";
    arena.floorTexture = editor_json::wholeStringAt(source, "floor_texture");
    arena.weatherEffect = editor_json::wholeStringAt(source, "weather_effect");
    arena.windDirection = editor_json::stringAt(source, "weather_wind_dir") == "left" ? "left" : "right";
    // The id is read from the outer reply even when the other members come from its "arena"
    // object.
    arena.publishedArenaId = editor_json::intAt(reply, "published_arena_id");
    arena.objects = source.contains("objects_data") ? readPlacedObjects(std::move(source["objects_data"])) : Json::array();
    return arena;
}

} // namespace editor
