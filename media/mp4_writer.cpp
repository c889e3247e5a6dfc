/*
 * Turns BGRA pictures into H.264 packets in an MP4 file: each picture is converted to YUV 4:2:0,
 * sent to the encoder, and the packets that are ready go to the muxer. Both open() variants share
 * start() and differ in how the output is attached. After a successful open() come the write()
 * calls and one finish(). All FFmpeg objects belong to Mp4WriterState, so dropping it cleans up
 * after a failure at any step.
 */
#include "media/mp4_writer.h"

#include "media/ffmpeg_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media {

struct Mp4WriterState {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;
    bool headerWritten = false;
    int fd = -1;                 // the file given to open(fd, ...)
    AVIOContext* fdIo = nullptr; // writes into fd

    // Also runs on a half-built state, since the free functions accept null. The output is closed
    // first because closeOutput() still needs fmt.
    ~Mp4WriterState() {
        closeOutput();
        ff::avformat_free_context(fmt);
        ff::avcodec_free_context(&enc);
        ff::sws_freeContext(sws);
        ff::av_frame_free(&frame);
        ff::av_packet_free(&packet);
    }

    // Flushes and closes the output; false when anything failed on the way to the disk.
    bool closeOutput() {
        // May run twice, from finish() and then the destructor: each branch clears what it closed,
        // so the second run finds nothing to do.
        bool ok = true;
        if (fdIo) {
            ff::avio_flush(fdIo);
            // avio_flush returns nothing; a failed write shows only in the context's error field.
            ok = fdIo->error == 0;
            // Freed through the context, as FFmpeg may have replaced the buffer it was given, and
            // avio_context_free leaves it alone.
            ff::av_freep(&fdIo->buffer);
            ff::avio_context_free(&fdIo);
            // Without this a second run would take the branch below and close a freed context.
            if (fmt) fmt->pb = nullptr;
        } else if (fmt && fmt->pb) {
            ok = ff::avio_closep(&fmt->pb) == 0;
        }
        if (fd >= 0) {
            ok = ::close(fd) == 0 && ok;
            fd = -1;
        }
        return ok;
    }

    // Writes out the packets the encoder has ready. EAGAIN means it wants more frames, EOF that a
    // flush is complete; both are normal ends.
    bool drain() {
        for (;;) {
            int r = ff::avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // Without a duration the muxer cannot tell how long the last frame lasts and drops it.
            packet->duration = 1;
            // The muxer may choose its own time base when it writes the header: with 1/15360, one
            // frame of 1/30 s becomes 512 ticks.
            ff::av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (ff::av_interleaved_write_frame(fmt, packet) < 0) return false;
        }
    }
};

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const uint8_t*;
#else
using WriteBuffer = uint8_t*;
#endif

// Repeats short and interrupted writes until the whole block is out; a write of 0 bytes counts as
// an I/O error, so the loop cannot spin.
int writeToFd(void* opaque, WriteBuffer data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += int(n);
    }
    return size;
}

// The muxer goes back to fill in sizes it learns late, so output needs seeking. AVSEEK_SIZE asks
// for the file size without moving; AVSEEK_FORCE is masked out because lseek does not know it.
int64_t seekInFd(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

} // namespace

Mp4Writer::Mp4Writer() = default;
// Defined here because unique_ptr needs the complete Mp4WriterState to delete it.
Mp4Writer::~Mp4Writer() = default;

bool Mp4Writer::open(const std::string& path, int width, int height, int64_t bitsPerSecond, std::string& error) {
    if (!start(width, height, bitsPerSecond, error)) return false;
    if (ff::avio_open(&s_->fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "Datei nicht anlegbar";
        s_.reset();
        return false;
    }
    if (ff::avformat_write_header(s_->fmt, nullptr) < 0) {
        error = "MP4-Kopf nicht schreibbar";
        s_.reset();
        return false;
    }
    // finish() checks this, since a trailer may only follow a written header.
    s_->headerWritten = true;
    return true;
}

bool Mp4Writer::open(int fd, int width, int height, int64_t bitsPerSecond, std::string& error) {
    if (!start(width, height, bitsPerSecond, error)) {
        // The state has not taken over fd yet, so it is closed here; after the assignment below,
        // the state's destructor does it.
        if (fd >= 0) ::close(fd);
        return false;
    }
    Mp4WriterState& s = *s_;
    s.fd = fd;
    auto fail = [&](const char* why) {
        error = why;
        s_.reset();
        return false;
    };
    if (fd < 0) return fail("Datei nicht anlegbar");
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBufferBytes));
    if (!buffer) return fail("kein Speicher");
    // The callbacks receive the address of s.fd, which stays valid because the state lives on the
    // heap as long as the context.
    s.fdIo = ff::avio_alloc_context(buffer, kBufferBytes, 1, &s.fd, nullptr, writeToFd, seekInFd);
    if (!s.fdIo) {
        // Without a context nothing else owns the buffer.
        ff::av_freep(&buffer);
        return fail("kein Speicher");
    }
    s.fmt->pb = s.fdIo;
    s.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (ff::avformat_write_header(s.fmt, nullptr) < 0) return fail("MP4-Kopf nicht schreibbar");
    s.headerWritten = true;
    return true;
}

