#pragma once
// Pure rules of the arena picture: the effect random numbers, name tests on decor paths, coin
// looks, weather tables and the small formulas the world render shares. No drawing here.
#include "arena/world/effect_records.h"
#include "arena/world/storm_weather.h"

#include <cstdint>
#include <string>
#include <vector>

// Effect random numbers: one LCG step of state, a float in [0, 1). Every user shares one state,
// so a fixed seed gives a fixed picture.
float effectRandom(uint32_t& state);
// A stable float in [0, 1] for a pair of numbers (no state).
float hash01(uint32_t a, uint32_t b);

// The hit shake of an actor whose hit flash ends at until.
void hitShake(double now, double until, float& x, float& z);

// Name tests on a decor path (ASCII lower-cased, substring).
bool isWallPiece(const std::string& path);
bool isGatePiece(const std::string& path);
bool isSwayingPlant(const std::string& path);
bool isTallGrass(const std::string& path);
// Birds rise from trees, bushes and numbered grass files ("grass3.glb"), not from other grass.
bool isBirdCover(const std::string& path);

std::string coinModelPath(const std::string& type);
uint32_t coinColour(const std::string& type); // 0xRRGGBB

// Rain, storm and thunder: weathers whose particles are streaks.
bool isRainLike(const std::string& name);
// Particles a weather keeps (a quarter in performance mode); 0 for names without particles.
int weatherParticleCount(const std::string& name, bool performanceMode);
// The screen tint of a weather as a packed draw-list colour (alpha high); 0 for none.
uint32_t weatherTint(const std::string& name);
// The lightning flash as a packed draw-list colour; 0 when it is too faint to draw.
uint32_t lightningFlashColour(float flash);

// Ghost marks older than 2.4 s go, in order.
template <class Mark> void pruneStaleTimes(std::vector<Mark>& marks, double now) {
    std::erase_if(marks, [&](const Mark& m) { return now - m.at >= 2.4; });
}

// The push of one mover on tall grass of radius r at (gx, gz): strength e in 0..1 and the push
// vector; false when the mover is too slow, too far or weaker than strength already is.
bool grassPushFrom(float px, float pz, float vx, float vz, float gx, float gz, float r, float& strength, float& pushX,
                   float& pushZ);

// Low-health desaturation: none at half health and above, full at 0 (a smoothstep).
float lowHealthDesaturation(double hp, double maxHp);
