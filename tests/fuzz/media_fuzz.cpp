// Sounds, music, clips and clan voice as the client takes them from outside. The first byte picks
// the way, the rest is the file or the packet:
//   0: a sound or music file through audio::decodeFile (the sound effects and the music);
//   1: a clip file opened with the clip's demuxers and decoder and decoded frame by frame to RGBA,
//      as the clip player's decode thread does;
//   2: a clan voice packet's text through clanvoice::onPacket (base64, then IMA ADPCM, Opus or
//      mu-law by its head).
// Aborts when a decoded sound passes the bound it was given.
#include "media/audio_decode.h"
#include "media/clanvoice.h"
#include "media/ffmpeg_log.h"
#include "media/ffmpeg_open.h"
#include "media/video_clip.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// One file the inputs are written to: the decoders read files, as the client's do.
const std::string& mediaFile() {
    static const std::string path = [] {
        static char dir[] = "/tmp/vrl-media-fuzz-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return std::string(dir) + "/input";
    }();
    return path;
}

void writeInput(const uint8_t* data, size_t size) {
    std::ofstream out(mediaFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void decodeSound() {
    constexpr size_t kBound = size_t(4) << 20;
    audio::Pcm pcm;
    std::string error;
    if (audio::decodeFile(mediaFile(), 0, pcm, error, kBound)) {
        if (pcm.samples.size() * sizeof(int16_t) > kBound) std::abort();
    }
}

// The clip player's decode: its open, its checks of the picture's size, then frames scaled to RGBA.
void decodeClip() {
    AVFormatContext* fmt = nullptr;
    std::string error;
    if (!media::openMedia(fmt, mediaFile(), media::MediaKind::Clip, kMaxClipPixels, error)) return;
    const AVCodec* codec = nullptr;
    const int stream = ff::av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    if (stream >= 0 && codec) {
        AVStream* st = fmt->streams[stream];
        dec = ff::avcodec_alloc_context3(codec);
        const bool open = dec && ff::avcodec_parameters_to_context(dec, st->codecpar) >= 0 &&
                          media::openDecoder(dec, codec, media::MediaKind::Clip, kMaxClipPixels) &&
                          st->codecpar->width > 0 && st->codecpar->height > 0 &&
                          int64_t(st->codecpar->width) * st->codecpar->height <= kMaxClipPixels;
        frame = open ? ff::av_frame_alloc() : nullptr;
        packet = open ? ff::av_packet_alloc() : nullptr;
        std::string rgba;
        for (int packets = 0; frame && packet && packets < 64 && ff::av_read_frame(fmt, packet) >= 0; ++packets) {
            if (packet->stream_index == stream && ff::avcodec_send_packet(dec, packet) >= 0) {
                while (ff::avcodec_receive_frame(dec, frame) >= 0) {
                    if (frame->width <= 0 || frame->height <= 0 || int64_t(frame->width) * frame->height > kMaxClipPixels)
                        std::abort(); // the decoder was told to refuse these
                    sws = ff::sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    if (sws) {
                        rgba.resize(size_t(frame->width) * size_t(frame->height) * 4);
                        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rgba.data())};
                        const int strides[1] = {frame->width * 4};
                        ff::sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                        ff::sws_freeContext(sws);
                        sws = nullptr;
                    }
                    ff::av_frame_unref(frame);
                }
            }
            ff::av_packet_unref(packet);
        }
    }
    ff::av_packet_free(&packet);
    ff::av_frame_free(&frame);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&fmt);
}

void voicePacket(const uint8_t* data, size_t size) {
    clanvoice::setEnabled(true);
    const int64_t sender = size > 0 ? 1 + data[0] % 3 : 1;
    clanvoice::onPacket(sender, std::string(reinterpret_cast<const char*>(data), size));
    // Peers go with the voice switched off, so every input starts alone.
    clanvoice::setEnabled(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !media::quietFfmpeg()) return 0;
    const uint8_t way = data[0] % 3;
    ++data;
    --size;
    if (way == 2) {
        voicePacket(data, size);
        return 0;
    }
    writeInput(data, size);
    if (way == 0) decodeSound();
    else decodeClip();
    return 0;
}
