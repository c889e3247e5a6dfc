#pragma once
#include "app/http.h"
#include "app/json_reply.h"
#include "gfx/scene.h"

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
// with an entry grant and a join token.
class LoaderScreen {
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
    int32_t league;
    double createdAt = 0;
    std::future<JsonReply> loaderRequest, grantRequest, joinTokenRequest;
    // Parsed on the worker: a level document is the largest reply the client reads.
    std::future<JsonReply> levelRequest;
    std::string loaderReply;
    bool loaderDone = false, levelDone = false;
    std::string errorText;
    std::string idleModel;
    int32_t trainingTier = 1;
    float char_left = 17, char_top = 23, char_right = 19, char_bottom = -9.5f, char_model_y = -0.8f,
          char_model_z = 0.38f, char_target_h = -1, grad_pos_x = 50, grad_pos_y = 42, grad_size_w = 88,
          grad_size_h = 72, border_r = 42, border_g = 34, border_b = 24, border_a = 0.28f;
    std::string color_inner = "#1a1410", color_mid = "#100c09", color_outer = "#0a0806";
    std::string paintUrl;
    std::string crateIcon = "assets/images/items/kiste.webp";
    std::string welcomeText = "Willkommen, Gladiator, in einer Welt voller Arenen,";
    std::string loreText;
    std::string floorTexture;
    std::vector<std::string> preloadList;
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
// A gate's paint_url cut to its "assets/..." path without query; empty when it has none.
std::string normalizePaintUrl(const std::string& url);
