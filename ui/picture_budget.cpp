/*
 * Accounts for the bytes of decoded pictures and brings a new picture to a size its budget can
 * hold. PictureLoad::start refuses a hopeless picture or sends it to a worker, where decodeAndFit
 * tries to charge the result. If that fails, poll has the caches release old pictures on the main
 * thread, and halveToFit then shrinks the picture on a worker. A PictureCharge travels with the
 * pixels and returns their bytes when it ends. The byte counters are atomics, but the releaser
 * list has no lock, so the worker functions leave releaseOne to start and poll.
 */
#include "ui/picture_budget.h"

#include "app/log.h"
#include "app/tasks.h"
#include "ui/image_decode.h"

#include <algorithm>
#include <mutex>

namespace {

std::atomic<uint64_t> g_frame{1};

// A picture that is scaled down first decodes whole.
std::mutex g_largeDecode;

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

} // namespace

// With a limit of 256 MiB in 4 parts, an owner holding 40 MiB that asks for 24 may fill the budget
// to 256; asking for 30 passes its 64 MiB part, so the ceiling drops to 192.
int64_t PictureBudget::ceiling(int64_t ownerHeld, int64_t bytes) const {
    if (parts_ <= 1 || ownerHeld + bytes <= fairPart()) return limit();
    return limit() - fairPart();
}

