#pragma once
// Textures of pictures in the 3D scene (model materials, decor, the floor): sRGB with mip levels,
// repeated, made on OpenGL or on the Vulkan scene renderer, whole or in bands over several frames.
#include "gfx/model_loader.h"
#include "ui/texture_upload.h"

#include <cstdint>

namespace gfx {

// The sink of the renderer in use: its handle is the GL texture name, or the vks::Tex pointer.
TextureSink sceneTextureSink();
// OpenGL, in one call: 0 when the image holds no pixels.
uint32_t createGlTexture(const Image& image);

} // namespace gfx
