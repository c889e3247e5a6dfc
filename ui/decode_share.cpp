#include "ui/decode_share.h"

#include "ui/image_decode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

PictureBudget& decodeWorkBudget() {
    static PictureBudget budget(kDecodeWorkBytes);
    return budget;
}

bool takeDecodeShare(const std::string& path, PictureCharge& charge) {
    // Where the header says how large the picture is: far in for a JPEG behind its metadata.
    constexpr size_t kHeaderBytes = 64 << 10;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Anything but a regular file is refused by the decode itself; it is not opened here.
    const bool regular = std::filesystem::is_regular_file(file, ec);
    const uintmax_t fileSize = regular ? std::filesystem::file_size(file, ec) : 0;
    int64_t share = !regular || ec ? 0 : int64_t(std::min<uintmax_t>(fileSize, uintmax_t(kMaxImageFileBytes)));
    PictureBudget& budget = decodeWorkBudget();
    // Asked every frame while it waits: the header is read only when the file itself fits.
    if (budget.used() > 0 && budget.used() + share > budget.limit()) return false;
    if (share > 0) {
        std::vector<unsigned char> head(kHeaderBytes);
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        int width = 0, height = 0;
        if (in.gcount() > 0 && imageDimensions(head.data(), size_t(in.gcount()), width, height))
            share += std::min(int64_t(width) * height, kMaxImagePixels) * 4;
    }
    // A decode larger than the whole budget runs alone.
    return charge.take(budget, std::clamp<int64_t>(share, 1, budget.limit()));
}
