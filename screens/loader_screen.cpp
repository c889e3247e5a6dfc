// The loading screen's requests, preload and hand-over to the arena.
#include "screens/loader_screen.h"

#include "app/asset_path.h"
#include "app/assets.h"
#include "app/gamepad.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "app/log.h"
#include "app/server_text.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/session/preconnect.h"
#include "gfx/model.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

// A number of any kind, or a string that starts with one ("12px" gives 12), within lo..hi; a
// non-finite value gives the default (it would reach the layout and the model matrix as NaN).
float gateNumber(const Json& gate, const char* key, float def, float lo, float hi) {
    auto it = gate.find(key);
    if (it == gate.end()) return def;
    double v = 0;
    if (it->is_number()) {
        v = it->get<double>();
    } else if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        errno = 0;
        v = std::strtod(s.c_str(), &end);
        if (end == s.c_str() || errno == ERANGE) return def;
    } else {
        return def;
    }
    if (!std::isfinite(v)) return def;
    return static_cast<float>(std::clamp(v, double(lo), double(hi)));
}

// Typed reads of the server's replies: a key of another type reads as missing.
bool boolKey(const Json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Texts are kept as the screen draws them (drawableText): a refusal of megabytes costs neither its
// memory nor every frame's measuring of it.
std::string stringKey(const Json& obj, const char* key, const std::string& def = {}) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? drawableText(it->get_ref<const std::string&>()) : def;
}

} // namespace

std::string normalizePaintUrl(const std::string& url) {
    std::string out;
    const size_t at = url.find("assets/");
    if (url.size() >= 7 && at != std::string::npos) out = url.substr(at);
    const size_t q = out.find('?');
    if (q != std::string::npos) out.resize(q);
    return out;
}

bool preloadEntryDone(const std::string& path) {
    const size_t n = path.size();
    if (n > 4 && (path.compare(n - 4, 4, ".glb") == 0 || path.compare(n - 4, 4, ".GLB") == 0)) {
        std::shared_ptr<gfx::Model> model = gfx::Model::get(assetPath(path));
        return !model || model->ready() || model->failed();
    }
    std::string local;
    // Models and plain assets both finish once the file is local or known to be missing; the model
    // cache then reads the local file when the arena asks for it.
    return assets::request(assetPath(path), local) != 1;
}

LoaderScreen::LoaderScreen(AppContext& a, int l)
    : clock(steadySeconds), entryDone(preloadEntryDone), app(a), league(l), rng(static_cast<uint32_t>(std::time(nullptr))) {
    createdAt = now();
    setLanguage(app.config.language);
    statusText = std::string(tr("load.start")) + tr("load.device") + "desktop";
    for (int i = 0; i < 16; ++i) spawnEmber();
    emberTimer = 0.42f + 0.48f * uniform();
    std::string url = app.config.api_base + "client/loader.php";
    if (league >= 1) url += "?league=" + std::to_string(league);
    // Parsed on the worker with the replies' array and text limits, as every other reply.
    loaderRequest = tasks::run([url] { return parseReply(Http::get(url, Http::kLevelMaxBytes), redactSecrets(url)); });
}

LoaderScreen::~LoaderScreen() = default;

double LoaderScreen::now() const { return clock(); }

float LoaderScreen::uniform() { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }

