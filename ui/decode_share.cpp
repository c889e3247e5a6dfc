#include "ui/decode_share.h"

#include "ui/image_decode.h"

#include <algorithm>
#include <deque>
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

// A huge decode counts as half the budget: it never keeps every other picture waiting.
int64_t capped(int64_t share) { return std::clamp<int64_t>(share, 1, std::max<int64_t>(decodeWorkBudget().limit() / 2, 1)); }

bool roomFor(int64_t share) {
    const PictureBudget& budget = decodeWorkBudget();
    return budget.used() + capped(share) <= budget.limit();
}

// The pictures that found no room, in the order they first asked, with the picture frame they
// last asked in. Main thread only.
struct Waiter {
    std::string name;
    uint64_t askedIn = 0;
};
std::deque<Waiter> g_line;

// True when no picture waits ahead of waiter. A picture not asked for in this frame or the one
// before (its screen has closed, its model is gone) leaves the line.
bool firstInLine(const std::string& waiter) {
    const uint64_t frame = pictureFrame();
    std::erase_if(g_line, [&](const Waiter& w) { return w.askedIn + 2 <= frame; });
    for (Waiter& w : g_line)
        if (w.name == waiter) w.askedIn = frame;
    return g_line.empty() || g_line.front().name == waiter;
}

bool wait(const std::string& waiter) {
    if (std::none_of(g_line.begin(), g_line.end(), [&](const Waiter& w) { return w.name == waiter; }))
        g_line.push_back({waiter, pictureFrame()});
    return false;
}

bool takeInTurn(const std::string& waiter, int64_t share, PictureCharge& charge) {
    if (!charge.take(decodeWorkBudget(), capped(share))) return wait(waiter);
    if (!g_line.empty() && g_line.front().name == waiter) g_line.pop_front();
    return true;
}

} // namespace

bool takeDecodeShare(const std::string& waiter, const std::string& path, PictureCharge& charge, int* width,
                     int* height) {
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
    if (!firstInLine(waiter) || !roomFor(share)) return wait(waiter);
    if (share > 0) {
        std::vector<unsigned char> head(kHeaderBytes);
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        share = shareOf(share, head.data(), size_t(std::max<std::streamsize>(in.gcount(), 0)), width, height);
    }
    return takeInTurn(waiter, share, charge);
}

bool takeDecodeShare(const std::string& waiter, const unsigned char* data, size_t size, PictureCharge& charge,
                     int* width, int* height) {
    const int64_t share = shareOf(int64_t(size), data, data ? size : 0, width, height);
    if (!firstInLine(waiter) || !roomFor(share)) return wait(waiter);
    return takeInTurn(waiter, share, charge);
}
