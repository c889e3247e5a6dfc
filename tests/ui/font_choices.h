#pragma once
// The two choices of display face the client meets: Debian's own faces, and the served display face
// (the one the data folder's download brings, here its Noto twin).
#include "ui/fonts.h"

#include <string>
#include <vector>

struct FontChoice {
    const char* name;
    FontPaths paths;
};

inline std::vector<FontChoice> displayFaceChoices() {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    return {{"Debian faces", resolveFontPaths("", "")},
            {"served display face", resolveFontPaths(noto + "NotoSerifDisplay-Regular.ttf", noto + "NotoSerifDisplay-Bold.ttf")}};
}
