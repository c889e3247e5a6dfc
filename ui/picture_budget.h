#pragma once
// Budgets for decoded pictures held as textures: one for the interface's pictures, one for the 3D
// scene's (decor, floor and model pictures). A budget that is full gives back the pictures its
// caches have not drawn lately, least recently drawn first, and scales a new picture down until it
// fits, so a long session never ends with pictures left blank.
#include "app/log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

// Pictures with a longer side than this decode one at a time, so several huge pictures never lie
// whole in memory together.
constexpr int kTextureMaxSide = 4096;
// RGBA bytes the pictures of one budget may hold together (sixteen pictures of 2048 x 2048).
constexpr int64_t kTextureBudgetBytes = int64_t(256) << 20;
// A picture is not scaled below this longest side to fit a full budget; it is refused instead.
constexpr int kTextureMinSide = 16;
// The parts the 3D scene's budget is shared in: no picture of it holds more than one part (a
// 4096 x 4096 picture, the largest a game sends, stays whole), and models' pictures together never
// take the last, so any number of models leaves room for the arena's own.
constexpr int kScenePictureParts = 4;

// Whose picture it is: the program's own (the interface's, the arena's floor, banner and decor) or
// a model's. Models' pictures leave the program's own a part of what decodes, uploads and the
// scene's budget may hold, and the program's own that wait go first.
enum class PictureLane { Own, Model };

class PictureBudget {
public:
    // The least recently drawn picture its cache may give back, and the frame it was last drawn in.
    struct Releaser {
        std::function<bool(uint64_t& lastDrawn, std::string& name)> oldest;
        std::function<void()> releaseOldest;
    };

    // parts: the most one picture may hold is the limit shared in that many parts. releasedLine:
    // what the log says before the name of what releaseOne gave back.
    explicit PictureBudget(int64_t limit, int parts = 1,
                           std::string releasedLine = "Texturspeicher voll, Bild freigegeben: ")
        : limit_(limit), parts_(parts), releasedLine_(std::move(releasedLine)) {}
    int64_t used() const { return used_.load(); }
    int64_t limit() const { return limit_.load(); }
    // The most one picture may hold.
    int64_t fairPart() const { return limit() / parts_; }
    // What the budget may hold at most once a picture of bytes is charged to an owner holding
    // ownerHeld already: an owner that would hold more than a fair part leaves the last part to
    // the others.
    int64_t ceiling(int64_t ownerHeld, int64_t bytes) const;
    // What models' pictures hold of it.
    int64_t modelsUsed() const { return modelsUsed_.load(); }
    // True when a picture of bytes for lane fits now: under the ceiling, and for a model's picture
    // with all models' pictures together still leaving the last fair part.
    bool fits(int64_t bytes, int64_t ownerHeld = 0, PictureLane lane = PictureLane::Own) const;
    void setLimit(int64_t bytes);
    // Set by each cache that holds pictures of this budget, under its own name (main thread).
    void setReleaser(const std::string& cache, Releaser releaser);

    // Any thread: false when bytes would not fit (fits).
    bool take(int64_t bytes, int64_t ownerHeld = 0, PictureLane lane = PictureLane::Own);
    // Takes bytes whatever the ceiling: for a caller that has found room by its own rule.
    void takePastLimit(int64_t bytes) { used_ += bytes; }
    void giveBack(int64_t bytes, PictureLane lane = PictureLane::Own);
    // Counts each time room was given back (a share returned, the limit raised): a picture refused
    // for room is worth decoding again only once this has moved on.
    uint64_t roomGiven() const { return roomGiven_.load(); }
    // Main thread: gives back the least recently drawn picture of all its caches that was not
    // drawn in the current or the previous frame; false when there is none.
    bool releaseOne();
    // Main thread: true when releaseOne would give a picture back now.
    bool canGiveBack();

private:
    std::atomic<int64_t> used_{0};
    std::atomic<int64_t> modelsUsed_{0};
    std::atomic<int64_t> limit_;
    const int parts_;
    const std::string releasedLine_;
    // What models' pictures together may hold: all but the last fair part of a shared budget.
    int64_t modelsMost() const { return parts_ <= 1 ? limit() : limit() - fairPart(); }
    std::atomic<uint64_t> roomGiven_{0};
    // The releaser holding the least recently drawn picture that may go now; null when none may.
    const Releaser* oldestReleasable(uint64_t& lastDrawn, std::string& name);
    std::vector<std::pair<std::string, Releaser>> releasers_;
};

PictureBudget& interfacePictureBudget();
PictureBudget& scenePictureBudget();

