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

// Only the difference between two readings has a meaning. The steady clock does not jump when the
// system time is changed, so the preload time limit is not cut short or stretched.
double steadySeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// A failure counts as done, because the preload waits for its count to reach the list size and one
// broken file would otherwise hold it until the time limit.
bool preloadEntryDone(const std::string& path) {
    const size_t n = path.size();
    // The length test comes first so that n - 4 cannot wrap around on a short path. A mixed
    // spelling such as ".Glb" does not match and takes the plain asset route below.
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
    : clock(steadySeconds), entryDone(preloadEntryDone), app(a), rng(static_cast<uint32_t>(std::time(nullptr))) {
    league = l;
    createdAt = now();
    setLanguage(app.config.language);
    statusText = std::string(tr("load.start")) + tr("load.device") + "desktop";
    for (int i = 0; i < 16; ++i) spawnEmber();
    emberTimer = 0.42f + 0.48f * uniform();
    std::string url = app.config.api_base + "client/loader.php";
    // A league below 1 leaves the query out, and pollLoader then asks for no level either.
    if (league >= 1) url += "?league=" + std::to_string(league);
    // Parsed on the worker with the replies' array and text limits, as every other reply.
    loaderRequest = tasks::run([url] { return parseReply(Http::get(url, Http::kLevelMaxBytes), redactSecrets(url)); });
}

LoaderScreen::~LoaderScreen() = default;

double LoaderScreen::now() const { return clock(); }

// The shift leaves 24 random bits, which a float holds exactly. The largest value, 16777215, gives
// just under 1, so the result stays in [0, 1).
float LoaderScreen::uniform() { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }

// Each block waits for one future. Taking the result leaves that future invalid, so a block runs
// once per request, and refreshEntryGrant can tell from valid() whether a request is still under
// way.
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
            readLoaderReply(reply, *this);
            if (!idleModel.empty()) gfx::Model::get(assetPath(idleModel)); // the cache keeps it loading
            // Without a league there is no level to wait for; the preload below would never start
            // if this stayed false.
            if (league < 1) {
                levelDone = true;
            } else {
                // The time makes the URL differ from one second to the next, so a cache keyed on
                // the URL does not answer with an old level.
                const long long ms = static_cast<long long>(std::time(nullptr)) * 1000;
                levelRequest = getLevelParsedAsync(app.config.api_base + "get_level.php?league=" +
                                                   std::to_string(league) + "&_t=" + std::to_string(ms));
            }
            statusText = std::string(tr("load.asset")) + " \xE2\x80\xA6";
        } else {
            // A body that is not JSON has no message to show, so the HTTP status is given instead,
            // for example "(HTTP 502)" for a gateway's HTML page.
            errorText = reply.is_discarded()
                            ? std::string(tr("load.dataFail")) + " (HTTP " + std::to_string(r.status) + ")"
                            : stringKey(reply, "message", tr("load.dataFail"));
            logWarn("[loader] " + errorText);
            return;
        }
    }

    if (tasks::ready(levelRequest)) {
        JsonReply fetched = levelRequest.get();
        // Set for an unusable level too: the preload then goes on without a floor texture, and the
        // session's level is emptied so that an earlier league's text does not stay behind.
        levelDone = true;
        const HttpResponse& r = fetched.http;
        const Json& level = fetched.json;
        SessionState& s = app.session;
        const LevelReplyRead read = readLevelReply(level);
        if (!read.usable) {
            s.preloadedLevel.clear();
            s.preloadedLevelLeague = 0;
        } else {
            s.preloadedLevel = r.body;
            s.preloadedLevelLeague = league;
            floorTexture = read.floorTexture;
        }
    }

    if (!preloadStarted && loaderDone && levelDone && errorText.empty()) {
        // The floor texture joins the list before the marks are sized from it, and only once, so
        // the total shown counts it a single time.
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
        if (std::optional<std::string> refusal = readGrantRefusal(reply)) {
            entering = false;
            errorText = std::move(*refusal);
            return;
        }
        joinTokenRequest = postJsonParsedAsync(app.config.api_base + "arena_ws_join_token.php",
                                               Json{{"arena_id", league}}.dump());
    }

    if (tasks::ready(joinTokenRequest)) {
        JsonReply fetched = joinTokenRequest.get();
        const HttpResponse& r = fetched.http;
        const Json& reply = fetched.json;
        // entering stays true across both the grant and the token request and is dropped here
        // whatever the token reply says.
        entering = false;
        JoinTokenRead read = readJoinTokenReply(reply, r.status);
        if (read.token) {
            app.session.loaderReplyText = loaderReply;
            app.enterArena(league, *read.token);
        } else {
            errorText = std::move(read.errorText);
        }
    }
}

// Also reached when the time limit runs out, so the count is set to the full size even if some
// entries are unfinished.
void LoaderScreen::finishPreload() {
    preloadCount = static_cast<int32_t>(preloadList.size());
    preloadFinished = true;
    preloadFinishedAt = now();
    statusText = tr("load.done");
    preconnectArena(app);
}

void LoaderScreen::preloadModels() {
    // preloadMarks gets its size when the preload starts, so indexing it before that would run
    // past its end.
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

// Starts the entry; pollLoader takes the grant reply and then asks for the join token. A second
// press during either request does nothing, nor does one while an error is standing.
void LoaderScreen::refreshEntryGrant() {
    if (entering || grantRequest.valid() || joinTokenRequest.valid() || !errorText.empty()) return;
    entering = true;
    errorText.clear();
    preconnectArena(app);
    grantRequest = postJsonParsedAsync(app.config.api_base + "gameloop.php", "{\"action\":\"refresh_arena_entry_grant\"}");
}
