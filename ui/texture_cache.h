#pragma once
#include <imgui.h>

// Texture creation on the Vulkan path goes through these hooks; the OpenGL path installs none.
struct TextureHooks {
    void* (*create)(const unsigned char* rgba, int width, int height, ImTextureID* outId) = nullptr;
    void (*destroy)(void* handle) = nullptr;
};

void setTextureHooks(const TextureHooks* hooks);
void clearTextureCache();
