#pragma once
// Sound and video files made by the tests themselves: WAV written by hand, MP3 through FFmpeg's
// encoder, and tones to fill them with.
#include "media/mp4_writer.h"
#include "tests/fakes/deflate_pieces.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace testsupport {

// A sine tone, interleaved over the channels.
inline std::vector<int16_t> tone(double hz, double amplitude, int rate, int channels, size_t frames,
                                 double phase0 = 0) {
    std::vector<int16_t> s(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        auto v = int16_t(std::lround(amplitude * std::sin(phase0 + 2 * M_PI * hz * double(i) / rate)));
        for (int c = 0; c < channels; ++c) s[i * size_t(channels) + size_t(c)] = v;
    }
    return s;
}

inline void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate, int channels) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Closes a file being written and frees what writing it took.
inline void closeOutput(AVFormatContext* fmt, AVCodecContext*& enc, AVFrame*& frame, AVPacket*& pkt) {
    if (fmt->pb) avio_closep(&fmt->pb);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
}

// Encodes interleaved samples with the encoder FFmpeg picks for the file name's container (MP3 for
// .mp3). With bare, an MP3 gets no tag and no header frame, so two files joined byte by byte are
// one stream. False when this FFmpeg has no such encoder.
inline bool writeEncodedAudio(const std::filesystem::path& path, const std::vector<int16_t>& mono, int rate,
                              int channels = 1, bool bare = false) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(fmt->oformat->audio_codec);
    bool ok = codec != nullptr;
    AVCodecContext* enc = ok ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* st = ok ? avformat_new_stream(fmt, nullptr) : nullptr;
    if (enc && st) {
        enc->sample_rate = rate;
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        enc->bit_rate = 128000;
        enc->time_base = AVRational{1, rate};
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    } else {
        ok = false;
    }
    AVDictionary* options = nullptr;
    if (bare) {
        av_dict_set(&options, "write_xing", "0", 0);
        av_dict_set(&options, "id3v2_version", "0", 0);
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, &options) >= 0;
    av_dict_free(&options);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(fmt, pkt);
        }
    };
    int step = enc && enc->frame_size > 0 ? enc->frame_size : 1024;
    const size_t frames = mono.size() / size_t(channels);
    for (size_t at = 0; ok && at < frames; at += size_t(step)) {
        frame->nb_samples = step;
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->sample_rate = rate;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int i = 0; ok && i < step; ++i) {
            for (int c = 0; ok && c < channels; ++c) {
                const size_t k = (at + size_t(i)) * size_t(channels) + size_t(c);
                double v = at + size_t(i) < frames ? mono[k] / 32768.0 : 0.0;
                const size_t packed = size_t(i) * size_t(channels) + size_t(c);
                switch (enc->sample_fmt) {
                case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[packed] = int16_t(v * 32767); break;
                case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767); break;
                case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v * 2147483647.0); break;
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = float(v); break;
                default: ok = false;
                }
            }
        }
        frame->pts = int64_t(at);
        ok = ok && avcodec_send_frame(enc, frame) >= 0;
        drain();
        av_frame_unref(frame);
    }
    if (ok) {
        avcodec_send_frame(enc, nullptr);
        drain();
        av_write_trailer(fmt);
    }
    closeOutput(fmt, enc, frame, pkt);
    return ok;
}

// An H.264 clip at 30 frames per second whose frame n is filled with colour(n) (B, G, R).
struct Bgr {
    uint8_t b, g, r;
};
inline bool writeClip(const std::filesystem::path& path, int width, int height, int frames, Bgr (*colour)(int)) {
    media::Mp4Writer w;
    std::string error;
    if (!w.open(path.string(), width, height, 4000000, error)) return false;
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (int n = 0; n < frames; ++n) {
        Bgr c = colour(n);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = c.b, px[i + 1] = c.g, px[i + 2] = c.r, px[i + 3] = 255;
        if (!w.write(px.data(), n)) return false;
    }
    return w.finish();
}

