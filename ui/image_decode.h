#pragma once
// Image files to 8-bit RGBA (rows top to bottom, 4 bytes a pixel). Safe on any thread.
#include "app/log.h"
#include "app/picture_header.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Pictures larger than this are refused before any pixel memory is allocated; GPUs of the
// target class cannot hold a larger texture anyway.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(kMaxImageSide) * kMaxImageSide / 4;
// Files above this size are not read into memory.
constexpr int64_t kMaxImageFileBytes = int64_t(256) << 20;

// True when width x height is a picture this program accepts.
bool imageSizeAllowed(int64_t width, int64_t height);

// The decoder the extension of name chooses: ".svg" and ".webp" (any case) theirs, else Unknown
// (stb_image, or the one the content announces).
ImageKind imageKindOfName(const std::string& name);

// Decodes bytes with the decoder the extension of name chooses (".svg", ".webp", else stb_image);
// when that fails, with the one the content announces. The failure line names the extension's
// decoder; FailureLog::Quiet leaves it out. name is only used for that choice and for log lines.
bool decodeImageBytes(const unsigned char* data, size_t size, const std::string& name, int& width,
                      int& height, std::vector<unsigned char>& pixels, FailureLog log = FailureLog::Written);

// Reads a whole file and decodes it. An empty file fails without a log line.
bool decodeImageFile(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels);
// The reading half of decodeImageFile, with its log lines; an empty file gives true and no bytes.
bool readImageFile(const std::string& path, std::vector<unsigned char>& bytes);
// Its opening half: in is at the file's start and size is its length, or false with its log line.
bool openImageFile(const std::string& path, std::ifstream& in, int64_t& size);

// The size the content announces before anything is decoded (SVG: the largest it is drawn at);
// false when the header tells none.
bool imageDimensions(const unsigned char* data, size_t size, int& width, int& height);
