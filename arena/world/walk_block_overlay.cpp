/*
 * Turns a picture into a grid of alpha bytes and tells whether a floor position lies on a blocking
 * one. Setting a path clears the old state and raises the pending flag; the per-frame load then
 * resolves the file, obtains a decode share, starts the worker and, in a later frame, moves the
 * finished mask in. While there is no mask, the walk test blocks nothing. Main-thread calls alone
 * change the overlay, since the worker returns its result through the future.
 */
#include "arena/world/walk_block_overlay.h"

#include "app/asset_path.h"
#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "ui/image_decode.h"
#include "ui/decode_share.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// The resolve and decode hooks are left alone, so they outlast a change of picture.
void removeOverlay(WalkBlockOverlay& o) {
    o.width = 0;
    o.height = 0;
    o.mask.clear();
    o.mask.shrink_to_fit();
    o.path.clear();
    o.pending = false;
    // A decode of the old picture may still run; its future is dropped without waiting.
    o.decoding = {};
}

void warnNotLoadable(const std::string& path) { logWarn("Laufsperre-Overlay nicht ladbar: " + printableForLog(path)); }

// Clearing pending makes the failure final: the load is not tried again until a path is set anew.
void failed(WalkBlockOverlay& o) {
    warnNotLoadable(o.path);
    o.pending = false;
}

} // namespace

WalkBlockMask alphaMaskOf(int width, int height, const std::vector<unsigned char>& rgba) {
    WalkBlockMask m;
    if (width <= 0 || height <= 0) return m;
    const int64_t pixels = int64_t(width) * int64_t(height);
    if (pixels > kMaxWalkBlockPixels || uint64_t(rgba.size()) < uint64_t(pixels) * 4u) return m;
    m.alpha.resize(static_cast<size_t>(pixels));
    for (size_t i = 0; i < m.alpha.size(); ++i) m.alpha[i] = rgba[i * 4 + 3];
    m.width = width;
    m.height = height;
    m.ok = true;
    return m;
}

void setWalkBlockOverlay(WalkBlockOverlay& overlay, const std::string& imagePath) {
    removeOverlay(overlay);
    if (imagePath.empty()) return;
    std::string relative = confineAssetPath(imagePath, "walk_block_overlay");
    // A path that could leave the asset root counts as a missing picture.
    if (relative.empty()) return warnNotLoadable(imagePath);
    overlay.path = assetPath(relative);
    overlay.pending = true;
}

void loadWalkBlockOverlay(WalkBlockOverlay& overlay) {
    if (!overlay.pending) return;
    if (overlay.decoding.valid()) {
        if (!tasks::ready(overlay.decoding)) return;
        // Taking the result also invalidates the future, so a later picture starts from the
        // resolve step.
        WalkBlockMask m = overlay.decoding.get();
        if (!m.ok) return failed(overlay);
        overlay.width = m.width;
        overlay.height = m.height;
        overlay.mask = std::move(m.alpha);
        overlay.pending = false;
        return;
    }
    std::string file;
    const int state = overlay.resolve ? overlay.resolve(overlay.path, file) : assets::request(overlay.path, file);
    if (state == 1) return; // still downloading: asked again next frame
    if (state != 0) return failed(overlay);
    PictureCharge share;
    if (!takeDecodeShare(overlay.path, file, share)) return; // started in a later frame
    DecodeImage decode = overlay.decode ? overlay.decode : DecodeImage(decodeImageFile);
    // The task holds its own copies and never touches the overlay, which may be reset while it
    // runs. The share is given back before the alpha copy.
    overlay.decoding = tasks::run([decode, file, share = std::move(share)]() mutable {
        int w = 0, h = 0;
        std::vector<unsigned char> rgba;
        const bool decoded = decode(file, w, h, rgba);
        share.reset();
        if (!decoded) return WalkBlockMask{};
        return alphaMaskOf(w, h, rgba);
    });
}

bool walkBlockedAt(const WalkBlockOverlay& overlay, float x, float z) {
    if (overlay.mask.empty() || overlay.width <= 0 || overlay.height <= 0) return false;
    // Written as a negated range so that NaN, which fails each comparison, counts as outside.
    if (!(x >= -75.0f && x <= 75.0f && z >= -75.0f && z <= 75.0f)) return false;
    // With a width of 300, x = 0 gives column 150, while x = 75 gives 300 and is pulled back to
    // 299.
    const int col = std::min(overlay.width - 1, int((x + 75.0f) / 150.0f * float(overlay.width)));
    const int row = std::min(overlay.height - 1, int((z + 75.0f) / 150.0f * float(overlay.height)));
    return overlay.mask[size_t(row) * size_t(overlay.width) + size_t(col)] > kWalkBlockAlpha;
}
