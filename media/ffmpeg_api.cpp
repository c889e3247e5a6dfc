#include "media/ffmpeg_api.h"

#include "app/log.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ff {
namespace {

// The versions the program was built against: another major version has other structures.
const char* const kLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

#define VRL_FFMPEG_NAME(name) #name,
const char* const kFunctions[] = {VRL_FFMPEG_FUNCTIONS(VRL_FFMPEG_NAME)};
#undef VRL_FFMPEG_NAME

std::once_flag g_once;
bool g_loaded = false;
// Written once under g_once, read-only afterwards.
std::unordered_map<std::string, void*> g_symbols;

void open() {
    std::vector<void*> handles;
    for (const char* library : kLibraries) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            logError(std::string("FFmpeg nicht ladbar: ") + (why ? why : library));
            return;
        }
        handles.push_back(handle);
    }
    std::unordered_map<std::string, void*> found;
    for (const char* name : kFunctions) {
        void* address = nullptr;
        for (void* handle : handles)
            if ((address = dlsym(handle, name))) break;
        if (!address) {
            logError(std::string("FFmpeg-Funktion fehlt: ") + name);
            return;
        }
        found.emplace(name, address);
    }
    // The libraries stay loaded for the rest of the run: decoders may run until the very end.
    g_symbols = std::move(found);
    g_loaded = true;
}

} // namespace

bool load() {
    std::call_once(g_once, open);
    return g_loaded;
}

void* symbol(const char* name) {
    if (!load()) return nullptr;
    auto it = g_symbols.find(name);
    return it == g_symbols.end() ? nullptr : it->second;
}

} // namespace ff