// Advanced once a frame by the interface's texture cache (uploadDecodedTextures); what "lately
// drawn" counts in.
uint64_t pictureFrame();
void advancePictureFrame();

// A share of a budget, given back when it goes.
class PictureCharge {
public:
    PictureCharge() = default;
    PictureCharge(PictureCharge&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)), lane_(other.lane_) {}
    PictureCharge& operator=(PictureCharge&& other) noexcept {
        std::swap(budget_, other.budget_);
        std::swap(bytes_, other.bytes_);
        std::swap(lane_, other.lane_);
        return *this;
    }
    ~PictureCharge() { reset(); }
    // A charge holds bytes of one budget and one lane.
    bool take(PictureBudget& budget, int64_t bytes, int64_t ownerHeld = 0, PictureLane lane = PictureLane::Own);
    bool takePastLimit(PictureBudget& budget, int64_t bytes);
    // Any thread: gives back what the charge holds beyond bytes.
    void keepAtMost(int64_t bytes);
    void reset();
    int64_t bytes() const { return bytes_; }

private:
    PictureBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
    PictureLane lane_ = PictureLane::Own;
};

// Any thread: decodes a picture at its own size (decodeImageBytes, log as there); pictures with a
// side above kTextureMaxSide decode one at a time.
bool decodePicture(const unsigned char* data, size_t size, const std::string& name, int& width, int& height,
                   std::vector<unsigned char>& pixels, FailureLog log = FailureLog::Written);
// Any thread: scales a picture whose longest side passes maxSide down to it by a whole factor (box
// filter), with a line naming it; true when it was scaled.
bool scalePictureToSide(int& width, int& height, std::vector<unsigned char>& pixels, int maxSide,
                        const std::string& name);
// Box filter by a whole factor (at least 1) on both sides.
void shrinkPicture(int& width, int& height, std::vector<unsigned char>& pixels, int factor);

// Main thread: the longest texture side the renderer in use takes (the Vulkan device's when it
// runs, else the current OpenGL context's); 0 when neither answers.
int gpuTextureSide();

// A decoded RGBA picture and its share of a budget.
struct FittedPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    PictureCharge charge;
};

// One picture on its way into a budget. It is decoded on a worker and fitted there: scaled down
// first only when a side passes gpuTextureSide(); when it does not fit, the main thread gives back
// pictures not drawn lately, and only then is it halved (again on a worker) until it fits, at once
// while it is larger than the budget's fair part. Refused (with a line) when not even
// kTextureMinSide fits. The decode's share of what decodes may hold together stays taken until the
// picture is charged, refused or has failed (given back on the worker then, at once), so pictures
// waiting for room count as under way.
class PictureLoad {
public:
    enum class State { Idle, Running, Ready, Failed, Refused };
    using Decode = std::function<bool(int& width, int& height, std::vector<unsigned char>& pixels)>;

    // Main thread. width and height are what the picture's header says (0 when it says nothing):
    // when not even the smallest the picture may become fits after pictures not drawn lately are
    // given back, it is refused at once, without being decoded. ownerHeld: what the other pictures
    // of the same owner (a model) hold of the budget (PictureBudget::ceiling); lane: whose picture
    // it is (PictureBudget::fits).
    void start(PictureBudget& budget, const std::string& name, PictureCharge share, Decode decode, int width = 0,
               int height = 0, int64_t ownerHeld = 0, PictureLane lane = PictureLane::Own);
    // Main thread, once a frame: advances the load and says where it is.
    State poll();
    bool running() const { return state_ == State::Running; }
    State state() const { return state_; }
    // After Ready: the picture with its charge; the load is Idle again.
    FittedPicture take();
    // After Refused: PictureBudget::roomGiven() as it was when the picture last failed to fit.
    uint64_t refusedAt() const { return refusedAt_; }

private:
    struct Work {
        State state = State::Failed;
        bool needsRoom = false;
        FittedPicture picture;
        PictureCharge share;
        int fromWidth = 0, fromHeight = 0; // the size before the budget scaled it
        int64_t ownerHeld = 0;
        PictureLane lane = PictureLane::Own;
        uint64_t roomMark = 0;
    };
    static Work decodeAndFit(PictureBudget& budget, const std::string& name, int gpuSide, Work work,
                             const Decode& decode);
    static Work halveToFit(PictureBudget& budget, const std::string& name, Work work);
    void settle(Work work);

    PictureBudget* budget_ = nullptr;
    std::string name_;
    std::future<Work> work_;
    State state_ = State::Idle;
    FittedPicture ready_;
    uint64_t refusedAt_ = 0;
};