// A small grey video of uncompressed frames (or of the codec given), one per timestamp (in units of
// timeBase), in the container the file name's ending picks: timestamps as a damaged file may carry them.
inline bool writeTimedClip(const std::filesystem::path& path, AVRational timeBase, const std::vector<int64_t>& pts,
                           AVCodecID codecId = AV_CODEC_ID_RAWVIDEO) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* st = enc ? avformat_new_stream(fmt, nullptr) : nullptr;
    bool ok = st != nullptr;
    if (ok) {
        enc->width = 32;
        enc->height = 24;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = timeBase;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = timeBase;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    for (size_t n = 0; ok && n < pts.size(); ++n) {
        frame->width = enc->width;
        frame->height = enc->height;
        frame->format = enc->pix_fmt;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int plane = 0; ok && plane < 3; ++plane)
            std::memset(frame->data[plane], plane ? 128 : 90, size_t(frame->linesize[plane]) * size_t(plane ? 12 : 24));
        frame->pts = pts[n];
        ok = ok && avcodec_send_frame(enc, frame) >= 0;
        while (ok && avcodec_receive_packet(enc, pkt) == 0) {
            pkt->pts = pkt->dts = pts[n];
            pkt->duration = 0;
            av_packet_rescale_ts(pkt, timeBase, st->time_base);
            pkt->stream_index = st->index;
            ok = av_interleaved_write_frame(fmt, pkt) >= 0;
        }
        av_frame_unref(frame);
    }
    if (ok) ok = av_write_trailer(fmt) >= 0;
    closeOutput(fmt, enc, frame, pkt);
    return ok;
}

// A black RGB PNG of side x side pixels: a few hundred KB that decode to side² x 3 bytes. The rows
// are deflated one at a time, so the plain picture never exists here.
inline std::string hugePng(uint32_t side) {
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        const std::string typed = std::string(type, 4) + data;
        out += typed;
        be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8), header;
    be32(header, side);
    be32(header, side);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    const std::string row(size_t(side) * 3 + 1, '\0'); // filter byte, then the pixels
    chunk(png, "IDAT", fakes::deflatePieces(side, [&](size_t) { return std::string_view(row); }, 15, Z_RLE));
    chunk(png, "IEND", "");
    return png;
}

// An ID3v2.3 tag holding picture as the cover (an attached picture), to put before an MP3.
inline std::string pictureTag(const std::string& picture) {
    const std::string body = std::string("\0image/png\0\x03\0", 13) + picture;
    std::string frame = "APIC";
    for (int shift = 24; shift >= 0; shift -= 8) frame += char((body.size() >> shift) & 0xFF);
    frame += std::string("\0\0", 2) + body;
    std::string tag("ID3\x03\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((frame.size() >> shift) & 0x7F); // sync-safe
    return tag + frame;
}

// A Matroska file of one picture stream whose header announces width x height and whose one
// frame is the PNG given.
inline bool writePictureClip(const std::filesystem::path& path, const std::string& png, int width, int height) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "matroska", path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    bool ok = st != nullptr;
    if (ok) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_PNG;
        st->codecpar->width = width;
        st->codecpar->height = height;
        st->time_base = AVRational{1, 1000};
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    ok = ok && pkt && av_new_packet(pkt, int(png.size())) >= 0;
    if (ok) {
        std::memcpy(pkt->data, png.data(), png.size());
        pkt->pts = pkt->dts = 0;
        pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = st->index;
        ok = av_interleaved_write_frame(fmt, pkt) >= 0 && av_write_trailer(fmt) >= 0;
    }
    av_packet_free(&pkt);
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

// Frequency of a mono tone from its zero crossings, and its peak.
inline double crossingsHz(const std::vector<int16_t>& s, int rate) {
    size_t crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return s.empty() ? 0 : double(crossings) / 2.0 / (double(s.size()) / rate);
}
inline int peak(const std::vector<int16_t>& s, size_t from = 0) {
    int p = 0;
    for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(int(s[i])));
    return p;
}

} // namespace testsupport
