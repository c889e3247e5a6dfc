/*
 * Encodes a small test video and plays it in a panel fixed to the lower right of the display. The
 * first drawClipDemo() call runs the whole encode before it returns, then hands the finished file
 * to a VideoClip that later calls only draw and control. An empty path from the encoding step
 * means no clip and no panel. releaseClipDemo() puts the state back to the start, so a later draw
 * encodes and loads again.
 */
#include "media/clip_demo.h"

#include "app/log.h"
#include "media/mp4_writer.h"
#include "media/video_clip.h"
#include "platform/paths.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

VideoClip* g_clip = nullptr; // released explicitly: its texture must go before the renderer
// Set before the attempt, so a failed encode is not repeated on every drawn frame.
bool g_tried = false;

// Three seconds of a ball crossing a gradient, with a bar counting the frames.
std::string makeDemoClip() {
    std::filesystem::path dir = platform::privateTempDir();
    if (dir.empty()) return {};
    std::filesystem::path file = dir / "ui-demo-clip.mp4";
    // Written under a name of this process and renamed when whole: another instance that plays the
    // clip meanwhile sees the old file or the new one, never half of one.
    std::filesystem::path part = dir / ("ui-demo-clip." + std::to_string(::getpid()) + ".part");
    const int w = 320, h = 180, frames = 90;
    media::Mp4Writer writer;
    std::string error;
    if (!writer.open(part.string(), w, h, 4000000, error)) {
        logWarn("Demo-Video nicht erzeugbar: " + error);
        return {};
    }
    std::vector<uint8_t> px(size_t(w) * h * 4);
    std::error_code ec;
    for (int n = 0; n < frames; ++n) {
        // One full cosine period over the clip: x is 30 at n = 0, 290 at n = 45 and back near 30
        // at n = 89, so the ball does not jump sideways when the clip repeats.
        float bx = 30 + (w - 60) * (0.5f - 0.5f * std::cos(float(n) / frames * 2 * float(M_PI)));
        float by = h * 0.45f + std::sin(float(n) * 0.2f) * 30;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
                float d = std::hypot(x - bx, y - by);
                // The bar fills the bottom 12 rows: 1 * 320 / 90 gives 3 pixels on the first
                // frame, 90 * 320 / 90 the full 320 on the last.
                bool ball = d < 22, bar = y >= h - 12 && x < (n + 1) * w / frames;
                // B, G, R, A
                p[0] = ball ? 40 : bar ? 240 : uint8_t(90 + 100 * y / h);
                p[1] = ball ? 150 : bar ? 240 : uint8_t(30 + 40 * x / w);
                p[2] = ball ? 250 : bar ? 240 : uint8_t(40 + 120 * x / w);
                p[3] = 255;
            }
        if (!writer.write(px.data(), n)) {
            std::filesystem::remove(part, ec);
            return {};
        }
    }
    if (!writer.finish()) {
        std::filesystem::remove(part, ec);
        return {};
    }
    // Both names lie in the same directory, so the rename replaces an older clip in one step. It
    // comes after finish(), when the file is complete and closed.
    std::filesystem::rename(part, file, ec);
    if (ec) {
        logWarn("Demo-Video nicht ablegbar: " + ec.message());
        std::filesystem::remove(part, ec);
        return {};
    }
    return file.string();
}

} // namespace

ClipDemoLayout clipDemoLayout(float displayWidth, float displayHeight) {
    // Picture at 16:9, at most 400 wide: a 1920 x 1080 display gives 400 x 225 with corners (1496,
    // 791) and (1896, 1016), a 1280 wide one gives 384 x 216.
    const float w = std::floor(std::min(400.0f, displayWidth * 0.3f)), h = std::floor(w * 9 / 16);
    const float x1 = displayWidth - 24, y1 = displayHeight - 64;
    return ClipDemoLayout{x1 - w, y1 - h, x1, y1};
}

void drawClipDemo() {
    if (!g_tried) {
        g_tried = true;
        std::string file = makeDemoClip();
        if (!file.empty()) {
            g_clip = new VideoClip;
            g_clip->setSource(file);
        }
    }
    if (!g_clip) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ClipDemoLayout l = clipDemoLayout(display.x, display.y);
    // The window surrounds the picture with 8 pixels at each side, 30 above for the title bar and
    // 40 below for the controls; the 16 and 70 in the size are these sums.
    ImGui::SetNextWindowPos(ImVec2(l.x0 - 8, l.y0 - 30));
    ImGui::SetNextWindowSize(ImVec2(l.x1 - l.x0 + 16, l.y1 - l.y0 + 70));
    ImGui::Begin("Video##clip-demo", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(l.x0, l.y0), ImVec2(l.x1, l.y1), IM_COL32(0, 0, 0, 255));
    g_clip->draw(dl, ImVec2(l.x0, l.y0), ImVec2(l.x1, l.y1));
    // Drawing through the draw list does not move ImGui's cursor, so the controls are placed below
    // the picture by hand.
    ImGui::SetCursorScreenPos(ImVec2(l.x0, l.y1 + 8));
    if (ImGui::Button(g_clip->isPlaying() ? "Pause" : "Play", ImVec2(70, 0))) g_clip->togglePlay();
    ImGui::SameLine();
    // The width is what remains from the cursor to the picture's right edge, so bar and picture
    // end together.
    ImGui::ProgressBar(g_clip->progress(), ImVec2(l.x1 - ImGui::GetCursorScreenPos().x, 0), "");
    ImGui::End();
}

void releaseClipDemo() {
    delete g_clip;
    g_clip = nullptr;
    g_tried = false;
}
