#include "media/audio_decode.h"

#include "app/log.h"
#include "media/ffmpeg_log.h"
#include "media/ffmpeg_open.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace audio {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* f) const { ff::avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { ff::avcodec_free_context(&c); }
};
// Highest sample rate a sound may name, above every real recording: the resampler sizes its buffers
// by the rate, and a header naming 2^31 would have it take gigabytes.
constexpr int kMaxSoundRate = 768000;

struct SwrFreer {
    void operator()(SwrContext* s) const { ff::swr_free(&s); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};

// Converts one decoded frame (or, with frame null, what the resampler still holds) and appends it.
bool appendConverted(SwrContext* swr, const AVFrame* frame, size_t maxBytes, Pcm& out, bool& capped) {
    int inSamples = frame ? frame->nb_samples : 0;
    int room = ff::swr_get_out_samples(swr, inSamples);
    if (room <= 0) return true;
    size_t have = out.samples.size();
    size_t maxSamples = maxBytes / sizeof(int16_t);
    if (have + size_t(room) * 2 > maxSamples) {
        capped = true;
        return false;
    }
    out.samples.resize(have + size_t(room) * 2);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.samples.data() + have);
    int got = ff::swr_convert(swr, &dst, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                          inSamples);
    if (got < 0) {
        out.samples.resize(have);
        return false;
    }
    out.samples.resize(have + size_t(got) * 2);
    return true;
}

// The input side the resampler was made for; a frame that differs needs a new one.
struct InputShape {
    AVChannelLayout layout{};
    int format = -1;
    int rate = 0;

    bool matches(const AVFrame* f) const {
        return format == f->format && rate == f->sample_rate && ff::av_channel_layout_compare(&layout, &f->ch_layout) == 0;
    }
    // False when the layout could not be copied: the shape then matches no frame.
    bool take(const AVFrame* f) {
        ff::av_channel_layout_uninit(&layout);
        if (ff::av_channel_layout_copy(&layout, &f->ch_layout) < 0) {
            format = -1;
            return false;
        }
        format = f->format;
        rate = f->sample_rate;
        return true;
    }
    ~InputShape() { ff::av_channel_layout_uninit(&layout); }
};

// Samples handed to a stream's sink at a time: a tenth of a second at 48 kHz stereo.
constexpr size_t kStreamPieceSamples = 9600;

using Sink = std::function<bool(const int16_t*, size_t)>;

bool decode(const std::string& path, int rate, Pcm& out, std::string& error, size_t maxBytes,
            const std::function<bool()>& stop, const Sink& sink, FailureLog cutLine) {
    if (rate <= 0) rate = 48000;
    out = Pcm();
    if (!media::quietFfmpeg()) {
        error = "FFmpeg nicht verfügbar";
        return false;
    }
    AVFormatContext* raw = nullptr;
    if (!media::openMedia(raw, path, media::MediaKind::Sound, 0, error)) {
        if (error == "Format nicht zugelassen") logWarn("Tondatei abgelehnt, Format nicht zugelassen: " + path);
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    const AVCodec* codec = nullptr;
    int stream = ff::av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        error = "keine Tonspur";
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> dec(ff::avcodec_alloc_context3(codec));
    if (!dec || ff::avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0 ||
        !media::openDecoder(dec.get(), codec, media::MediaKind::Sound, 0)) {
        error = "kein Decoder";
        return false;
    }

    std::unique_ptr<SwrContext, SwrFreer> swr;
    InputShape shape;
    std::unique_ptr<AVFrame, FrameFreer> frame(ff::av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(ff::av_packet_alloc());
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    bool capped = false;
    bool failed = false;

    auto drainDecoder = [&]() {
        while (!failed && !capped) {
            int r = ff::avcodec_receive_frame(dec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                failed = true;
                return;
            }
            // An MP3 may switch between mono and stereo (or change its rate) from one frame to
            // the next: the resampler follows, after handing on what it still holds.
            if (swr && !shape.matches(frame.get())) {
                if (!appendConverted(swr.get(), nullptr, maxBytes, out, capped) && !capped) failed = true;
                swr.reset();
                if (failed || capped) return;
            }
            if (!swr) {
                if (frame->sample_rate > kMaxSoundRate) {
                    failed = true;
                    return;
                }
                SwrContext* s = nullptr;
                // Zeroed first: the copy frees whatever map the destination claims to hold.
                AVChannelLayout inLayout{};
                int ok = 0;
                if (frame->ch_layout.nb_channels > 0) ok = ff::av_channel_layout_copy(&inLayout, &frame->ch_layout);
                else ff::av_channel_layout_default(&inLayout, 1);
                if (ok >= 0)
                    ok = ff::swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                                 AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                ff::av_channel_layout_uninit(&inLayout);
                // Mono goes to both sides at full level, not at the centre's -3 dB.
                const double monoToStereo[2] = {1.0, 1.0};
                if (s && frame->ch_layout.nb_channels == 1) ff::swr_set_matrix(s, monoToStereo, 1);
                if (ok < 0 || !s || ff::swr_init(s) < 0) {
                    ff::swr_free(&s);
                    failed = true;
                    return;
                }
                swr.reset(s);
                if (!shape.take(frame.get())) {
                    failed = true;
                    return;
                }
            }
            if (!appendConverted(swr.get(), frame.get(), maxBytes, out, capped) && !capped) failed = true;
            ff::av_frame_unref(frame.get());
        }
    };

    bool stopped = false, ended = false, streamed = false;
    // A stream hands on what it holds, so the buffer never grows past a piece and a packet.
    auto handOn = [&](size_t atLeast) {
        if (!sink || ended || out.samples.size() < atLeast || out.samples.empty()) return;
        streamed = true;
        ended = !sink(out.samples.data(), out.samples.size());
        out.samples.clear();
    };
    while (!failed && !capped && !ended && !(stopped = stop && stop()) &&
           ff::av_read_frame(fmt.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            // A damaged packet is skipped; the rest of the file may still decode.
            if (ff::avcodec_send_packet(dec.get(), packet.get()) >= 0) drainDecoder();
        }
        ff::av_packet_unref(packet.get());
        handOn(kStreamPieceSamples);
    }
    if (stopped) {
        out = Pcm();
        error = "abgebrochen";
        return false;
    }
    if (!failed && !capped && !ended) {
        ff::avcodec_send_packet(dec.get(), nullptr);
        drainDecoder();
        if (swr && !capped) appendConverted(swr.get(), nullptr, maxBytes, out, capped);
        handOn(1);
    }
    if (streamed) return true;
    if (capped && cutLine == FailureLog::Written) logWarn("Ton gekürzt (zu lang): " + path);
    out.cut = capped;
    if (out.samples.size() < 2) {
        out = Pcm();
        error = failed ? "Dekodierfehler" : "kein Ton";
        return false;
    }
    out.rate = rate;
    out.channels = 2;
    return true;
}

} // namespace

bool decodeFile(const std::string& path, int rate, Pcm& out, std::string& error, size_t maxBytes,
                const std::function<bool()>& stop, FailureLog cutLine) {
    return decode(path, rate, out, error, maxBytes, stop, {}, cutLine);
}

bool streamFile(const std::string& path, int rate, const Sink& sink, std::string& error,
                const std::function<bool()>& stop) {
    Pcm piece;
    return decode(path, rate, piece, error, kMaxDecodedBytes, stop, sink, FailureLog::Written);
}

} // namespace audio
