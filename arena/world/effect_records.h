#pragma once
// Short-lived records of the arena picture: fragments, smoke, blood, heal marks, burning ground,
// birds, weather, and the glow and swipe trail of alloyed weapons. The emitters append them, the
// world render ages, moves, prunes and draws them. Positions are world units, times seconds.
#include <cstdint>
#include <string>
#include <vector>

// A tumbling solid fragment: 1 leaf, 2 twig, 3 chip (stone or plaster), 4 wood splinter.
struct Particle {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float r = 1, g = 1, b = 1; // linear colour
    float rotX = 0, rotY = 0, rotZ = 0;
    float spinX = 0, spinY = 0, spinZ = 0;
    float size = 0.1f;
    float length = 0.1f;
    float age = 0;
    float phase = 0;
    int32_t kind = 0;
    int32_t bounces = 0;
    bool landed = false;
};

// A soft billboard of dust or smoke.
struct SmokePuff {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float r = 1, g = 1, b = 1;
    float age = 0;
    float lifetime = 1;
    float width = 1, height = 1;
    float phase = 0;
    float alpha = 1;
};

// 0 mist, 1 drop, 2 hit splash (a splash does not move).
struct BloodDrop {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float age = 0;
    float lifetime = 1;
    float size = 1;
    int32_t kind = 0;
};

// A flat decal on the floor.
struct BloodPool {
    float x = 0, z = 0;
    float age = 0;
    float lifetime = 9;
    float radius = 1;
    float rotation = 0;
    bool large = false;
};

struct HealMark {
    float x = 0, z = 0;
    float age = 0;
    float lifetime = 1.65f;
};

// A burning patch of ground; only the owner's own zones deal damage.
struct FlameZone {
    float x = 0, z = 0;
    double startTime = 0, endTime = 0; // window clock
    int64_t ownerId = 0;
};

struct Bird {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float age = 0;
    float width = 1.2f;
    float height = 0.744f;
};

struct WeatherParticle {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float phase = 0;
    float width = 0.2f;
    float length = 0.8f;
};

struct RainSplash {
    float x = 0, z = 0;
    float age = 0;
    float lifetime = 0.3f;
    float size = 0.3f;
};

struct LightningBolt {
    float x = 0, z = 0;
    float centreY = 0;
    float height = 0;
    float width = 0;
    float age = 0;
    float lifetime = 0.2f;
};

struct LightningFire {
    float x = 0, y = 0, z = 0;
    float width = 1, height = 1;
    float age = 0;
    float lifetime = 1;
};

// Sparks rising from an alloyed weapon.
struct GlowParticle {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float age = 0, lifetime = 1;
    float size = 0.03f;
};

struct GlowEmitter {
    std::vector<GlowParticle> particles;
    double lastTime = 0; // window clock of the last update, 0 = never
    float accumulator = 0;
};

struct TrailSample {
    float baseX = 0, baseY = 0, baseZ = 0;
    float tipX = 0, tipY = 0, tipZ = 0;
    double time = 0;
};

// How long a blade position stays in its trail, seconds.
constexpr double kSwipeTrailSec = 0.18;

// The blade's last positions during an attack, oldest first.
struct SwipeTrail {
    std::vector<TrailSample> samples;
};
