#include "media/sfx.h"

#include <algorithm>
#include <atomic>

namespace sfx {
namespace {
std::atomic<float> g_volume{0.3f};
}
void setVolume(float volume) { g_volume.store(std::clamp(volume, 0.0f, 1.0f)); }
float volume() { return g_volume.load(); }
// Sound output arrives with the media layer; until then effects are silent.
void play(const std::string&, float) {}
} // namespace sfx
