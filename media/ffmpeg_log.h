#pragma once
#include "media/ffmpeg_api.h"

namespace media {
// Opens FFmpeg when first needed; false when it cannot be opened (said in the log once).
// FFmpeg's own chatter about damaged files would flood standard error; every failure that
// matters is logged by the caller in one line of its own.
inline bool quietFfmpeg() {
    if (!ff::load()) return false;
    ff::av_log_set_level(AV_LOG_FATAL);
    return true;
}
} // namespace media
