/*
 * Makes sRGB scene textures with mip levels on the active renderer. The sink is a set of callbacks
 * around one 64-bit handle: begin creates the texture, rows sends a band of one level and drop
 * deletes it, with a closing step on Vulkan. The one-call OpenGL path shares the same helpers but
 * has the driver build the smaller levels from level 0.
 */
#include "gfx/scene_textures.h"

#include "vk/vkr.h"
#include "vk/vks.h"

#include <glad/gl.h>

#include <algorithm>

namespace gfx {

namespace {

uint32_t beginGl() {
    const uint32_t name = glBeginTexture(true);
    if (!name) return 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Anisotropic filtering is core from 4.6 and an extension before; the names are the same.
    constexpr GLenum kMaxAniso = 0x84FF, kAniso = 0x84FE;
    float maxAniso = 0.0f;
    glGetFloatv(kMaxAniso, &maxAniso);
    // Without the feature the query leaves maxAniso at 0 and the parameter stays unset; with it, a
    // driver offering 16 is held to 8.
    if (maxAniso > 1.0f) glTexParameterf(GL_TEXTURE_2D, kAniso, std::min(maxAniso, 8.0f));
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

bool glRows(uint32_t name, int level, int width, int height, const unsigned char* rgba, int firstRow, int rows) {
    const bool sent = glTextureRows(name, level, width, height, rgba, firstRow, rows, GL_SRGB8_ALPHA8, 4);
    // Drains leftover errors, since createGlHeights judges its own upload by the next glGetError.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return sent;
}

vks::Tex* tex(uint64_t handle) { return reinterpret_cast<vks::Tex*>(static_cast<uintptr_t>(handle)); }

} // namespace

TextureSink sceneTextureSink() {
    TextureSink sink;
    sink.srgbMipLevels = true;
    if (vkr::active()) {
        sink.begin = [](int width, int height) {
            return uint64_t(reinterpret_cast<uintptr_t>(vks::beginTexture(width, height)));
        };
        sink.rows = [](uint64_t handle, int level, int, int, const unsigned char* rgba, int firstRow, int rows) {
            return vks::textureRows(tex(handle), level, rgba, firstRow, rows);
        };
        sink.finish = [](uint64_t handle) { vks::finishTexture(tex(handle)); };
        sink.drop = [](uint64_t handle) { vks::destroyTexture(tex(handle)); };
        return sink;
    }
    sink.begin = [](int, int) { return uint64_t(beginGl()); };
    sink.rows = [](uint64_t handle, int level, int width, int height, const unsigned char* rgba, int firstRow, int rows) {
        return glRows(uint32_t(handle), level, width, height, rgba, firstRow, rows);
    };
    sink.drop = [](uint64_t handle) {
        const GLuint name = GLuint(handle);
        glDeleteTextures(1, &name);
    };
    return sink;
}

uint32_t createGlTexture(const Image& image) {
    // Sizes multiply as size_t, so large dimensions do not overflow int; a 2 × 3 picture needs 24
    // bytes.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return 0;
    const uint32_t name = beginGl();
    if (!name) return 0;
    glRows(name, 0, image.width, image.height, image.pixels.data(), 0, image.height);
    // glRows leaves nothing bound, so the texture is bound again for the mip levels.
    glBindTexture(GL_TEXTURE_2D, name);
    glGenerateMipmap(GL_TEXTURE_2D);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

} // namespace gfx
