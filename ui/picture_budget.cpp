#include "ui/picture_budget.h"

#include "app/log.h"
#include "ui/image_decode.h"

#include <algorithm>
#include <mutex>

namespace {

std::atomic<uint64_t> g_frame{1};

// A picture that is scaled down first decodes whole.
std::mutex g_largeDecode;

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

} // namespace

bool PictureBudget::take(int64_t bytes) {
    int64_t used = used_.load();
    do {
        if (used + bytes > limit_.load()) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void PictureBudget::setReleaser(const std::string& cache, Releaser releaser) {
    for (auto& [name, held] : releasers_)
        if (name == cache) {
            held = std::move(releaser);
            return;
        }
    releasers_.emplace_back(cache, std::move(releaser));
}

bool PictureBudget::releaseOne() {
    const Releaser* oldest = nullptr;
    uint64_t lastDrawn = 0;
    std::string name;
    for (const auto& entry : releasers_) {
        const Releaser& r = entry.second;
        uint64_t drawn = 0;
        std::string candidate;
        if (!r.oldest || !r.releaseOldest || !r.oldest(drawn, candidate)) continue;
        if (!oldest || drawn < lastDrawn) {
            oldest = &r;
            lastDrawn = drawn;
            name = std::move(candidate);
        }
    }
    if (!oldest) return false;
    // Pictures of the screen now shown stay: drawn in this frame or the one before.
    if (lastDrawn + 2 > pictureFrame()) return false;
    logInfo("Texturspeicher voll, Bild freigegeben: " + name + " (zuletzt gezeigt vor " +
            std::to_string(pictureFrame() - lastDrawn) + " Bildern)");
    oldest->releaseOldest();
    return true;
}

PictureBudget& interfacePictureBudget() {
    static PictureBudget budget(kTextureBudgetBytes);
    return budget;
}

PictureBudget& scenePictureBudget() {
    static PictureBudget budget(kTextureBudgetBytes);
    return budget;
}

uint64_t pictureFrame() { return g_frame.load(); }

void advancePictureFrame() { ++g_frame; }

bool PictureCharge::take(PictureBudget& budget, int64_t bytes) {
    if (budget_ && budget_ != &budget) return false;
    if (!budget.take(bytes)) return false;
    budget_ = &budget;
    bytes_ += bytes;
    return true;
}

void PictureCharge::reset() {
    if (budget_) budget_->giveBack(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

void shrinkPicture(int& width, int& height, std::vector<unsigned char>& pixels, int factor) {
    if (factor <= 1 || width <= 0 || height <= 0) return;
    const int w = std::max(width / factor, 1), h = std::max(height / factor, 1);
    const int fx = std::min(factor, width), fy = std::min(factor, height);
    std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < fy; ++dy) {
                const unsigned char* row = &pixels[(size_t(y * fy + dy) * size_t(width) + size_t(x * fx)) * 4];
                for (int dx = 0; dx < fx * 4; ++dx) sum[dx & 3] += row[dx];
            }
            for (int c = 0; c < 4; ++c) out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = (unsigned char)(sum[c] / uint32_t(fx * fy));
        }
    }
    width = w;
    height = h;
    pixels = std::move(out);
}

bool scalePictureToSide(int& width, int& height, std::vector<unsigned char>& pixels, int maxSide,
                        const std::string& name) {
    const int longest = std::max(width, height);
    if (maxSide <= 0 || longest <= maxSide) return false;
    const int fromW = width, fromH = height;
    shrinkPicture(width, height, pixels, (longest + maxSide - 1) / maxSide);
    logInfo("Bild verkleinert: " + name + " (" + sizeText(fromW, fromH) + " auf " + sizeText(width, height) + ")");
    return true;
}

bool decodePicture(const unsigned char* data, size_t size, const std::string& name, int& width, int& height,
                   std::vector<unsigned char>& pixels, FailureLog log) {
    int w = 0, h = 0;
    const bool large = imageDimensions(data, size, w, h) && std::max(w, h) > kTextureMaxSide;
    std::unique_lock<std::mutex> gate(g_largeDecode, std::defer_lock);
    if (large) gate.lock();
    return decodeImageBytes(data, size, name, width, height, pixels, log);
}

bool chargePicture(PictureBudget& budget, PictureCharge& charge, int& width, int& height,
                   std::vector<unsigned char>& pixels, const std::string& name) {
    scalePictureToSide(width, height, pixels, gpuTextureSide(), name);
    const int fromW = width, fromH = height;
    // A picture larger than the whole budget cannot fit however much is given back.
    while (int64_t(width) * height * 4 > budget.limit() && std::max(width, height) / 2 >= kTextureMinSide)
        shrinkPicture(width, height, pixels, 2);
    for (;;) {
        if (charge.take(budget, int64_t(width) * height * 4)) break;
        if (budget.releaseOne()) continue;
        if (std::max(width, height) / 2 < kTextureMinSide) {
            logWarn("Bild abgelehnt, Texturspeicher voll: " + name);
            pixels = {};
            return false;
        }
        shrinkPicture(width, height, pixels, 2);
    }
    if (width != fromW || height != fromH)
        logInfo("Bild verkleinert, Texturspeicher voll: " + name + " (" + sizeText(fromW, fromH) + " auf " +
                sizeText(width, height) + ")");
    return true;
}
