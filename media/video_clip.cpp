#include "media/video_clip.h"

#include "app/assets.h"
#include "app/log.h"
#include "media/ffmpeg_log.h"
#include "media/ffmpeg_open.h"
#include "vk/vkr.h"

#include <glad/gl.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct VideoClipState {
    std::string source;
    int phase = 0;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    // Read by the decode thread; set before it starts.
    std::function<int64_t()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Guarded by lock.
    bool stop = false, paused = false, ended = false, restart = false;
    // Clock of the last pause, and the total paused time since playback began (nanoseconds).
    int64_t pausedAt = 0, pausedFor = 0;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    uint64_t counter = 0;

    std::atomic<bool> error{false};
    std::atomic<int64_t> duration{0}; // 100 ns units
    std::atomic<int64_t> position{0};

    // Main thread only.
    unsigned int glTexture = 0;
    // Whatever handle the Vulkan renderer gives for a UI texture.
    decltype(vkr::createUiTexture(nullptr, 0, 0)) vkTexture = nullptr;
    int texWidth = 0, texHeight = 0;
    uint64_t uploaded = 0;
};

namespace {

struct Decoder {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    int width = 0, height = 0, pixFmt = -1;
    ~Decoder() {
        ff::sws_freeContext(sws);
        ff::av_frame_free(&frame);
        ff::av_packet_free(&packet);
        ff::avcodec_free_context(&dec);
        ff::avformat_close_input(&fmt);
    }
};

// Sets up the conversion for the frame's size; false when that size is unusable.
// The latest a frame may be due, in 100 ns units (about 28 years): far beyond any clip, and small
// enough that its nanoseconds added to the clock's stay within 64 bits.
constexpr int64_t kMaxFrameTime = 9'000'000'000'000'000;

// When a frame is due after the clip's start, in 100 ns units, 0 .. kMaxFrameTime. A damaged file
// may carry any timestamp: one before the start is due at once, one too far ahead for 64 bits waits
// the longest, and nothing here overflows.
int64_t frameTime(int64_t pts, int64_t startPts, AVRational timeBase) {
    if (timeBase.num <= 0 || timeBase.den <= 0) return 0;
    int64_t since = 0;
    if (__builtin_sub_overflow(pts, startPts, &since)) return pts > startPts ? kMaxFrameTime : 0;
    if (since <= 0) return 0;
    const int64_t t = ff::av_rescale_q(since, timeBase, AVRational{1, 10000000});
    if (t < 0) return kMaxFrameTime; // the rescale's answer for a result beyond 64 bits
    return std::min(t, kMaxFrameTime);
}

bool prepareScaler(Decoder& d, const AVFrame* f) {
    if (f->width == d.width && f->height == d.height && f->format == d.pixFmt && d.sws) return true;
    if (f->width <= 0 || f->height <= 0 || int64_t(f->width) * f->height > kMaxClipPixels) return false;
    ff::sws_freeContext(d.sws);
    d.sws = ff::sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height, AV_PIX_FMT_RGBA,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    d.width = f->width;
    d.height = f->height;
    d.pixFmt = f->format;
    return d.sws != nullptr;
}

} // namespace

Letterbox letterbox(ImVec2 min, ImVec2 max, int width, int height) {
    if (width < 1 || height < 1) return Letterbox{min, min};
    float s = std::min((max.y - min.y) / float(height), (max.x - min.x) / float(width));
    float w = float(width) * s, h = float(height) * s;
    ImVec2 at((min.x + max.x - w) / 2, (min.y + max.y - h) / 2);
    return Letterbox{at, ImVec2(at.x + w, at.y + h)};
}

VideoClip::VideoClip() : s_(std::make_unique<VideoClipState>()) {}

VideoClip::~VideoClip() { stop(); }

void VideoClip::setClock(std::function<int64_t()> clock) { s_->clock = std::move(clock); }

void VideoClip::setSource(const std::string& path) {
    stop();
    s_->source = path;
    s_->phase = path.empty() ? 3 : 1;
}

