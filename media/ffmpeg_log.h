#pragma once
extern "C" {
#include <libavutil/log.h>
}

namespace media {
// FFmpeg's own chatter about damaged files would flood standard error; every failure that
// matters is logged by the caller in one line of its own.
inline void quietFfmpeg() { av_log_set_level(AV_LOG_FATAL); }
} // namespace media