void LoaderScreen::pollLoader() {
    setLanguage(app.config.language);
    tendPreconnectedSocket(app);
    if (tasks::ready(loaderRequest)) {
        JsonReply fetched = loaderRequest.get();
        const HttpResponse& r = fetched.http;
        const Json& reply = fetched.json;
        loaderDone = true;
        if (reply.is_object() && boolKey(reply, "ok")) {
            loaderReply = r.body;
            auto id = reply.find("arena_id");
            if (id != reply.end() && id->is_number_integer() && id->get<int64_t>() > 0 && id->get<int64_t>() < INT32_MAX)
                league = static_cast<int32_t>(id->get<int64_t>());
            auto tier = reply.find("training_tier");
            if (tier != reply.end() && (tier->is_number() || tier->is_boolean()))
                trainingTier = tier->is_boolean() ? (tier->get<bool>() ? 1 : 0)
                                                  : static_cast<int32_t>(std::clamp(tier->get<double>(), -1e6, 1e6));
            const Json& glb = jsonObject(reply, "glb");
            if (glb.is_object()) idleModel = confineAssetPath(stringKey(glb, "idle"), "Ladebildschirm-Modell", webAssetPath);
            crateIcon = confineAssetPath(stringKey(reply, "crate_icon", crateIcon), "Ladebildschirm-Kiste", webAssetPath);
            const Json& texts = jsonObject(reply, "texts");
            if (texts.is_object()) {
                welcomeText = stringKey(texts, "welcome", welcomeText);
                loreText = stringKey(texts, "lore", loreText);
            }
            const Json& gate = jsonObject(reply, "gate");
            if (gate.is_object()) {
                // Places and sizes are percentages of the stage and model units: a thousand is far
                // beyond any layout. Colour channels are bytes, the alpha a fraction.
                constexpr float kPlace = 1000;
                struct Field {
                    const char* key;
                    float* value;
                    float lo, hi;
                } fields[] = {{"char_left", &char_left, -kPlace, kPlace},
                              {"char_top", &char_top, -kPlace, kPlace},
                              {"char_right", &char_right, -kPlace, kPlace},
                              {"char_bottom", &char_bottom, -kPlace, kPlace},
                              {"char_model_y", &char_model_y, -kPlace, kPlace},
                              {"char_model_z", &char_model_z, -kPlace, kPlace},
                              {"char_target_h", &char_target_h, -kPlace, kPlace},
                              {"grad_pos_x", &grad_pos_x, -kPlace, kPlace},
                              {"grad_pos_y", &grad_pos_y, -kPlace, kPlace},
                              {"grad_size_w", &grad_size_w, -kPlace, kPlace},
                              {"grad_size_h", &grad_size_h, -kPlace, kPlace},
                              {"border_r", &border_r, 0, 255},
                              {"border_g", &border_g, 0, 255},
                              {"border_b", &border_b, 0, 255},
                              {"border_a", &border_a, 0, 1}};
                for (const Field& f : fields) *f.value = gateNumber(gate, f.key, *f.value, f.lo, f.hi);
                color_inner = stringKey(gate, "color_inner", color_inner);
                color_mid = stringKey(gate, "color_mid", color_mid);
                color_outer = stringKey(gate, "color_outer", color_outer);
                paintUrl = confineAssetPath(stringKey(gate, "paint_url"), "Torbild", normalizePaintUrl);
            }
            for (const Json& item : jsonArray(reply, "boot_assets")) {
                if (!item.is_string()) continue;
                std::string path = keptWhenConfined(item.get<std::string>(), "Vorladeliste", webAssetPath);
                if (!path.empty()) preloadList.push_back(std::move(path));
            }
            if (!idleModel.empty()) gfx::Model::get(assetPath(idleModel)); // the cache keeps it loading
            if (league < 1) {
                levelDone = true;
            } else {
                const long long ms = static_cast<long long>(std::time(nullptr)) * 1000;
                levelRequest = getLevelParsedAsync(app.config.api_base + "get_level.php?league=" +
                                                   std::to_string(league) + "&_t=" + std::to_string(ms));
            }
            statusText = std::string(tr("load.asset")) + " \xE2\x80\xA6";
        } else {
            errorText = reply.is_discarded()
                            ? std::string(tr("load.dataFail")) + " (HTTP " + std::to_string(r.status) + ")"
                            : stringKey(reply, "message", tr("load.dataFail"));
            logWarn("[loader] " + errorText);
            return;
        }
    }

    if (tasks::ready(levelRequest)) {
        JsonReply fetched = levelRequest.get();
        levelDone = true;
        const HttpResponse& r = fetched.http;
        const Json& level = fetched.json;
        SessionState& s = app.session;
        if (!level.is_object() || boolKey(level, "error")) {
            s.preloadedLevel.clear();
            s.preloadedLevelLeague = 0;
        } else {
            s.preloadedLevel = r.body;
            s.preloadedLevelLeague = league;
            const std::string floor = stringKey(level, "floor_texture");
            if (!floor.empty() && floor.rfind("http", 0) != 0 && floor.rfind("//", 0) != 0)
                floorTexture = confineAssetPath(floor, "Ladebildschirm-Boden", stripLeadingSlashes);
        }
    }

    if (!preloadStarted && loaderDone && levelDone && errorText.empty()) {
        if (!floorTexture.empty() && std::find(preloadList.begin(), preloadList.end(), floorTexture) == preloadList.end())
            preloadList.push_back(floorTexture);
        preloadMarks.assign(preloadList.size(), false);
        preloadStarted = true;
        preloadStartedAt = now();
        preloadCount = 0;
        statusText = std::string(tr("load.asset")) + " 0 / " + std::to_string(preloadList.size());
        if (preloadList.empty()) finishPreload();
    }

    if (tasks::ready(grantRequest)) {
        JsonReply fetched = grantRequest.get();
        const Json& reply = fetched.json;
        if (reply.is_object() && boolKey(reply, "maintenance")) {
            entering = false;
            errorText = stringKey(reply, "message", tr("load.maint"));
            return;
        }
        joinTokenRequest = postJsonParsedAsync(app.config.api_base + "arena_ws_join_token.php",
                                               Json{{"arena_id", league}}.dump());
    }

    if (tasks::ready(joinTokenRequest)) {
        JsonReply fetched = joinTokenRequest.get();
        const HttpResponse& r = fetched.http;
        const Json& reply = fetched.json;
        entering = false;
        const auto token = reply.is_object() ? reply.find("ws_join_token") : reply.end();
        const bool hasToken = reply.is_object() && token != reply.end() && token->is_string();
        if (reply.is_object() && boolKey(reply, "ok") && hasToken) {
            app.session.loaderReplyText = loaderReply;
            app.enterArena(league, token->get<std::string>());
        } else if (reply.is_discarded()) {
            errorText = std::string(tr("load.enterFail")) + " (HTTP " + std::to_string(r.status) + ")";
        } else {
            errorText = stringKey(reply, "message", tr("load.enterDeny"));
        }
    }
}

void LoaderScreen::finishPreload() {
    preloadCount = static_cast<int32_t>(preloadList.size());
    preloadFinished = true;
    preloadFinishedAt = now();
    statusText = tr("load.done");
    preconnectArena(app);
}

void LoaderScreen::preloadModels() {
    if (!preloadStarted || preloadFinished) return;
    for (size_t i = 0; i < preloadList.size(); ++i) {
        if (preloadMarks[i]) continue;
        if (!entryDone(preloadList[i])) continue;
        preloadMarks[i] = true;
        preloadCount += 1;
        statusText = std::string(tr("load.asset")) + " " + std::to_string(preloadCount) + " / " +
                     std::to_string(preloadList.size());
    }
    if (preloadCount >= static_cast<int32_t>(preloadList.size()) || now() - preloadStartedAt >= 30.0) finishPreload();
}

void LoaderScreen::refreshEntryGrant() {
    if (entering || grantRequest.valid() || joinTokenRequest.valid() || !errorText.empty()) return;
    entering = true;
    errorText.clear();
    preconnectArena(app);
    grantRequest = postJsonParsedAsync(app.config.api_base + "gameloop.php", "{\"action\":\"refresh_arena_entry_grant\"}");
}
