// The arena's 3D frame: background, frame settings, the passes in their order, the upscaler
// hand-off on Vulkan, and the weather tint and lightning flash over the scene rectangle.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/effect_rules.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"
#include "vk/dlss.h"
#include "vk/vkr.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

gfx::FrameState ArenaScreen::worldFrameState() const {
    const Config& c = app->config;
    gfx::FrameState f;
    f.view = wr::toMat(viewMatrix);
    f.proj = wr::toMat(projMatrix);
    f.ambient = gfx::hexToLinear(0xFFF8F0, 0.72f);
    f.hemiSky = gfx::hexToLinear(0xFFF4E6, 0.32f);
    f.hemiGround = gfx::hexToLinear(0x6B5038, 0.32f);
    f.lights = {{glm::normalize(glm::vec3(55, 95, 40)), gfx::hexToLinear(0xFFF6EA, c.sunIntensity())},
                {glm::normalize(glm::vec3(-55, 70, -45)), gfx::hexToLinear(0xFFEED8, 0.38f)}};
    f.exposure = c.exposure();
    f.desaturation = c.low_health_desat ? lowHealthDesaturation(world.serverHp, world.serverMaxHp) : 0.0f;
    f.aces = true;
    f.shadows = c.shadowsEnabled();
    f.shadowFocus = glm::vec3(playerX, 0, playerZ);
    f.shadowHalfExtent = c.sceneRange();
    f.shadowMapSize = c.shadowMapSize();
    f.rtShadows = c.raytracing && c.vulkan && !c.performance_mode;
    return f;
}

void ArenaScreen::drawWorld(ImDrawList* drawList, ImVec2 display) {
    const Config& c = app->config;
    const float dt = ImGui::GetIO().DeltaTime;
    const ImVec2 rectMin(viewRectMin.first, viewRectMin.second), rectMax(viewRectMax.first, viewRectMax.second);

    const bool letterboxed = rectMin.x > 0.5f || display.x - 0.5f > rectMax.x;
    drawList->AddRectFilled(ImVec2(0, 0), display, letterboxed ? IM_COL32(0x0A, 0x08, 0x06, 255) : IM_COL32(0x45, 0x30, 0x20, 255));

    // The upscaler works at the world viewport's size, the same for both calls of a frame: another
    // size (the display's, with a pillarboxed view) would rebuild its images and lose its history.
    const int w = std::max(int(rectMax.x - rectMin.x), 1), h = std::max(int(rectMax.y - rectMin.y), 1);
    dlss::applyMode(w, h, dlss::resolveMode(c.dlss, c.graphics));

    scene.begin(worldFrameState(), rectMin, rectMax);
    const wr::CameraAxes cam = wr::cameraAxes(viewMatrix);
    frameRight = cam.right;
    frameUp = cam.up;
    drawFloor();
    // One budget for everything the frame draws into the world, following recent frame times.
    worldBudget.frameAt(now());
    worldBudget.clear();
    drawDecor(dt);
    chooseCrowd();
    drawChosenDecor();
    drawPickups(dt);
    drawActors(dt);
    if (dt > 0) drawEffects(dt);
    drawWeather(dt);
    scene.prepareShadows();

    // The upscaler takes the frame only when every step of its road works; any failure falls back
    // to the scene's own draw callback.
    bool placed = false;
    if (dlss::applyMode(w, h, dlss::resolveMode(c.dlss, c.graphics)) && dlss::beginRenderPass()) {
        scene.commit();
        const bool ok = scene.renderNow();
        dlss::setCamera(viewMatrix.data(), projMatrix.data(), 1.0f, 1000.0f);
        if (ok && dlss::evaluate() && vkr::submitMidFrame()) {
            if (void* out = dlss::outputTexture()) {
                drawList->AddImage(reinterpret_cast<ImTextureID>(out), rectMin, rectMax, ImVec2(0, 0), ImVec2(1, 1));
                placed = true;
            } else {
                scene.uncommit();
            }
        } else {
            dlss::endRenderPass();
            scene.uncommit();
        }
    }
    if (!placed) scene.end(drawList);

    if (c.hide_weather) return;
    if (const uint32_t tint = weatherTint(weatherEffect)) drawList->AddRectFilled(rectMin, rectMax, tint);
    if (const uint32_t flash = lightningFlashColour(weatherParams.flash)) drawList->AddRectFilled(rectMin, rectMax, flash);
}
