// Pictures after their decode and sounds streamed, as the client takes files from outside. The
// first byte picks the way, the second steers it, the rest is the file:
//   0: an interface picture through the texture cache, as a page asks for it frame by frame:
//      decoded on a worker, fitted to a budget the second byte makes small (given back, shrunk,
//      halved), taken up in bands of rows whose size the second byte sets, drawn;
//   1: a 3D scene's picture: loaded into a small budget of its own (fitted, halved until it fits)
//      and sent up with every mip level made in linear light, in bands;
//   2: a sound streamed whole a piece at a time, and loaded as a clip that keeps too little to
//      hold it (so it is streamed at every play).
// Every band handed to the GPU's stand-in is read whole: a band past its picture is a crash.
#include "tests/fuzz/client/client_fuzz.h"

#include "media/audio_decode.h"
#include "media/sfx.h"
#include "ui/decode_share.h"
#include "ui/picture_budget.h"
#include "ui/texture_upload.h"

#include <imgui.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace clientfuzz;

// Reads every byte of a band, so an address sanitizer sees a band that leaves its picture.
std::atomic<uint64_t> g_sum{0};

void readBand(const unsigned char* rgba, int width, int rows) {
    uint64_t sum = 0;
    const size_t bytes = size_t(width) * size_t(rows) * 4;
    for (size_t i = 0; i < bytes; i += 61) sum += rgba[i];
    if (bytes > 0) sum += rgba[bytes - 1];
    g_sum += sum;
}

// The GPU's stand-in for the cache's bands: a texture is its size; rows must stay inside it.
struct Banded {
    int width = 0, height = 0, filled = 0;
};

void* bandBegin(int width, int height, ImTextureID* outId) {
    if (width <= 0 || height <= 0) std::abort();
    auto* t = new Banded{width, height, 0};
    *outId = reinterpret_cast<ImTextureID>(t);
    return t;
}
bool bandRows(void* handle, const unsigned char* rgba, int firstRow, int rows) {
    auto* t = static_cast<Banded*>(handle);
    if (firstRow != t->filled || rows <= 0 || firstRow + rows > t->height) std::abort(); // top to bottom, inside
    readBand(rgba, t->width, rows);
    t->filled += rows;
    return true;
}
void bandFinish(void* handle) {
    if (static_cast<Banded*>(handle)->filled != static_cast<Banded*>(handle)->height) std::abort(); // only whole
}
void bandDestroy(void* handle) { delete static_cast<Banded*>(handle); }
void* wholeCreate(const unsigned char* rgba, int width, int height, ImTextureID* outId) {
    readBand(rgba, width, height);
    return bandBegin(width, height, outId);
}
const TextureHooks kBandHooks{wholeCreate, bandDestroy, bandBegin, bandRows, bandFinish};

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder() / "public" / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path.string();
}

const char* const kExtensions[] = {".png", ".jpg", ".webp", ".svg"};

