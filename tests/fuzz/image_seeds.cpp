// Writes a seed corpus for the decoder fuzz target: one small valid picture per format, each
// behind the selector byte that the target reads first.
#include "image_test_support.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto rgba = imgtest::quadrantImage(16, 12);
    const std::pair<const char*, std::string> seeds[] = {
        {"png", imgtest::encodePng(rgba, 16, 12)},
        {"jpeg", imgtest::encodeJpeg(rgba, 16, 12)},
        {"webp", imgtest::encodeWebP(rgba, 16, 12)},
        {"svg", imgtest::quadrantSvg(16, 12)},
        {"svg-clip", "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><clipPath id='c'>"
                     "<circle cx='4' cy='4' r='2'/></clipPath><rect width='8' height='8' fill='red'/>"
                     "<use href='#r' x='1'/><rect id='r' width='4' height='4' clip-path='url(#c)'/></svg>"},
    };
    for (const auto& [name, bytes] : seeds) imgtest::writeFile(folder + "/" + name, std::string(1, '\0') + bytes);
    return 0;
}