namespace {

// Adds bytes to held unless it would pass most.
bool reserve(std::atomic<int64_t>& held, int64_t bytes, int64_t most) {
    // A failed exchange reloads now, so the limit is checked again against the new value and two
    // threads cannot both take the last room.
    int64_t now = held.load();
    do {
        if (now + bytes > most) return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    return true;
}

} // namespace

// Only a snapshot: another thread may take the room before the caller does, so a true result
// reserves nothing.
bool PictureBudget::fits(int64_t bytes, int64_t ownerHeld, PictureLane lane) const {
    if (used() + bytes > ceiling(ownerHeld, bytes)) return false;
    return lane == PictureLane::Own || modelsUsed() + bytes <= modelsMost();
}

bool PictureBudget::take(int64_t bytes, int64_t ownerHeld, PictureLane lane) {
    const bool model = lane == PictureLane::Model;
    // A model's bytes are booked in two counters, the models' own first. If the whole budget then
    // refuses, the first booking has to be undone, or models would lose that room for good.
    if (model && !reserve(modelsUsed_, bytes, modelsMost())) return false;
    if (reserve(used_, bytes, ceiling(ownerHeld, bytes))) return true;
    if (model) modelsUsed_ -= bytes;
    return false;
}

void PictureBudget::giveBack(int64_t bytes, PictureLane lane) {
    if (lane == PictureLane::Model) modelsUsed_ -= bytes;
    used_ -= bytes;
    // Counted after used_ has dropped, so whoever sees the new count also finds the room. An empty
    // give-back does not count, as it would prompt retries for nothing.
    if (bytes > 0) ++roomGiven_;
}

void PictureBudget::setLimit(int64_t bytes) {
    // Lowering the limit evicts nothing: used() may stay above it, and new takes fail until enough
    // has been given back.
    if (limit_.exchange(bytes) < bytes) ++roomGiven_;
}

void PictureBudget::setReleaser(const std::string& cache, Releaser releaser) {
    // A cache that registers again replaces its entry; a second one under the same name would
    // leave the old callbacks in use.
    for (auto& [name, held] : releasers_)
        if (name == cache) {
            held = std::move(releaser);
            return;
        }
    releasers_.emplace_back(cache, std::move(releaser));
}

const PictureBudget::Releaser* PictureBudget::oldestReleasable(uint64_t& lastDrawn, std::string& name) {
    const Releaser* oldest = nullptr;
    for (const auto& entry : releasers_) {
        const Releaser& r = entry.second;
        uint64_t drawn = 0;
        std::string candidate;
        if (!r.oldest || !r.releaseOldest || !r.oldest(drawn, candidate)) continue;
        // On a tie the cache registered first keeps its place. lastDrawn and name are written
        // along the way, so they mean something only when the result is not null.
        if (!oldest || drawn < lastDrawn) {
            oldest = &r;
            lastDrawn = drawn;
            name = std::move(candidate);
        }
    }
    // Pictures of the screen now shown stay: drawn in this frame or the one before.
    if (oldest && lastDrawn + 2 > pictureFrame()) return nullptr;
    // In frame 100 a picture last drawn in frame 98 may go, while one from frame 99 stays.
    return oldest;
}

// True says that a cache was asked to release, not how many bytes came back, so callers test the
// budget again after each call.
bool PictureBudget::releaseOne() {
    uint64_t lastDrawn = 0;
    std::string name;
    const Releaser* oldest = oldestReleasable(lastDrawn, name);
    if (!oldest) return false;
    logInfo(releasedLine_ + name + " (zuletzt gezeigt vor " +
            std::to_string(pictureFrame() - lastDrawn) + " Bildern)");
    oldest->releaseOldest();
    return true;
}

bool PictureBudget::canGiveBack() {
    uint64_t lastDrawn = 0;
    std::string name;
    return oldestReleasable(lastDrawn, name) != nullptr;
}

PictureBudget& interfacePictureBudget() {
    static PictureBudget budget(kTextureBudgetBytes);
    return budget;
}

// Four parts of 256 MiB make a fair part of 64 MiB, and models' pictures together may hold 192
// MiB.
PictureBudget& scenePictureBudget() {
    static PictureBudget budget(kTextureBudgetBytes, kScenePictureParts);
    return budget;
}

uint64_t pictureFrame() { return g_frame.load(); }

void advancePictureFrame() { ++g_frame; }

bool PictureCharge::take(PictureBudget& budget, int64_t bytes, int64_t ownerHeld, PictureLane lane) {
    // reset gives all bytes back to one budget and lane, so a charge mixing two would return some
    // of them to the wrong counter.
    if (budget_ && (budget_ != &budget || lane_ != lane)) return false;
    // The budget is asked before any field changes: a refused take leaves the charge as it was,
    // and a granted one adds to what it already holds.
    if (!budget.take(bytes, ownerHeld, lane)) return false;
    budget_ = &budget;
    bytes_ += bytes;
    lane_ = lane;
    return true;
}

bool PictureCharge::takePastLimit(PictureBudget& budget, int64_t bytes) {
    // Bytes taken past the limit are counted in used_ alone; in a Model charge they would later be
    // subtracted from modelsUsed_, which never received them.
    if (budget_ && (budget_ != &budget || lane_ != PictureLane::Own)) return false;
    budget.takePastLimit(bytes);
    budget_ = &budget;
    bytes_ += bytes;
    return true;
}

void PictureCharge::keepAtMost(int64_t bytes) {
    if (!budget_ || bytes_ <= bytes) return;
    // Nothing left to keep also unties the charge from its budget, so it can be used for another
    // one.
    if (bytes <= 0) return reset();
    budget_->giveBack(bytes_ - bytes, lane_);
    bytes_ = bytes;
}

void PictureCharge::reset() {
    // The fields are cleared after giving back, so a second reset, or the destructor after it,
    // returns nothing twice.
    if (budget_) budget_->giveBack(bytes_, lane_);
    budget_ = nullptr;
    bytes_ = 0;
    lane_ = PictureLane::Own;
}

void shrinkPicture(int& width, int& height, std::vector<unsigned char>& pixels, int factor) {
    if (factor <= 1 || width <= 0 || height <= 0) return;
    const int w = std::max(width / factor, 1), h = std::max(height / factor, 1);
    // The box is no larger than the picture: width 3 with factor 8 gives one pixel averaged over 3
    // columns instead of reading past the row. Leftover columns and rows are dropped, so width 5
    // with factor 2 gives 2 and ignores the fifth.
    const int fx = std::min(factor, width), fy = std::min(factor, height);
    std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < fy; ++dy) {
                const unsigned char* row = &pixels[(size_t(y * fy + dy) * size_t(width) + size_t(x * fx)) * 4];
                // Bytes are interleaved RGBA, so the low two bits of dx pick the channel.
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
    // The factor is rounded up so that the result really fits: 5000 against 4096 gives factor 2
    // and a side of 2500, where rounding down would change nothing.
    shrinkPicture(width, height, pixels, (longest + maxSide - 1) / maxSide);
    logInfo("Bild verkleinert: " + name + " (" + sizeText(fromW, fromH) + " auf " + sizeText(width, height) + ")");
    return true;
}

bool decodePicture(const unsigned char* data, size_t size, const std::string& name, int& width, int& height,
                   std::vector<unsigned char>& pixels, FailureLog log) {
    int w = 0, h = 0;
    // A picture whose dimensions cannot be read decodes without waiting for the gate.
    const bool large = imageDimensions(data, size, w, h) && std::max(w, h) > kTextureMaxSide;
    std::unique_lock<std::mutex> gate(g_largeDecode, std::defer_lock);
    // Held until the decode below has returned, since gate is released only when the function
    // ends.
    if (large) gate.lock();
    return decodeImageBytes(data, size, name, width, height, pixels, log);
}

namespace {

int64_t rgbaBytes(int width, int height) { return int64_t(width) * height * 4; }

// The smallest a picture of this size may become in a budget: scaled to the GPU's side, then halved
// down to kTextureMinSide.
int64_t smallestBytes(int width, int height, int gpuSide) {
    const int longest = std::max(width, height);
    if (gpuSide > 0 && longest > gpuSide) {
        const int factor = (longest + gpuSide - 1) / gpuSide;
        width = std::max(width / factor, 1);
        height = std::max(height / factor, 1);
    }
    // Halves with the same rounding as shrinkPicture, so the estimate matches what fitting can
    // reach: 1000 x 500 ends at 31 x 15, or 1860 bytes, because half of 31 is below 16.
    while (std::max(width, height) / 2 >= kTextureMinSide) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return rgbaBytes(width, height);
}

void logRefused(const std::string& name) { logWarn("Bild abgelehnt, Texturspeicher voll: " + name); }

} // namespace

void PictureLoad::start(PictureBudget& budget, const std::string& name, PictureCharge share, Decode decode,
                        int width, int height, int64_t ownerHeld, PictureLane lane) {
    budget_ = &budget;
    name_ = name;
    work_ = {};
    // The assignment swaps an earlier picture's charge into the temporary, whose end gives the
    // bytes back.
    ready_ = {};
    // Asked here and passed along, because gpuTextureSide belongs to the main thread and the
    // fitting runs on a worker.
    const int gpuSide = gpuTextureSide();
    if (width > 0 && height > 0) {
        // Not worth a decode: the picture could not fit even at its smallest.
        const int64_t least = smallestBytes(width, height, gpuSide);
        auto full = [&] { return !budget.fits(least, ownerHeld, lane); };
        // Read before the budget is tested: room given back between the test and the refusal then
        // moves roomGiven() past refusedAt_, and the caller knows to try again.
        uint64_t mark = budget.roomGiven();
        while (full() && budget.releaseOne()) mark = budget.roomGiven();
        if (full()) {
            logRefused(name);
            refusedAt_ = mark;
            state_ = State::Refused;
            // share is held by value, so a refusal returns the decode's share on leaving.
            return;
        }
    }
    state_ = State::Running;
    Work work;
    work.share = std::move(share);
    work.ownerHeld = ownerHeld;
    work.lane = lane;
    // The budget is captured by reference and must outlive the worker's task.
    work_ = tasks::run([&budget, name, gpuSide, work = std::move(work), decode = std::move(decode)]() mutable {
        return decodeAndFit(budget, name, gpuSide, std::move(work), decode);
    });
}

PictureLoad::Work PictureLoad::decodeAndFit(PictureBudget& budget, const std::string& name, int gpuSide, Work work,
                                            const Decode& decode) {
    FittedPicture& p = work.picture;
    // The size check protects shrinkPicture, which reads width x height pixels without testing the
    // buffer.
    if (!decode || !decode(p.width, p.height, p.pixels) || p.width <= 0 || p.height <= 0 ||
        p.pixels.size() < size_t(rgbaBytes(p.width, p.height))) {
        // Given back here, not once the main thread has looked: the next decode may start at once.
        work.share.reset();
        p.pixels = {};
        work.state = State::Failed;
        return work;
    }
    scalePictureToSide(p.width, p.height, p.pixels, gpuSide, name);
    // Noted after the scaling for the GPU, which has its own log line, so settle reports only what
    // the budget made smaller.
    work.fromWidth = p.width;
    work.fromHeight = p.height;
    // No picture holds more than its fair part, however much is given back.
    while (rgbaBytes(p.width, p.height) > budget.fairPart() && std::max(p.width, p.height) / 2 >= kTextureMinSide)
        shrinkPicture(p.width, p.height, p.pixels, 2);
    // The mark comes before the attempt, for the same reason as in start.
    work.roomMark = budget.roomGiven();
    if (p.charge.take(budget, rgbaBytes(p.width, p.height), work.ownerHeld, work.lane)) {
        work.share.reset(); // the picture is the budget's now
        work.state = State::Ready;
    } else {
        // Only the main thread can give back pictures of the caches; it does, then hands it back.
        work.state = State::Running;
        // The pixels and the decode's share stay in work, so a picture waiting for room still
        // counts against what may decode together.
        work.needsRoom = true;
    }
    return work;
}

PictureLoad::Work PictureLoad::halveToFit(PictureBudget& budget, const std::string& name, Work work) {
    FittedPicture& p = work.picture;
    work.needsRoom = false;
    for (;;) {
        // The present size is tried once more before any halving, since room may have come free
        // while the task waited.
        work.roomMark = budget.roomGiven();
        if (p.charge.take(budget, rgbaBytes(p.width, p.height), work.ownerHeld, work.lane)) {
            work.share.reset();
            work.state = State::Ready;
            return work;
        }
        // Half of the longest side would fall below the minimum, so the picture is refused at the
        // last size tried.
        if (std::max(p.width, p.height) / 2 < kTextureMinSide) {
            logRefused(name);
            p.pixels = {};
            work.share.reset();
            work.state = State::Refused;
            return work;
        }
        shrinkPicture(p.width, p.height, p.pixels, 2);
    }
}

void PictureLoad::settle(Work work) {
    FittedPicture& p = work.picture;
    if (work.state == State::Ready && (p.width != work.fromWidth || p.height != work.fromHeight))
        logInfo("Bild verkleinert, Texturspeicher voll: " + name_ + " (" + sizeText(work.fromWidth, work.fromHeight) +
                " auf " + sizeText(p.width, p.height) + ")");
    if (work.state == State::Ready) ready_ = std::move(p);
    if (work.state == State::Refused) refusedAt_ = work.roomMark;
    state_ = work.state;
}

PictureLoad::State PictureLoad::poll() {
    // The future is touched only once its result is there, so a frame does not wait for a worker.
    if (state_ != State::Running || !tasks::ready(work_)) return state_;
    Work work;
    try {
        work = work_.get();
    } catch (...) {
        // work still has its defaults here, so the failed load carries no picture and no charge.
        work.state = State::Failed; // a decoder that ran out of memory counts as undecodable
    }
    work_ = {};
    if (work.needsRoom) {
        FittedPicture& p = work.picture;
        const int64_t bytes = rgbaBytes(p.width, p.height);
        uint64_t mark = budget_->roomGiven();
        // Releases one picture at a time and tries again after each, so no more of the caches is
        // given up than needed. The mark is renewed after a release and before the next attempt.
        while (!p.charge.take(*budget_, bytes, work.ownerHeld, work.lane)) {
            if (!budget_->releaseOne()) break;
            mark = budget_->roomGiven();
        }
        // A decoded picture has at least one pixel, so a charge above zero means that the take
        // succeeded.
        if (p.charge.bytes() > 0) {
            work.state = State::Ready;
        } else {
            // Halving a large picture takes long: it happens on a worker, never in a frame.
            work.roomMark = mark;
            PictureBudget& budget = *budget_;
            // The task gets the budget and a copy of the name but not this, so it does not depend
            // on the PictureLoad staying in place.
            work_ = tasks::run([&budget, name = name_, work = std::move(work)]() mutable {
                return halveToFit(budget, name, std::move(work));
            });
            // state_ is still Running, and a later poll collects the halved picture through the
            // new work_.
            return state_;
        }
    }
    // settle takes work by value, so a decode share still held goes back when it returns.
    settle(std::move(work));
    return state_;
}

FittedPicture PictureLoad::take() {
    state_ = State::Idle;
    // The charge moves out with the pixels: from here the caller's picture holds the budget's
    // bytes.
    return std::move(ready_);
}
