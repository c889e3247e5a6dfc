#pragma once
// File downloads over the client's HTTP access, with limits beyond a reply's size.
#include "app/http.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

// What may end a download early: the whole time it may take, a rate it must keep up (fewer than
// lowSpeedBytes a second for lowSpeedSeconds ends it; 0 seconds: no such limit), and a flag that
// ends it at once when set. Http::abortAll ends it too.
struct HttpDownloadLimits {
    long timeoutMs = 30000;
    long lowSpeedBytes = 0;
    long lowSpeedSeconds = 0;
    const std::atomic<bool>* cancel = nullptr;
    // When set, the body is written to this open file as it arrives instead of being held in
    // memory; maxBytes then bounds the file (counted after decompression).
    int fd = -1;
    // With fd: asked before each piece is written, with what the file then holds; false ends the
    // transfer with the error kDownloadNoRoom.
    std::function<bool(size_t)> room;
};

// The error of a download that room ended.
inline constexpr const char* kDownloadNoRoom = "kein Platz über der Grenze";

// A GET of a file (redirects followed, as Http::get does) within limits; maxBytes as for
// Http::request.
HttpResponse httpDownload(const std::string& url, const HttpDownloadLimits& limits,
                          size_t maxBytes = Http::kDownloadMaxBytes);
