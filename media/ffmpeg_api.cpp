/*
 * Holds the single set of FFmpeg libraries behind the ff:: wrappers. The function names come from
 * the same macro list that declares the wrappers, so both stay in step.
 */
#include "media/ffmpeg_api.h"

namespace ff {

LazyLibraries& libraries() {
    // The versions the program was built against: another major version has other structures.
#define VRL_FFMPEG_NAME(name) #name,
    // Built on the first call; dependencies come first, libavutil before the libraries that use
    // it.
    static LazyLibraries set("FFmpeg",
                             {
                                 "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                 "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                                 "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
                                 "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
                             },
                             {VRL_FFMPEG_FUNCTIONS(VRL_FFMPEG_NAME)});
#undef VRL_FFMPEG_NAME
    return set;
}

} // namespace ff
