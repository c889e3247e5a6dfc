#include "media/ffmpeg_open.h"

#include <string>

namespace media {
namespace {

// Demuxer names as FFmpeg lists them; one entry matches a demuxer of several names
// ("mov" covers "mov,mp4,m4a,3gp,3g2,mj2").
const char* const kSoundFormats = "mp3,wav,ogg,flac,aac,mov,w64";
const char* const kSoundCodecs =
    "mp3,mp3float,mp2,mp2float,mp1,mp1float,pcm_s16le,pcm_s16be,pcm_u8,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,"
    "pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,gsm_ms,vorbis,libvorbis,opus,libopus,flac,aac,aac_fixed,alac";
// Clips: MP4 and ASF/WMV as the camp's clips come, and the common open containers beside them.
const char* const kClipFormats = "mov,asf,matroska,webm,ogg,avi,yuv4mpegpipe";
const char* const kClipCodecs = "h264,hevc,vp8,vp9,libvpx,libvpx-vp9,av1,libdav1d,libaom-av1,mpeg4,theora,"
                                "mpeg1video,mpeg2video,mjpeg,rawvideo,wmv1,wmv2,wmv3,vc1,msmpeg4v1,msmpeg4v2,"
                                "msmpeg4,msmpeg4v3";

struct Dictionary {
    AVDictionary* entries = nullptr;
    ~Dictionary() { ff::av_dict_free(&entries); }
};

} // namespace

bool openMedia(AVFormatContext*& fmt, const std::string& path, MediaKind kind, int64_t maxPixels, std::string& error) {
    fmt = nullptr;
    const bool sound = kind == MediaKind::Sound;
    Dictionary options;
    ff::av_dict_set(&options.entries, "format_whitelist", sound ? kSoundFormats : kClipFormats, 0);
    // Also holds for the decoders the stream search opens on its own.
    ff::av_dict_set(&options.entries, "codec_whitelist", sound ? kSoundCodecs : kClipCodecs, 0);
    const int opened = ff::avformat_open_input(&fmt, path.c_str(), nullptr, &options.entries);
    if (opened < 0) {
        // A file of a format not listed above is refused with this code after it was recognised; a
        // clip that cannot be played is an unreadable file, whatever it turned out to be.
        error = sound && opened == AVERROR(EINVAL) ? "Format nicht zugelassen" : "Datei nicht lesbar";
        fmt = nullptr;
        return false;
    }
    const AVMediaType wanted = sound ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != wanted || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        const AVCodecParameters* par = st->codecpar;
        if (!sound && par->width > 0 && par->height > 0 && int64_t(par->width) * par->height > maxPixels) {
            error = "Bild zu groß";
            ff::avformat_close_input(&fmt);
            return false;
        }
    }
    if (ff::avformat_find_stream_info(fmt, nullptr) < 0) {
        error = sound ? "kein Tonformat erkannt" : "Datei nicht lesbar";
        ff::avformat_close_input(&fmt);
        return false;
    }
    return true;
}

bool openDecoder(AVCodecContext* dec, const AVCodec* codec, MediaKind kind, int64_t maxPixels) {
    Dictionary options;
    const bool sound = kind == MediaKind::Sound;
    ff::av_dict_set(&options.entries, "codec_whitelist", sound ? kSoundCodecs : kClipCodecs, 0);
    if (!sound) ff::av_dict_set(&options.entries, "max_pixels", std::to_string(maxPixels).c_str(), 0);
    return ff::avcodec_open2(dec, codec, &options.entries) >= 0;
}

} // namespace media