bool VideoClip::draw(ImDrawList* list, ImVec2 min, ImVec2 max) {
    VideoClipState& s = *s_;
    if (s.phase == 1) {
        std::string local;
        int r = assets::request(s.source, local);
        if (r == 1) return false;
        if (r != 0) {
            s.phase = 3;
            return false;
        }
        try {
            s.thread = std::thread(threadMain, &s, local);
            s.phase = 2;
        } catch (const std::system_error& e) {
            // No thread to decode with (the system's limit is reached): the clip is unavailable.
            log(&s, std::string("Thread nicht startbar: ") + e.what());
            s.phase = 3;
            return false;
        }
    }
    if (s.phase != 2) return false;
    upload();
    ImTextureID id = 0;
    if (vkr::active() && s.vkTexture)
        id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(vkr::uiTextureId(s.vkTexture)));
    else id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.glTexture));
    if (!id || s.texWidth <= 0 || s.texHeight <= 0) return false;
    Letterbox box = letterbox(min, max, s.texWidth, s.texHeight);
    if (list) list->AddImage(id, box.min, box.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    return true;
}

void VideoClip::upload() {
    VideoClipState& s = *s_;
    std::lock_guard<std::mutex> g(s.lock);
    if (s.counter == s.uploaded || s.pixels.empty()) return;
    if (vkr::active()) {
        // A frame of the same size is written into the texture; a new size makes a new one.
        if (s.vkTexture && s.texWidth == s.width && s.texHeight == s.height) {
            vkr::updateUiTexture(s.vkTexture, s.pixels.data());
        } else {
            if (s.vkTexture) vkr::destroyUiTexture(s.vkTexture);
            s.vkTexture = vkr::createUiTexture(s.pixels.data(), s.width, s.height);
        }
        s.texWidth = s.width;
        s.texHeight = s.height;
    } else {
        if (!glad_glGenTextures) return; // no OpenGL entry points in this process
        if (!s.glTexture) {
            glGenTextures(1, &s.glTexture);
            glBindTexture(GL_TEXTURE_2D, s.glTexture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, s.glTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (s.width == s.texWidth && s.height == s.texHeight) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s.width, s.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels.data());
            s.texWidth = s.width;
            s.texHeight = s.height;
        }
    }
    s.uploaded = s.counter;
}

void VideoClip::togglePlay() {
    VideoClipState& s = *s_;
    if (s.phase != 2) return;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Measured here, at the clicks, so the decoder's own timing cannot add to or take from it.
        if (s.ended) {
            s.restart = true;
        } else if (!s.paused) {
            s.paused = true;
            s.pausedAt = s.clock();
        } else {
            s.paused = false;
            s.pausedFor += s.clock() - s.pausedAt;
        }
    }
    s.wake.notify_all();
}

void VideoClip::stop() {
    VideoClipState& s = *s_;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.stop = true;
    }
    s.wake.notify_all();
    if (s.thread.joinable()) s.thread.join();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.stop = s.paused = s.ended = s.restart = false;
        s.pausedAt = s.pausedFor = 0;
        s.pixels.clear();
        s.pixels.shrink_to_fit();
        s.width = s.height = 0;
        s.counter = 0;
    }
    s.error = false;
    s.duration = 0;
    s.position = 0;
    if (s.glTexture && glad_glDeleteTextures) glDeleteTextures(1, &s.glTexture);
    s.glTexture = 0;
    if (s.vkTexture) vkr::destroyUiTexture(s.vkTexture);
    s.vkTexture = nullptr;
    s.texWidth = s.texHeight = 0;
    s.uploaded = 0;
    s.phase = 0;
}

bool VideoClip::isPlaying() const {
    VideoClipState& s = *s_;
    if (s.phase != 2 || s.error) return false;
    std::lock_guard<std::mutex> g(s.lock);
    return !s.paused && !s.ended;
}

float VideoClip::progress() const {
    int64_t d = s_->duration;
    if (d <= 0) return 0.0f;
    return std::clamp(float(double(s_->position) / double(d)), 0.0f, 1.0f);
}

float VideoClip::aspect() const { return s_->texWidth < 1 ? 0.0f : float(s_->texHeight) / float(s_->texWidth); }

int VideoClip::phase() const { return s_->phase; }

uint64_t VideoClip::frameCount() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->counter;
}

double VideoClip::position() const { return double(s_->position) / 1e7; }

void VideoClip::log(VideoClipState* s, const std::string& message) {
    logWarn("Video: " + message + " (" + s->source + ")");
    s->error = true;
}

void VideoClip::threadMain(VideoClipState* s, std::string path) {
    if (!media::quietFfmpeg()) {
        log(s, "FFmpeg nicht verfügbar");
        return;
    }
    decodeLoop(s, path);
}

