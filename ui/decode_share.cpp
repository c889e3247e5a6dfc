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

namespace {

// What a decode of encoded bytes holds: the bytes and the pixels their header announces.
int64_t shareOf(int64_t encodedBytes, const unsigned char* head, size_t headBytes, int* width, int* height) {
    int w = 0, h = 0;
    if (headBytes > 0 && imageDimensions(head, headBytes, w, h)) encodedBytes += std::min(int64_t(w) * h, kMaxImagePixels) * 4;
    else w = h = 0;
    if (width) *width = w;
    if (height) *height = h;
    return encodedBytes;
}

// A decode larger than the whole budget runs alone.
bool takeShare(int64_t share, PictureCharge& charge) {
    PictureBudget& budget = decodeWorkBudget();
    return charge.take(budget, std::clamp<int64_t>(share, 1, budget.limit()));
}

bool roomFor(int64_t bytes) {
    const PictureBudget& budget = decodeWorkBudget();
    return budget.used() == 0 || budget.used() + bytes <= budget.limit();
}

} // namespace

bool takeDecodeShare(const std::string& path, PictureCharge& charge, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    // Where the header says how large the picture is: far in for a JPEG behind its metadata.
    constexpr size_t kHeaderBytes = 64 << 10;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Anything but a regular file is refused by the decode itself; it is not opened here.
    const bool regular = std::filesystem::is_regular_file(file, ec);
    const uintmax_t fileSize = regular ? std::filesystem::file_size(file, ec) : 0;
    int64_t share = !regular || ec ? 0 : int64_t(std::min<uintmax_t>(fileSize, uintmax_t(kMaxImageFileBytes)));
    // Asked every frame while it waits: the header is read only when the file itself fits.
    if (!roomFor(share)) return false;
    if (share > 0) {
        std::vector<unsigned char> head(kHeaderBytes);
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        share = shareOf(share, head.data(), size_t(std::max<std::streamsize>(in.gcount(), 0)), width, height);
    }
    return takeShare(share, charge);
}

bool takeDecodeShare(const unsigned char* data, size_t size, PictureCharge& charge, int* width, int* height) {
    const int64_t share = shareOf(int64_t(size), data, data ? size : 0, width, height);
    if (!roomFor(share)) return false;
    return takeShare(share, charge);
}
