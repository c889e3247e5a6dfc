#include "ui/decode_share.h"

#include "ui/image_decode.h"
#include "ui/turn_line.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

PictureBudget& decodeWorkBudget() {
    static PictureBudget budget(kDecodeWorkBytes);
    return budget;
}

PictureBudget& ownDecodeWork() {
    // Only counts: decodeWorkBudget's limit bounds both.
    static PictureBudget counted(std::numeric_limits<int64_t>::max() / 2);
    return counted;
}

int64_t decodeShareBytes(int64_t encodedBytes, int width, int height) {
    return encodedBytes + std::min(int64_t(std::max(width, 0)) * std::max(height, 0), kMaxImagePixels) * 4 * 2;
}

namespace {

// What a decode of encoded bytes holds (decodeShareBytes of what their header announces).
int64_t shareOf(int64_t encodedBytes, const unsigned char* head, size_t headBytes, int* width, int* height) {
    int w = 0, h = 0;
    if (headBytes == 0 || !imageDimensions(head, headBytes, w, h)) w = h = 0;
    if (width) *width = w;
    if (height) *height = h;
    return decodeShareBytes(encodedBytes, w, h);
}

// Models' decodes keep to the limit less the program's own part; those take the whole limit, and
// their own part whatever models hold. A decode alone starts however large it is.
bool roomFor(PictureLane lane, int64_t share) {
    const int64_t limit = decodeWorkBudget().limit(), kept = limit / kOwnDecodeParts;
    const int64_t own = ownDecodeWork().used(), all = decodeWorkBudget().used() + own;
    if (all == 0) return true;
    if (lane == PictureLane::Model) return all + share <= limit - kept;
    return all + share <= limit || own + share <= kept;
}

// The pictures that found no room, one line for each lane. Main thread only.
TurnLine g_lines[2];

TurnLine& lineOf(PictureLane lane) { return g_lines[lane == PictureLane::Own ? 0 : 1]; }

// True when no picture waits ahead of waiter: none of the program's own for a model's picture.
bool firstInLine(PictureLane lane, const std::string& waiter) {
    for (TurnLine& line : g_lines) line.dropStale();
    const bool first = lineOf(lane).firstInLine(waiter);
    if (lane == PictureLane::Model && !lineOf(PictureLane::Own).empty()) return false;
    return first;
}

bool wait(PictureLane lane, const std::string& waiter) {
    lineOf(lane).wait(waiter);
    return false;
}

// Decodes give their shares back on workers, never take them there: room found here stays.
bool takeInTurn(PictureLane lane, const std::string& waiter, int64_t share, PictureCharge& charge) {
    if (!roomFor(lane, share)) return wait(lane, waiter);
    share = std::max<int64_t>(share, 1);
    if (lane == PictureLane::Own) charge.take(ownDecodeWork(), share);
    else charge.takePastLimit(decodeWorkBudget(), share);
    lineOf(lane).leave(waiter);
    return true;
}

// Where the header says how large the picture is: far in for a JPEG behind its metadata.
constexpr size_t kHeaderBytes = 64 << 10;

// The file's size (0 for anything but a regular file, which the decode itself refuses) and, given
// head, its first bytes.
int64_t fileAndHead(const std::string& path, std::vector<unsigned char>* head) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(file, ec);
    const uintmax_t fileSize = regular ? std::filesystem::file_size(file, ec) : 0;
    const int64_t size = !regular || ec ? 0 : int64_t(std::min<uintmax_t>(fileSize, uintmax_t(kMaxImageFileBytes)));
    if (head && size > 0) {
        head->resize(kHeaderBytes);
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(head->data()), std::streamsize(head->size()));
        head->resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    }
    return size;
}

// takeDecodeShare of a file, its share told by shareOfHead from the file's size and its head;
// wholeFile when the decode holds the file's bytes.
template <class ShareOfHead>
bool takeFileShare(const std::string& waiter, const std::string& path, PictureCharge& charge, PictureLane lane,
                   bool wholeFile, ShareOfHead shareOfHead) {
    const int64_t size = fileAndHead(path, nullptr);
    // Asked every frame while it waits: the header is read only when the file itself fits.
    if (!firstInLine(lane, waiter) || !roomFor(lane, wholeFile ? size : 0)) return wait(lane, waiter);
    std::vector<unsigned char> head;
    return takeInTurn(lane, waiter, shareOfHead(fileAndHead(path, &head), head), charge);
}

} // namespace

bool takeDecodeShare(const std::string& waiter, const std::string& path, PictureCharge& charge, int* width,
                     int* height, PictureLane lane) {
    if (width) *width = 0;
    if (height) *height = 0;
    return takeFileShare(waiter, path, charge, lane, true, [&](int64_t bytes, const std::vector<unsigned char>& head) {
        return bytes > 0 ? shareOf(bytes, head.data(), head.size(), width, height) : bytes;
    });
}

bool takeDecodeShare(const std::string& waiter, const unsigned char* data, size_t size, PictureCharge& charge,
                     int* width, int* height, PictureLane lane) {
    const int64_t share = shareOf(int64_t(size), data, data ? size : 0, width, height);
    if (!firstInLine(lane, waiter)) return wait(lane, waiter);
    return takeInTurn(lane, waiter, share, charge);
}