bool Mp4Writer::start(int width, int height, int64_t bitsPerSecond, std::string& error) {
    if (!quietFfmpeg()) {
        error = "FFmpeg nicht verfügbar";
        return false;
    }
    // Replaces any earlier state, so opening again drops an unfinished video.
    s_ = std::make_unique<Mp4WriterState>();
    Mp4WriterState& s = *s_;
    s.width = width;
    s.height = height;
    auto fail = [&](const char* why) {
        error = why;
        // This destroys what s refers to, so callers must return at once.
        s_.reset();
        return false;
    };
    // 4:2:0 stores colour at half size in both directions, 160 x 90 for 320 x 180, hence even
    // sizes only.
    if (width < 2 || height < 2 || width % 2 || height % 2) return fail("ungültige Bildgröße");
    if (ff::avformat_alloc_output_context2(&s.fmt, nullptr, "mp4", nullptr) < 0) return fail("kein MP4-Format");
    const AVCodec* codec = ff::avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = ff::avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return fail("kein H.264-Encoder");
    s.enc = ff::avcodec_alloc_context3(codec);
    s.stream = ff::avformat_new_stream(s.fmt, nullptr);
    if (!s.enc || !s.stream) return fail("kein Speicher");
    s.enc->width = width;
    s.enc->height = height;
    s.enc->time_base = AVRational{1, 30};
    s.enc->framerate = AVRational{30, 1};
    s.enc->sample_aspect_ratio = AVRational{1, 1};
    s.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    s.enc->field_order = AV_FIELD_PROGRESSIVE;
    s.enc->bit_rate = bitsPerSecond;
    s.enc->rc_max_rate = bitsPerSecond;
    // The field is an int counting bits; the buffer holds one second at the full rate.
    s.enc->rc_buffer_size = int(std::min<int64_t>(bitsPerSecond, INT32_MAX));
    s.enc->gop_size = 60;
    // MP4 keeps the codec headers in the file header, not in the packets. The flag must be set
    // before avcodec_open2, which then produces them for the parameter copy below.
    if (s.fmt->oformat->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder runs beside the game: speed over the last bit of quality.
    ff::av_opt_set(s.enc->priv_data, "preset", "veryfast", 0);
    if (ff::avcodec_open2(s.enc, codec, nullptr) < 0) return fail("H.264-Encoder nicht startbar");
    if (ff::avcodec_parameters_from_context(s.stream->codecpar, s.enc) < 0) return fail("Stream-Parameter");
    s.stream->time_base = s.enc->time_base;
    s.stream->avg_frame_rate = AVRational{30, 1};
    s.stream->sample_aspect_ratio = AVRational{1, 1};

    s.frame = ff::av_frame_alloc();
    s.packet = ff::av_packet_alloc();
    if (!s.frame || !s.packet) return fail("kein Speicher");
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    if (ff::av_frame_get_buffer(s.frame, 0) < 0) return fail("kein Speicher");
    s.sws = ff::sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                           nullptr, nullptr);
    if (!s.sws) return fail("keine Farbumwandlung");
    return true;
}

// n counts in the encoder's time base of 1/30 s and must grow from call to call. Success does not
// mean the frame is in the file yet: the encoder may hold it back until later frames or finish().
bool Mp4Writer::write(const uint8_t* bgra, int64_t n) {
    if (!s_ || !bgra) return false;
    Mp4WriterState& s = *s_;
    // The encoder may still refer to the previous picture's buffer; this gives the frame a fresh
    // one in that case.
    if (ff::av_frame_make_writable(s.frame) < 0) return false;
    const uint8_t* src[1] = {bgra};
    const int stride[1] = {s.width * 4};
    ff::sws_scale(s.sws, src, stride, 0, s.height, s.frame->data, s.frame->linesize);
    s.frame->pts = n;
    if (ff::avcodec_send_frame(s.enc, s.frame) < 0) return false;
    return s.drain();
}

bool Mp4Writer::finish() {
    if (!s_ || !s_->headerWritten) return false;
    Mp4WriterState& s = *s_;
    // A null frame starts the flush, and drain() then collects the held-back packets until EOF.
    // Trailer and close follow in this order and run even after a failure, with ok keeping the
    // earlier result.
    bool ok = ff::avcodec_send_frame(s.enc, nullptr) >= 0 && s.drain();
    ok = ff::av_write_trailer(s.fmt) == 0 && ok;
    ok = s.closeOutput() && ok;
    s_.reset();
    return ok;
}

} // namespace media
