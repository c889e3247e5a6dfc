// Sound files through FFmpeg's libraries: the container from the file's extension, its default
// audio encoder, mono at the generator's rate.
#include "tools/soundgen/sounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>

namespace soundgen {

namespace {

// Turns a vector of float samples into one encoded audio file. encodeFile sets up container,
// encoder, stream and output in that order, then cuts the samples into frames, which fillFrame
// converts and Encoder::send passes through the codec into the container. One Encoder on the stack
// owns the FFmpeg objects, so an early return releases whatever exists by then. Failures come back
// as false with a text in error.
std::string errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// The first sample format the encoder takes among those written here.
AVSampleFormat pickFormat(const AVCodec* codec) {
    // The encoder's order of preference decides, not the order of this table. No match gives
    // AV_SAMPLE_FMT_NONE, which encodeFile reports as an error.
    static const AVSampleFormat kWritten[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT,
                                              AV_SAMPLE_FMT_FLTP};
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (std::find(std::begin(kWritten), std::end(kWritten), *f) != std::end(kWritten)) return *f;
    return AV_SAMPLE_FMT_NONE;
}

// Positions past the end of samples become silence, which pads a short last frame. Clamping keeps
// the 16-bit conversion in range: 1.5 becomes 1.0 and is stored as 32767. Writing only data[0]
// covers packed and planar formats alike because the sound is mono.
void fillFrame(AVFrame* frame, const std::vector<float>& samples, size_t from) {
    for (int i = 0; i < frame->nb_samples; ++i) {
        const float v = from + size_t(i) < samples.size() ? std::clamp(samples[from + size_t(i)], -1.0f, 1.0f) : 0.0f;
        if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P)
            reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(v * 32767.0f);
        else
            reinterpret_cast<float*>(frame->data[0])[i] = v;
    }
}

struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // The output must be closed while format still exists, since its handle lives in there.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
    // Sends one frame (nullptr: the end) and writes every packet the encoder gives back.
    int send(AVFrame* input, AVStream* stream) {
        int rc = avcodec_send_frame(codec, input);
        while (rc >= 0) {
            rc = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, EOF that it is drained after the nullptr
            // frame; both are a normal end here.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) return rc;
            // The encoder counts in samples, the stream in its own unit: with a 1/1000 time base,
            // pts kRate becomes 1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
        }
        return rc;
    }
};

} // namespace

bool encodeFile(const std::string& path, const std::vector<float>& samples, std::string& error) {
    Encoder e;
    int rc = avformat_alloc_output_context2(&e.format, nullptr, nullptr, path.c_str());
    if (rc < 0 || !e.format) {
        error = "no container for " + path;
        return false;
    }
    // WAV's default is 16-bit PCM; MP3's is LAME when FFmpeg has it.
    const AVCodec* codec = avcodec_find_encoder(e.format->oformat->audio_codec);
    if (!codec) {
        error = std::string("no encoder for ") + e.format->oformat->name;
        return false;
    }
    e.codec = avcodec_alloc_context3(codec);
    e.codec->sample_rate = kRate;
    e.codec->sample_fmt = pickFormat(codec);
    av_channel_layout_default(&e.codec->ch_layout, 1);
    e.codec->bit_rate = 96000;
    e.codec->time_base = AVRational{1, kRate};
    if (e.codec->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error = std::string("no usable sample format in ") + codec->name;
        return false;
    }
    // Has to be set before avcodec_open2, because the codec headers then go into the container's
    // header instead of the packets.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(e.codec, codec, nullptr)) < 0) {
        error = std::string(codec->name) + ": " + errorText(rc);
        return false;
    }
    AVStream* stream = avformat_new_stream(e.format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, e.codec) < 0) {
        error = "no stream";
        return false;
    }
    // Only a wish: avformat_write_header may choose another time base, hence the rescaling in
    // send.
    stream->time_base = e.codec->time_base;
    if ((rc = avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0 ||
        (rc = avformat_write_header(e.format, nullptr)) < 0) {
        error = path + ": " + errorText(rc);
        return false;
    }
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    // Known only once the codec is open; 0 means it takes any length. With 2500 samples, a fixed
    // size of 1152 gives three frames, the last holding 196 samples and 956 zeros; with 0 the
    // frames are 1024, 1024 and 452 long.
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    for (size_t at = 0; at < samples.size(); at += size_t(frameSize)) {
        // Drops the previous buffer, which the encoder may still reference, and resets the fields,
        // so they are set again before av_frame_get_buffer reads them.
        av_frame_unref(e.frame);
        e.frame->nb_samples = e.codec->frame_size > 0 ? frameSize : int(std::min(samples.size() - at, size_t(frameSize)));
        e.frame->format = e.codec->sample_fmt;
        e.frame->sample_rate = kRate;
        av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout);
        if ((rc = av_frame_get_buffer(e.frame, 0)) < 0) {
            error = errorText(rc);
            return false;
        }
        fillFrame(e.frame, samples, at);
        e.frame->pts = int64_t(at);
        if ((rc = e.send(e.frame, stream)) < 0) {
            error = std::string(codec->name) + ": " + errorText(rc);
            return false;
        }
    }
    // Packets still held in the encoder must be written before the trailer finishes the file.
    if ((rc = e.send(nullptr, stream)) < 0 || (rc = av_write_trailer(e.format)) < 0) {
        error = path + ": " + errorText(rc);
        return false;
    }
    return true;
}

} // namespace soundgen
