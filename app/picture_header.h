#pragma once
// What the first bytes of a file say about the picture it holds, before anything is decoded.
#include <cstddef>

enum class ImageKind { Unknown, Png, Jpeg, WebP, Svg };

// The format the bytes themselves announce; Unknown when they carry no known signature.
ImageKind sniffImageKind(const unsigned char* data, size_t size);

// True when the bytes begin as a picture of any format the program can be sent (those of
// sniffImageKind, GIF, BMP, icons and TGA): a file under a picture's name that does not is none.
bool pictureHeader(const unsigned char* data, size_t size);
