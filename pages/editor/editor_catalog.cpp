/*
 * Turns the editor's catalog JSON into look-ups and small display values. addLocalDecoModels first
 * appends model files found on disk to the server's list; catalogIcons and catalogLifts then make
 * maps of the finished list, which catalogIcon and catalogLift query per object, so the maps must
 * be made again when the list changes. Icons are matched by the exact file text but heights by
 * modelKey, so another folder or extension still finds a height. The remaining functions keep no
 * state and treat one path, label or list at a time.
 */
#include "pages/editor/editor_catalog.h"

#include "app/ascii_text.h"
#include "app/assets.h"
#include "app/config.h"
#include "pages/editor/editor_readers.h"

#include <filesystem>

using editor_json::numberAt;
using editor_json::stringAt;

namespace editor {

namespace {

struct DecoFamily {
    const char* prefix;
    char lastLetter;
    double scale;
};
// localDecoNames stops at 'H', so a family with a later last letter needs that loop extended too.
// No prefix may begin another one, because the scale look-up keeps the last match.
constexpr DecoFamily kFamilies[] = {
    {"Wildgras ", 'H', 4}, {"Bandgras ", 'F', 4}, {"Schwarzerle ", 'D', 1}, {"Salweide ", 'D', 1}};

size_t lastSeparator(const std::string& text) { return text.find_last_of("/\\"); }

} // namespace

// The letter is the outer loop, so the A files of the four families come before the first B. That
// makes 8 + 6 + 4 + 4 = 22 names, with only Wildgras left from 'G' on.
std::vector<std::string> localDecoNames() {
    std::vector<std::string> names;
    for (char letter = 'A'; letter <= 'H'; ++letter)
        for (const DecoFamily& f : kFamilies)
            if (letter <= f.lastLetter) names.push_back(std::string(f.prefix) + letter + ".glb");
    return names;
}

void addLocalDecoModels(Json& snapshot, const std::string& publicRoot) {
    Config config;
    config.public_root = publicRoot;
    const std::string folder = assets::normalizePath(config, kDecoFolder);
    std::error_code ec;
    if (!std::filesystem::is_directory(assets::toPath(folder), ec)) return;
    if (!snapshot.is_object()) return;
    Json& deco = snapshot["deco"];
    // A missing key was created as null by the line above and becomes an empty list here; a value
    // of another type is replaced.
    if (!deco.is_array()) deco = Json::array();
    for (const std::string& name : localDecoNames()) {
        bool named = false;
        for (const Json& entry : deco)
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string() && entry["file"] == name)
                named = true;
        if (named) continue;
        // Exact name first, then the same name in any letter case.
        if (assets::findLocal(folder + "/" + name).empty()) continue;
        double scale = 1;
        for (const DecoFamily& f : kFamilies)
            if (name.compare(0, std::char_traits<char>::length(f.prefix), f.prefix) == 0) scale = f.scale;
        deco.push_back(Json{{"name", modelKey(name)}, {"file", name}, {"icon", kDefaultDecoIcon},
                            {"scale", scale}, {"yOffset", 0.0}});
    }
}

// "/assets/a/b.glb" gives "assets/a/b.glb", while "a/b.glb" loses its folder and gives
// "assets/modele/objekte/b.glb".
std::string objectModelPath(const std::string& file) {
    const size_t lead = file.find_first_not_of("/\\");
    const std::string rest = lead == std::string::npos ? std::string() : file.substr(lead);
    if (rest.compare(0, 7, "assets/") == 0) return rest;
    const size_t sep = lastSeparator(rest);
    return std::string(kDecoFolder) + "/" + (sep == std::string::npos ? rest : rest.substr(sep + 1));
}

std::string modelKey(const std::string& fileOrPath) {
    const size_t sep = lastSeparator(fileOrPath);
    std::string base = sep == std::string::npos ? fileOrPath : fileOrPath.substr(sep + 1);
    // The dot is searched in the base name only, so "v1.2/Oak" gives "Oak" and "Oak.v2.glb" gives
    // "Oak.v2".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

CatalogIcons catalogIcons(const Json& catalog) {
    CatalogIcons icons;
    if (catalog.is_array())
        for (const Json& entry : catalog)
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
                icons.byFile.try_emplace(entry["file"].get<std::string>(), stringAt(entry, "icon"));
    return icons;
}

std::string catalogIcon(const CatalogIcons& icons, const std::string& file) {
    const auto it = icons.byFile.find(file);
    return it == icons.byFile.end() ? std::string(kDefaultDecoIcon) : it->second;
}

CatalogLifts catalogLifts(const Json& catalog) {
    CatalogLifts lifts;
    if (catalog.is_array())
        for (const Json& entry : catalog) {
            const double y = numberAt(entry, "yOffset");
            // Skipping 0 leaves the key free, so a later entry with the same model key can still
            // supply a height.
            if (y != 0) lifts.try_emplace(modelKey(stringAt(entry, "file")), float(y));
        }
    return lifts;
}

float catalogLift(const CatalogLifts& lifts, const std::string& file) {
    if (lifts.empty()) return 0;
    const auto it = lifts.find(modelKey(file));
    return it == lifts.end() ? 0.0f : it->second;
}

bool isRepeatedFloorTexture(const std::string& path) {
    const std::string p = lowerAscii(path);
    return p.find("texture-pack-2-ground/textures/") != std::string::npos ||
           p.find("arena_floor_aog") != std::string::npos || p.find("lavagestein") != std::string::npos;
}

bool matchesFilter(const std::string& text, const std::string& filter) {
    if (filter.empty()) return true;
    return lowerAscii(text).find(lowerAscii(filter)) != std::string::npos;
}

std::string gridLabel(const std::string& text) {
    if (text.size() < 13) return text;
    // Byte 11 is the first one dropped. While it is a UTF-8 continuation byte the cut moves back:
    // an "ü" in bytes 10 and 11 moves it to 10, so the letter goes whole instead of being split.
    size_t cut = 11;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

std::string floorTexturePath(const Json& entry) {
    if (entry.is_string()) return entry.get<std::string>();
    return stringAt(entry, "path");
}

std::string floorTextureThumb(const Json& entry) {
    const std::string thumb = entry.is_object() ? stringAt(entry, "thumb") : std::string();
    return thumb.empty() ? floorTexturePath(entry) : thumb;
}

std::string weatherPreview(const Json& weatherList, const std::string& weatherEffect) {
    std::string text = "Keiner";
    if (weatherList.is_array())
        for (const Json& entry : weatherList) {
            const std::string id = stringAt(entry, "id");
            // The loop runs to its end, so the last entry with a matching id decides; an effect
            // that is not listed leaves "Keiner".
            if (id == weatherEffect) text = id.empty() ? "Keiner" : stringAt(entry, "label");
        }
    return text;
}

std::vector<WeatherItem> weatherItems(const Json& weatherList, const std::string& weatherEffect) {
    std::vector<WeatherItem> items;
    if (weatherList.is_array())
        for (const Json& entry : weatherList) {
            const std::string id = stringAt(entry, "id");
            items.push_back({id, id.empty() ? "Keiner" : stringAt(entry, "label"), id == weatherEffect});
        }
    // Keeps the combo from being empty without a usable list. The item counts as selected only if
    // no effect is set.
    if (items.empty()) items.push_back({"", "Keiner", weatherEffect.empty()});
    return items;
}

} // namespace editor
