// The loader's reply read into the loading screen's fields.
#include "screens/loader_reply.h"

#include "app/asset_path.h"
#include "app/server_text.h"
#include "ui/localization.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// A number of any kind, or a string that starts with one ("12px" gives 12), within lo..hi; a
// non-finite value gives the default (it would reach the layout and the model matrix as NaN).
float gateNumber(const Json& gate, const char* key, float def, float lo, float hi) {
    // The caller must have checked that gate is an object. def is returned as it stands, without
    // being clamped.
    auto it = gate.find(key);
    if (it == gate.end()) return def;
    double v = 0;
    if (it->is_number()) {
        v = it->get<double>();
    } else if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        // strtod sets errno only on failure, so an older ERANGE would otherwise reject a good
        // number. With it cleared, "1e999" is recognised as out of range and gives the default.
        errno = 0;
        v = std::strtod(s.c_str(), &end);
        if (end == s.c_str() || errno == ERANGE) return def;
    } else {
        return def;
    }
    // strtod accepts "nan" and "inf" as valid input, and clamp would let a NaN through, so this
    // test has to come first.
    if (!std::isfinite(v)) return def;
    return static_cast<float>(std::clamp(v, double(lo), double(hi)));
}

} // namespace

// True only for a JSON true: 1, "true" and a missing key all give false.
bool boolKey(const Json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Only text from the reply passes through drawableText; def comes back unchanged.
std::string stringKey(const Json& obj, const char* key, const std::string& def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? drawableText(it->get_ref<const std::string&>()) : def;
}

// Cuts at the first "assets/" and then drops the query: "../assets/gate.webp?v=3" gives
// "assets/gate.webp". The cut comes first, so only a question mark after the path's start counts.
std::string normalizePaintUrl(const std::string& url) {
    std::string out;
    const size_t at = url.find("assets/");
    if (url.size() >= 7 && at != std::string::npos) out = url.substr(at);
    const size_t q = out.find('?');
    if (q != std::string::npos) out.resize(q);
    return out;
}

// Works on fields that already hold values, mostly by passing the current value as the default of
// each read. Each section stands alone, so a missing or mistyped one does not stop those after it.
void readLoaderReply(const Json& reply, LoaderReplyFields& into) {
    auto id = reply.find("arena_id");
    // Compared as 64-bit before narrowing, so a large id is ignored instead of wrapping into
    // another arena's number. Zero and negative ids leave league alone too.
    if (id != reply.end() && id->is_number_integer() && id->get<int64_t>() > 0 && id->get<int64_t>() < INT32_MAX)
        into.league = static_cast<int32_t>(id->get<int64_t>());
    auto tier = reply.find("training_tier");
    // A boolean counts as 1 or 0, and a fraction is cut, so 2.9 gives 2. The clamp comes before
    // the cast because converting a double beyond int32_t's range is undefined.
    if (tier != reply.end() && (tier->is_number() || tier->is_boolean()))
        into.trainingTier = tier->is_boolean() ? (tier->get<bool>() ? 1 : 0)
                                               : static_cast<int32_t>(std::clamp(tier->get<double>(), -1e6, 1e6));
    const Json& glb = jsonObject(reply, "glb");
    if (glb.is_object()) into.idleModel = confineAssetPath(stringKey(glb, "idle"), "Ladebildschirm-Modell", webAssetPath);
    // The current icon is the default and goes through the same confinement as one named by the
    // server.
    into.crateIcon = confineAssetPath(stringKey(reply, "crate_icon", into.crateIcon), "Ladebildschirm-Kiste", webAssetPath);
    const Json& texts = jsonObject(reply, "texts");
    if (texts.is_object()) {
        into.welcomeText = stringKey(texts, "welcome", into.welcomeText);
        into.loreText = stringKey(texts, "lore", into.loreText);
    }
    const Json& gate = jsonObject(reply, "gate");
    if (gate.is_object()) {
        // Places and sizes are percentages of the stage and model units: a thousand is far
        // beyond any layout. Colour channels are bytes, the alpha a fraction.
        constexpr float kPlace = 1000;
        // Ties each key to the member it fills and to its permitted range. A new numeric gate
        // setting needs a row here to be read at all.
        struct Field {
            const char* key;
            float* value;
            float lo, hi;
        } fields[] = {{"char_left", &into.char_left, -kPlace, kPlace},
                      {"char_top", &into.char_top, -kPlace, kPlace},
                      {"char_right", &into.char_right, -kPlace, kPlace},
                      {"char_bottom", &into.char_bottom, -kPlace, kPlace},
                      {"char_model_y", &into.char_model_y, -kPlace, kPlace},
                      {"char_model_z", &into.char_model_z, -kPlace, kPlace},
                      {"char_target_h", &into.char_target_h, -kPlace, kPlace},
                      {"grad_pos_x", &into.grad_pos_x, -kPlace, kPlace},
                      {"grad_pos_y", &into.grad_pos_y, -kPlace, kPlace},
                      {"grad_size_w", &into.grad_size_w, -kPlace, kPlace},
                      {"grad_size_h", &into.grad_size_h, -kPlace, kPlace},
                      {"border_r", &into.border_r, 0, 255},
                      {"border_g", &into.border_g, 0, 255},
                      {"border_b", &into.border_b, 0, 255},
                      {"border_a", &into.border_a, 0, 1}};
        // The member's present value serves as the default: a missing char_left stays at 17, while
        // 5000 becomes 1000.
        for (const Field& f : fields) *f.value = gateNumber(gate, f.key, *f.value, f.lo, f.hi);
        into.color_inner = stringKey(gate, "color_inner", into.color_inner);
        into.color_mid = stringKey(gate, "color_mid", into.color_mid);
        into.color_outer = stringKey(gate, "color_outer", into.color_outer);
        into.paintUrl = confineAssetPath(stringKey(gate, "paint_url"), "Torbild", normalizePaintUrl);
    }
    // Paths are appended, so reading a second reply into the same fields extends the list. An
    // entry that is not a string, or whose path comes back empty, is skipped without affecting the
    // others.
    for (const Json& item : jsonArray(reply, "boot_assets")) {
        if (!item.is_string()) continue;
        std::string path = keptWhenConfined(item.get<std::string>(), "Vorladeliste", webAssetPath);
        if (!path.empty()) into.preloadList.push_back(std::move(path));
    }
}

// usable is settled before the floor picture is looked at, so a level without one can still start.
// Only a boolean true under "error" turns an object away.
LevelReplyRead readLevelReply(const Json& level) {
    LevelReplyRead read;
    if (!level.is_object() || boolKey(level, "error")) return read;
    read.usable = true;
    const std::string floor = stringKey(level, "floor_texture");
    // rfind with position 0 tests just the beginning of the string. Both remote forms, "http..."
    // and "//host/...", are dropped here, ahead of stripLeadingSlashes, while a single leading
    // slash passes on as local.
    if (!floor.empty() && floor.rfind("http", 0) != 0 && floor.rfind("//", 0) != 0)
        read.floorTexture = confineAssetPath(floor, "Ladebildschirm-Boden", stripLeadingSlashes);
    return read;
}

// An empty message is still a refusal, so callers must test the optional and not the text. A reply
// that is not an object gives nullopt and lets the entry go on to the join token.
std::optional<std::string> readGrantRefusal(const Json& reply) {
    if (reply.is_object() && boolKey(reply, "maintenance")) return stringKey(reply, "message", tr("load.maint"));
    return std::nullopt;
}

JoinTokenRead readJoinTokenReply(const Json& reply, long status) {
    JoinTokenRead read;
    // find is called only on an object; otherwise token is an end iterator that hasToken never
    // dereferences.
    const auto token = reply.is_object() ? reply.find("ws_join_token") : reply.end();
    const bool hasToken = reply.is_object() && token != reply.end() && token->is_string();
    // Both "ok": true and a string token are required, so an ok without a token ends in the error
    // text. The token is taken raw instead of through stringKey, whose drawableText prepares text
    // for the screen. A discarded value is what a failed parse leaves behind; it has no message to
    // show, so the HTTP status stands in.
    if (reply.is_object() && boolKey(reply, "ok") && hasToken)
        read.token = token->get<std::string>();
    else if (reply.is_discarded())
        read.errorText = std::string(tr("load.enterFail")) + " (HTTP " + std::to_string(status) + ")";
    else
        read.errorText = stringKey(reply, "message", tr("load.enterDeny"));
    return read;
}
