#pragma once
// Deflates bytes handed over piece by piece, so that a payload which unpacks to hundreds of
// megabytes never exists unpacked in the test.
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace fakes {

// The deflated form of the pieces piece(0) … piece(count - 1), at level 9 with zlib's windowBits
// (31: a gzip stream, 15: a zlib stream) and strategy; empty when zlib refuses the settings. A count
// of 0 deflates nothing and gives the stream's frame alone.
inline std::string deflatePieces(size_t count, const std::function<std::string_view(size_t)>& piece, int windowBits,
                                 int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, strategy) != Z_OK) return {};
    std::string out;
    char buffer[1 << 16];
    size_t i = 0;
    int flush = Z_NO_FLUSH;
    do {
        const std::string_view p = i < count ? piece(i) : std::string_view();
        ++i;
        flush = i >= count ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
        z.avail_in = uInt(p.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace fakes