void interfacePicture(uint8_t steer, const std::string& file) {
    static int counter = 0;
    // A fresh name per input: the cache keeps a file's record for the rest of the run.
    const std::string name = "pic-" + std::to_string(++counter) + kExtensions[steer & 3];
    const std::string path = writeFile(name, file);
    setTextureHooks(&kBandHooks);
    setTextureBudget((steer & 4) ? int64_t(64) << 10 : int64_t(4) << 20);
    setUploadBandBytes((steer & 8) ? 4096 : int64_t(1) << 20);
    // A picture asked for before it keeps one budget busy, so the new one must find room.
    for (int i = 0; i < 120; ++i) {
        frame([&] {
            const CachedTexture* t = getTexture(path);
            if (t->drawId) ImGui::Image(imTextureId(*t), ImVec2(float(t->width), float(t->height)));
        });
        if (tasks::pending() == 0 && i > 4 && getTexture(path)->drawId) break;
        if (tasks::pending() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    settlePool();
    clearTextureCache();
    setTextureHooks(&fakes::kFakeTextureHooks);
    setTextureBudget(kTextureBudgetBytes);
    setUploadBandBytes(kUploadBandBytes);
    std::filesystem::remove(path);
}

void scenePicture(uint8_t steer, const std::string& file) {
    PictureBudget budget((steer & 4) ? int64_t(96) << 10 : int64_t(8) << 20, kScenePictureParts);
    setUploadBandBytes((steer & 8) ? 4096 : int64_t(1) << 20);
    PictureCharge share;
    int width = 0, height = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    if (!takeDecodeShare("fuzz-scene", bytes, file.size(), share, &width, &height, PictureLane::Model)) return;
    PictureLoad load;
    load.start(budget, "fuzz-scene", std::move(share),
               [&file](int& w, int& h, std::vector<unsigned char>& pixels) {
                   return decodePicture(reinterpret_cast<const unsigned char*>(file.data()), file.size(), "fuzz-scene",
                                        w, h, pixels);
               },
               width, height, 0, PictureLane::Model);
    for (int i = 0; i < 2000 && load.poll() == PictureLoad::State::Running; ++i) {
        frame([] {});
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (load.state() != PictureLoad::State::Ready) return;
    FittedPicture picture = load.take();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 4)
        std::abort(); // a picture taken is whole
    if (picture.charge.bytes() > budget.fairPart()) std::abort(); // fitted to its part
    struct Level {
        int width = 0, height = 0, filled = 0;
    };
    std::vector<Level> levels;
    TextureSink sink;
    sink.srgbMipLevels = (steer & 16) == 0;
    sink.begin = [](int, int) { return uint64_t(1); };
    sink.rows = [&levels](uint64_t, int level, int w, int h, const unsigned char* rgba, int firstRow, int rows) {
        if (level < 0 || size_t(level) > levels.size()) std::abort(); // levels in order
        if (size_t(level) == levels.size()) levels.push_back({w, h, 0});
        Level& l = levels[size_t(level)];
        if (l.width != w || l.height != h || firstRow != l.filled || rows <= 0 || firstRow + rows > h) std::abort();
        readBand(rgba, w, rows);
        l.filled += rows;
        return true;
    };
    sink.finish = [](uint64_t) {};
    sink.drop = [](uint64_t) {};
    TextureUpload upload;
    upload.start(std::move(picture), std::move(sink), PictureLane::Model);
    for (int i = 0; i < 100000 && upload.step() == TextureUpload::State::Uploading; ++i) {
        frame([] {});
        if (tasks::pending() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (upload.state() == TextureUpload::State::Done) {
        for (const Level& l : levels)
            if (l.filled != l.height) std::abort();
        if (!levels.empty() && (steer & 16) == 0 && (levels.back().width != 1 || levels.back().height != 1))
            std::abort(); // every level down to one pixel
    }
}

void streamedSound(uint8_t steer, const std::string& file) {
    const std::string path = writeFile((steer & 1) ? "sound.ogg" : "sound.wav", file);
    std::string error;
    size_t samples = 0;
    int pieces = 0;
    audio::streamFile(path, (steer & 2) ? 22050 : 0,
                      [&](const int16_t* data, size_t count) {
                          if (count > 0) g_sum += uint16_t(data[0]) + uint16_t(data[count - 1]);
                          samples += count;
                          return ++pieces < 4096;
                      },
                      error);
    // A clip that keeps too little for the sound is streamed: it keeps nothing.
    sfx::setMaxClipBytes(4096);
    const sfx::ClipPtr clip = sfx::decodeFile(path, 0);
    if (clip && clip->streamed && !clip->pcm.empty()) std::abort();
    if (clip && !clip->streamed && clip->pcm.size() > 4096) std::abort();
    sfx::setMaxClipBytes(0);
    sfx::resetState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uiOnce();
    const uint8_t way = data[0] % 3;
    const uint8_t steer = data[1];
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (way) {
    case 0: interfacePicture(steer, file); break;
    case 1: scenePicture(steer, file); break;
    default: streamedSound(steer, file); break;
    }
    settlePool();
    return 0;
}
