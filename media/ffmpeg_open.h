#pragma once
// Opening sound and clip files with only the demuxers and decoders such a file needs: FFmpeg
// otherwise probes with every format it knows and decodes whatever streams it finds while it
// looks, a picture of any size among them.
#include "media/ffmpeg_api.h"

#include <string>

namespace media {

enum class MediaKind { Sound, Clip };

// Opens path for reading and fills in its streams (avformat_find_stream_info), with the formats
// and decoders of kind only; every stream that is not of kind's type is dropped from the search
// first, and a clip whose picture size the header tells is checked against maxPixels before any
// frame is decoded. On failure fmt is null and error says why (the text a log line carries).
bool openMedia(AVFormatContext*& fmt, const std::string& path, MediaKind kind, int64_t maxPixels, std::string& error);
// avcodec_open2 with the decoders of kind only; a decoder of pictures also refuses frames larger
// than maxPixels.
bool openDecoder(AVCodecContext* dec, const AVCodec* codec, MediaKind kind, int64_t maxPixels);

} // namespace media
