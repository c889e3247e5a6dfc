#include "ui/texture_cache.h"

namespace {
TextureHooks g_hooks;
}

void setTextureHooks(const TextureHooks* hooks) { g_hooks = hooks ? *hooks : TextureHooks{}; }
void clearTextureCache() {}
