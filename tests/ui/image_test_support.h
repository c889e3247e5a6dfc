/*
 * Builds a small four-coloured picture in memory and turns it into PNG, JPEG, WebP or SVG data
 * held in a std::string, so no picture files are needed. The raster encoders take tightly packed
 * RGBA rows, as quadrantImage produces them, and pixelAt reads the same layout back for
 * comparison.
 */
#pragma once
// Helpers of the image tests: encoders that make test pictures at run time.
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

// Quadrants of distinct colours, so a decode that mixes up rows, columns or channels shows.
inline std::vector<unsigned char> quadrantImage(int width, int height) {
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Halves round down: at width 5, columns 2 to 4 count as right. The SVG draws
            // rectangles of width / 2, so both pictures agree for even sizes.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            p[0] = right ? 255 : 0;
            p[1] = bottom ? 255 : 0;
            // Gives blue top left, red top right, green bottom left and white bottom right.
            p[2] = (right != bottom) ? 0 : 255;
            p[3] = 255;
        }
    }
    return rgba;
}

// The stb writers may deliver their output in several pieces, so each call appends to the string
// passed as context.
inline void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

inline std::string encodePng(const std::vector<unsigned char>& rgba, int width, int height) {
    std::string out;
    stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

inline std::string encodeJpeg(const std::vector<unsigned char>& rgba, int width, int height) {
    std::string out;
    // JPEG is lossy and has no alpha, so decoded colours need a tolerance even at quality 95.
    stbi_write_jpg_to_func(appendBytes, &out, width, height, 4, rgba.data(), 95);
    return out;
}

inline std::string encodeWebP(const std::vector<unsigned char>& rgba, int width, int height) {
    uint8_t* data = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    // The encoder allocated this buffer, so it is released with WebPFree after the string has
    // copied it.
    WebPFree(data);
    return out;
}

// An SVG of the same quadrants as quadrantImage.
inline std::string quadrantSvg(int width, int height) {
    const std::string w = std::to_string(width / 2);
    const std::string h = std::to_string(height / 2);
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\">" + "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" +
           h + "\" fill=\"#0000ff\"/>" + "<rect x=\"" + w + "\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#ff0000\"/>" + "<rect x=\"0\" y=\"" + h + "\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#00ff00\"/>" + "<rect x=\"" + w + "\" y=\"" + h + "\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#ffffff\"/></svg>";
}

// RGBA of pixel (x, y).
inline std::vector<int> pixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y) {
    // There is no bounds check: x must be below width and y below the picture's height.
    const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace imgtest
