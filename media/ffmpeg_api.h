#pragma once
// FFmpeg is opened when a sound, a video or a recording first needs it, not at program start:
// its libraries bring over a hundred more with them, and loading those delayed the first frame.
// Calls go through ff::name(...) with the library's own signatures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "app/lazy_library.h"

#define VRL_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default)                            \
    X(av_channel_layout_uninit) X(av_dict_free) X(av_dict_set) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)   \
    X(av_frame_make_writable) X(av_frame_unref) X(av_interleaved_write_frame) X(av_log_set_level) X(av_opt_set)    \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) X(av_read_frame)               \
    X(av_rescale_q) X(av_seek_frame) X(av_write_trailer) X(avcodec_alloc_context3) X(avcodec_find_encoder)         \
    X(avcodec_find_encoder_by_name) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)              \
    X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame)                   \
    X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_output_context2)       \
    X(avformat_close_input) X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream)           \
    X(avformat_open_input) X(avformat_write_header) X(avio_alloc_context) X(avio_closep) X(avio_context_free)      \
    X(avio_feof) X(avio_flush) X(avio_open) X(av_freep) X(av_malloc) X(sws_freeContext)                          \
    X(sws_getContext) X(sws_scale) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples)        \
    X(swr_init) X(swr_set_matrix)

namespace ff {

// The FFmpeg libraries; load() opens them (once) and must have succeeded before any call below.
LazyLibraries& libraries();
inline bool load() { return libraries().load(); }

#define VRL_FFMPEG_DECLARE(name) inline const LazyFn<decltype(&::name)> name{libraries, #name};
VRL_FFMPEG_FUNCTIONS(VRL_FFMPEG_DECLARE)
#undef VRL_FFMPEG_DECLARE

} // namespace ff
