#pragma once
// Textures of the 3D scene by asset path, or one of the program's own painted textures whose name
// begins with ":". Separate from the UI texture cache; main thread only, never blocks. Pictures from
// files are charged to scenePictureBudget(): when it is full, the pictures not drawn lately go
// first (asked for again, they load anew), then a new picture is scaled down until it fits.
#include "gfx/model_loader.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PictureMaskSlot;

namespace gfx {

// The GPU handle (GL texture name, or the Vulkan texture pointer), 0 while not available. A texture
// asked for withHeights before it is made also gets the relief ground's heights (reliefHeights3d).
// Every spelling of one file (assetFileKey) shares one texture.
size_t texture3d(const std::string& name, bool withHeights = false);
// The heights of a relief texture as one float a texel (the luminance its relief reads), 0 when
// there are none: a software rasteriser reads one channel far faster than four.
size_t reliefHeights3d(const std::string& name);
// Which parts of a file's picture are opaque, told by the decode that draws it once that has ended
// (texture3d starts it); null until a load of the file has found room to decode.
std::shared_ptr<const PictureMaskSlot> textureMask3d(const std::string& name);
// True while a file's texture was asked for and is neither made nor given up: waiting for room to
// decode, decoding or going up.
bool texture3dLoading(const std::string& name);
// Worker body: reads and decodes one file; an empty image when that fails.
Image decodeTexture3d(const std::string& localPath);
// Paints a procedural texture; false for a name that is not one of them.
bool proceduralTexture(const std::string& name, Image& out);
// Names of the procedural textures, in table order.
const std::vector<std::string>& proceduralTextureNames();
// Destroys the cached textures (Vulkan path at shutdown); decodes still running are not waited for.
void releaseTextures3d();
// The worker body of file textures: decodeTexture3d unless a test sets another (null: back to it).
using Texture3dDecoder = std::function<Image(const std::string& localPath)>;
void setTexture3dDecoder(Texture3dDecoder decode);

float texNoise(float x, float y);
float texFbm(float x, float y);
void blendPixel(Image& image, int x, int y, float r, float g, float b, float a);
void softEllipse(Image& image, float cx, float cy, float rx, float ry, float r, float g, float b, float a);
float flameTongue(float u, float v, float centre, float width, float start);

} // namespace gfx
