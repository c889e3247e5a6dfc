// Which first bytes make a picture: the downloader keeps a file under a picture's name only then.
#include "app/picture_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PictureHeader, FirstBytesOfEachFormatAndOfWhatIsNone) {
    // An uncompressed 2 x 1 TGA of 24 bits, and the same header with no image type.
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 1, tga[16] = 24;
    std::string untyped = tga;
    untyped[2] = 0;
    struct Case {
        std::string bytes;
        bool picture;
    };
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), true},
        {"\xff\xd8\xff\xe0", true},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), true},
        {"\xef\xbb\xbf\n <svg/>", true},
        {"<?xml version=\"1.0\"?>\n<svg/>", true},
        {"<!-- drawn by hand -->\r\n\t<svg/>", true},
        {"<" + std::string(2 << 20, '\0'), false}, // markup is text: no control bytes
        {"<svg" + std::string(60, '\0'), false},
        {"< svg/>", false},
        {"<", false},
        {"GIF89a", true},
        {std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14), true},
        {std::string("\0\0\1\0\1\0", 6), true},
        {tga, true},
        {untyped, false},
        {std::string(64, '\0'), false},
        {"just some text", false},
        {"\x89PN", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureHeader(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.picture)
            << testing::PrintToString(c.bytes);
}

} // namespace