void VideoClip::decodeLoop(VideoClipState* s, const std::string& path) {
    Decoder d;
    std::string error;
    if (!media::openMedia(d.fmt, path, media::MediaKind::Clip, kMaxClipPixels, error)) {
        log(s, error);
        return;
    }
    const AVCodec* codec = nullptr;
    d.stream = ff::av_find_best_stream(d.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0 || !codec) {
        log(s, "kein RGB32-Decoder");
        return;
    }
    AVStream* st = d.fmt->streams[d.stream];
    d.dec = ff::avcodec_alloc_context3(codec);
    if (!d.dec || ff::avcodec_parameters_to_context(d.dec, st->codecpar) < 0 || !media::openDecoder(d.dec, codec, media::MediaKind::Clip, kMaxClipPixels)) {
        log(s, "kein RGB32-Decoder");
        return;
    }
    if (st->codecpar->width <= 0 || st->codecpar->height <= 0) {
        log(s, "unbekanntes Bildformat");
        return;
    }
    if (int64_t(st->codecpar->width) * st->codecpar->height > kMaxClipPixels) {
        log(s, "Bild zu groß");
        return;
    }
    d.frame = ff::av_frame_alloc();
    d.packet = ff::av_packet_alloc();
    if (!d.frame || !d.packet) {
        log(s, "kein Speicher");
        return;
    }
    if (d.fmt->duration > 0) s->duration = std::min(d.fmt->duration, kMaxFrameTime / 10) * 10; // microseconds to 100 ns
    const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const std::function<int64_t()>& clock = s->clock;
    int64_t start = clock();
    bool flushing = false;

    for (;;) {
        {
            std::unique_lock<std::mutex> g(s->lock);
            if (s->paused || s->ended)
                s->wake.wait(g, [s] { return s->stop || s->restart || !(s->paused || s->ended); });
            if (s->stop) return;
            if (s->restart) {
                s->paused = s->ended = s->restart = false;
                s->pausedAt = s->pausedFor = 0;
                ff::av_seek_frame(d.fmt, d.stream, startPts, AVSEEK_FLAG_BACKWARD);
                ff::avcodec_flush_buffers(d.dec);
                flushing = false;
                start = clock();
            }
        }

        // Next decoded frame: feed packets until the decoder gives one.
        int r = ff::avcodec_receive_frame(d.dec, d.frame);
        if (r == AVERROR(EAGAIN)) {
            if (flushing) r = AVERROR_EOF;
            else {
                int rr = ff::av_read_frame(d.fmt, d.packet);
                if (rr == AVERROR_EOF || (rr < 0 && ff::avio_feof(d.fmt->pb))) {
                    ff::avcodec_send_packet(d.dec, nullptr);
                    flushing = true;
                } else if (rr < 0) {
                    log(s, "Dekodierfehler");
                    return;
                } else {
                    // A damaged packet is skipped; the decoder recovers at the next key frame.
                    if (d.packet->stream_index == d.stream) ff::avcodec_send_packet(d.dec, d.packet);
                    ff::av_packet_unref(d.packet);
                }
                continue;
            }
        }
        if (r == AVERROR_EOF) {
            std::lock_guard<std::mutex> g(s->lock);
            s->ended = true;
            continue;
        }
        if (r < 0) {
            log(s, "Dekodierfehler");
            return;
        }
        if (!prepareScaler(d, d.frame)) {
            log(s, "Formatwechsel");
            return;
        }
        int64_t pts = d.frame->best_effort_timestamp != AV_NOPTS_VALUE ? d.frame->best_effort_timestamp : startPts;
        const int64_t time100ns = frameTime(pts, startPts, st->time_base);
        std::vector<uint8_t> rgba(size_t(d.width) * size_t(d.height) * 4);
        uint8_t* dst[1] = {rgba.data()};
        int dstStride[1] = {d.width * 4};
        ff::sws_scale(d.sws, d.frame->data, d.frame->linesize, 0, d.height, dst, dstStride);
        ff::av_frame_unref(d.frame);

        // The converted frame waits for its time; the wait and the hand-over share one hold of the
        // lock, so a pause seen here keeps it back until play resumes.
        std::unique_lock<std::mutex> g(s->lock);
        for (;;) {
            if (s->stop || s->restart) break;
            if (s->paused) {
                s->wake.wait(g);
                continue;
            }
            const int64_t left = start + s->pausedFor + time100ns * 100 - clock();
            if (left <= 0) break;
            // The clock is read again after every wake, so a clock that is set forward is followed.
            s->wake.wait_for(g, std::chrono::nanoseconds(left));
        }
        if (s->stop) return;
        if (s->restart) continue;
        s->pixels.swap(rgba);
        s->width = d.width;
        s->height = d.height;
        ++s->counter;
        s->position = time100ns;
    }
}
