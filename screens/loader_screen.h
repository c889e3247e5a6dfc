#pragma once
#include "app/http.h"
#include "app/json_reply.h"
#include "gfx/scene.h"
#include "screens/loader_reply.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

class AppContext;

// One spark of the loading screen's backdrop.
struct Ember {
    float x = 0;      // fraction of the display width
    float y = 0;      // fraction of the display height
    float driftX = 0; // unscaled pixels over the ember's life
    float riseY = 0;  // unscaled pixels, negative: upwards
    float size = 0;
    float life = 0;   // seconds
    float age = 0;
    int32_t kind = 0; // 0 glow, 1 streak, 2 bright glow
};

// The arena loading screen (state 2): fetches the loader description and the level, preloads the
// listed assets and models, shows the briefing with the enter button, and hands over to the arena
// with an entry grant and a join token. What the loader's reply sets is held in its fields.
class LoaderScreen : public LoaderReplyFields {
public:
    LoaderScreen(AppContext& app, int league);
    ~LoaderScreen();
    LoaderScreen(const LoaderScreen&) = delete;
    LoaderScreen& operator=(const LoaderScreen&) = delete;

    void draw(float dt);
    void pollLoader();
    void preloadModels();
    void refreshEntryGrant();
    // Steady-clock seconds; tests put their own clock here.
    std::function<double()> clock;
    // Whether a preload entry is finished (asked again every frame until it is).
    std::function<bool(const std::string&)> entryDone;

    AppContext& app;
    double createdAt = 0;
    std::future<JsonReply> loaderRequest, grantRequest, joinTokenRequest;
    // Parsed on the worker: a level document is the largest reply the client reads.
    std::future<JsonReply> levelRequest;
    std::string loaderReply;
    bool loaderDone = false, levelDone = false;
    std::string errorText;
    std::string floorTexture;
    std::vector<bool> preloadMarks;
    bool preloadStarted = false;
    double preloadStartedAt = 0;
    int32_t preloadCount = 0;
    bool preloadFinished = false;
    double preloadFinishedAt = 0;
    float shownPercent = 0, shownPercentLead = 0;
    std::string statusText;
    bool briefShown = false;
    double briefShownAt = 0;
    bool entering = false;
    std::vector<Ember> embers;
    float emberTimer = 0;
    std::mt19937 rng;
    gfx::Scene gateScene, briefScene;
    float contentHeight = 900;

    // Drawing.
    void spawnEmber();
    void updateEmbers(float dt);
    void drawLoaderBackdrop(ImDrawList* dl, ImVec2 display);
    void drawLoaderEmbers(ImDrawList* dl, ImVec2 display);
    float drawLoaderWelcome(ImDrawList* dl, ImVec2 pos, float width);
    void drawLoaderGate(ImDrawList* dl, ImVec2 pos, float side);
    void drawBrief(ImDrawList* dl, ImVec2 min, ImVec2 max, float alpha);
    void drawBriefGladiator(ImDrawList* dl, ImVec2 min, ImVec2 max, float fade);

private:
    float uniform();
    double now() const;
    void finishPreload();
};

// The model's bounding box after a rotation about the vertical axis.
void modelBoundsRotatedY(gfx::Model& model, float angle, glm::vec3& outMin, glm::vec3& outMax);

// Progress of one preload entry: true once it no longer needs asking.
bool preloadEntryDone(const std::string& path);
