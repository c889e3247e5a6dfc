#pragma once
// The login screen's animated scene: dust motes, blood dripping from the blade into a growing
// pool, and stones cracking out of the wall, falling and shattering with a shake. The simulation
// is plain data driven by one seeded generator, so a given seed and frame times always give the
// same scene; drawing lives in the screen.
#include <cstdint>
#include <string>
#include <vector>

struct LoginParticle {
    float x = 0, y = 0;   // display pixels
    float vx = 0, vy = 0; // pixels per second
    float age = 0, life = 0;
    float size = 0;
    int kind = 0; // 0 dust mote, 1 blood drip
};

struct WallPiece {
    int spot = 0;
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float angle = 0, spin = 0;
    float crack = 0;
    float scale = 1, alpha = 1;
    bool falling = false;
    bool fragment = false;
    bool dust = false;
};

struct WallSpot {
    float x, y; // fractions of the background picture
    const char* stone;
    const char* hole;
};
inline constexpr int kWallSpotCount = 8;
extern const WallSpot kWallSpots[kWallSpotCount];

// Where the background picture lies on the display this frame.
struct BackdropRect {
    float x0 = 0, y0 = 0; // top left, shake included
    float pw = 0, ph = 0; // size
    float W = 0, H = 0;   // display
    float s = 1;          // UI scale
};

struct LandingScene {
    std::vector<LoginParticle> particles;
    std::vector<WallPiece> pieces;
    std::vector<int> brokenSpots;
    float crackTimer = 0;
    float crackDelay = 0;
    int crackCount = 0;
    float shakeTime = 0;
    float shakeAmp = 0;
    float shakeX = 0, shakeY = 0;
    int pendingStoneSounds = 0;
    float moteAccA = 0, moteAccB = 0, dripAcc = 0;
    float poolLevel = 0;
    uint32_t rngState = 1;

    float hiltX = 0.443f, hiltY = 0.498f;
    float tipX = 0.428f, tipY = 0.576f;
    float poolX = 0.428f, poolY = 0.835f;

    // One step of the linear congruential generator; a value in [0, 1).
    float random();
    // This frame's shake offset from the time left and the UI clock t.
    void updateShake(float dt, double t);
    // Emission, particle motion, cracks and falling stones for one frame (dt already sanitised).
    void step(float dt, const BackdropRect& rect);
    // Blade points moved by one fraction of the picture each, clamped to [0, 1]. False when the
    // document is not an object; keys that are missing or not numbers keep their value.
    bool readBlade(const std::string& jsonText);
    std::string bladeJson() const;
};

// The same generator on a state of its own (the blood pool's fixed pattern).
float lcgNext(uint32_t& state);
// dt as the animation takes it: 0.016 s in place of 0 or anything over 0.1 s.
float sanitizeSceneDt(float dt);
// Squared distance from a point to the segment a-b.
float segmentDistanceSq(float px, float py, float ax, float ay, float bx, float by);
