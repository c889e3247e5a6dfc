#include "ui/image_samples.h"

#include "app/picture_header.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

namespace {

// What a row decode holds besides its row: the decoder's state and window, the piece of the file.
constexpr int64_t kRowDecodeBytes = int64_t(1) << 20;

// Only what stb_image reads by its content is sampled; the rest takes the whole decode.
ImageKind sampledKind(const unsigned char* data, size_t size, const std::string& name) {
    if (imageKindOfName(name) != ImageKind::Unknown) return ImageKind::Unknown;
    const ImageKind kind = sniffImageKind(data, size);
    return kind == ImageKind::Png || kind == ImageKind::Jpeg ? kind : ImageKind::Unknown;
}

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The picture's bytes a piece at a time.
struct Source {
    static constexpr size_t kPiece = 64 << 10;
    const PictureReader* read = nullptr;
    std::vector<unsigned char> piece = std::vector<unsigned char>(kPiece);
    size_t at = 0, end = 0;

    // Reads the next piece; false at the end.
    bool fill() {
        at = end = 0;
        while (end < piece.size()) {
            const size_t got = (*read)(piece.data() + end, piece.size() - end);
            if (got == 0) break;
            end += std::min(got, piece.size() - end);
        }
        return end > 0;
    }
    // Copies n bytes to out; false when the picture ends first.
    bool take(unsigned char* out, size_t n) {
        while (n > 0) {
            if (at == end && !fill()) return false;
            const size_t part = std::min(n, end - at);
            std::memcpy(out, piece.data() + at, part);
            at += part, out += part, n -= part;
        }
        return true;
    }
};

// ---- PNG: rows read one at a time, the samples taken from the rows they fall on.

struct PngSampling {
    Source* source = nullptr;
    int columns = 0, rows = 0;
    std::vector<unsigned char> row;  // one row as the file stores it, the widest allowed
    std::vector<uint8_t>* alpha = nullptr;
    bool rowsRead = false;
};

void readPngBytes(png_structp png, png_bytep out, size_t n) {
    if (!static_cast<PngSampling*>(png_get_io_ptr(png))->source->take(out, n)) png_error(png, "truncated");
}

void pngFails(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarns(png_structp, png_const_charp) {}

// The end chunk's name, "IEND", as png_get_io_chunk_type tells it.
constexpr png_uint_32 kPngEnd = 0x49454e44;

// The value of the sample of width bits at index in a packed row.
unsigned packedAt(const unsigned char* row, size_t index, int bits) {
    if (bits == 8) return row[index];
    if (bits == 16) return unsigned(row[index * 2]) << 8 | row[index * 2 + 1];
    const size_t bit = index * size_t(bits);
    return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

// The alpha stb_image gives a pixel of a stored row: 16-bit values lose their low byte, a palette
// entry takes its transparency, a colour equal to the transparent one is clear.
struct PngAlpha {
    int colorType = 0, depth = 8;
    png_bytep paletteAlpha = nullptr;
    int paletteAlphas = 0;
    png_color_16p clear = nullptr; // the transparent grey or colour, when the file names one

    uint8_t at(const unsigned char* row, size_t x) const {
        switch (colorType) {
        case PNG_COLOR_TYPE_RGB_ALPHA: return depth == 16 ? row[x * 8 + 6] : row[x * 4 + 3];
        case PNG_COLOR_TYPE_GRAY_ALPHA: return depth == 16 ? row[x * 4 + 2] : row[x * 2 + 1];
        case PNG_COLOR_TYPE_PALETTE: {
            const unsigned index = packedAt(row, x, depth);
            return int(index) < paletteAlphas ? paletteAlpha[index] : 255;
        }
        case PNG_COLOR_TYPE_GRAY:
            if (!clear) return 255;
            if (depth >= 8) return packedAt(row, x, depth) == (depth == 16 ? clear->gray : (clear->gray & 255u)) ? 0 : 255;
            else {
                // Both sides scaled to 8 bits first, as stb_image compares them.
                static const unsigned kScale[9] = {0, 0xff, 0x55, 0, 0x11, 0, 0, 0, 0x01};
                const unsigned scale = kScale[depth];
                return uint8_t(packedAt(row, x, depth) * scale) == uint8_t((clear->gray & 255u) * scale) ? 0 : 255;
            }
        case PNG_COLOR_TYPE_RGB: {
            if (!clear) return 255;
            const unsigned mask = depth == 16 ? 0xffffu : 0xffu;
            return packedAt(row, x * 3, depth) == (clear->red & mask) &&
                           packedAt(row, x * 3 + 1, depth) == (clear->green & mask) &&
                           packedAt(row, x * 3 + 2, depth) == (clear->blue & mask)
                       ? 0
                       : 255;
        }
        default: return 255;
        }
    }
};

// Holds no object that a jump out of the decoder would skip: everything it fills lives in s.
Sampled readPngSamples(PngSampling& s) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFails, pngWarns);
    if (!png) return Sampled::Failed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Sampled::Failed;
    }
    if (setjmp(png_jmpbuf(png))) {
        // stb_image stops at the end chunk's name, whatever follows it.
        const bool ended = s.rowsRead && png_get_io_chunk_type(png) == kPngEnd;
        png_destroy_read_struct(&png, &info, nullptr);
        return ended ? Sampled::Read : Sampled::Failed;
    }
    png_set_read_fn(png, &s, readPngBytes);
    // stb_image reads past what these checks refuse: wrong checksums and ancillary faults.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_benign_errors(png, 1);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!imageSizeAllowed(width, height) || png_get_rowbytes(png, info) > s.row.size()) png_longjmp(png, 1);
    PngAlpha alpha;
    alpha.colorType = colorType;
    alpha.depth = depth;
    png_bytep paletteAlpha = nullptr;
    int paletteAlphas = 0;
    png_color_16p clear = nullptr;
    if (png_get_tRNS(png, info, &paletteAlpha, &paletteAlphas, &clear) != 0) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            alpha.paletteAlpha = paletteAlpha;
            alpha.paletteAlphas = paletteAlphas;
        } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB) {
            alpha.clear = clear;
        }
    }
    const int w = int(width), h = int(height);
    const bool adam7 = interlace == PNG_INTERLACE_ADAM7;
    // Without interlace handling the decoder gives each pass's own smaller rows, in order; empty
    // passes are left out.
    for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
        const int passRows = adam7 ? int(PNG_PASS_ROWS(height, pass)) : h;
        const int passColumns = adam7 ? int(PNG_PASS_COLS(width, pass)) : w;
        if (passRows == 0 || passColumns == 0) continue;
        for (int r = 0; r < passRows; ++r) {
            png_read_row(png, s.row.data(), nullptr);
            const int y = adam7 ? int(PNG_ROW_FROM_PASS_ROW(png_uint_32(r), pass)) : r;
            for (int i = 0; i < s.rows; ++i) {
                if (samplePixel(i, h, s.rows) != y) continue;
                for (int j = 0; j < s.columns; ++j) {
                    const int x = samplePixel(j, w, s.columns);
                    if (adam7 && !PNG_COL_IN_INTERLACE_PASS(x, pass)) continue;
                    const int column = adam7 ? (x - int(PNG_PASS_START_COL(pass))) >> PNG_PASS_COL_SHIFT(pass) : x;
                    (*s.alpha)[size_t(i) * size_t(s.columns) + size_t(j)] = alpha.at(s.row.data(), size_t(column));
                }
            }
        }
    }
    // stb_image reads the chunks up to the end of the picture: one it finds damaged or missing
    // there leaves the picture undrawn, and so unsampled.
    s.rowsRead = true;
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return Sampled::Read;
}

Sampled samplePng(Source& source, int columns, int rows, std::vector<uint8_t>& alpha) {
    PngSampling s;
    s.source = &source;
    s.columns = columns;
    s.rows = rows;
    s.row.resize(size_t(kMaxImageSide) * 8); // 16-bit RGBA
    alpha.assign(size_t(columns) * size_t(rows), 0);
    s.alpha = &alpha;
    return readPngSamples(s);
}

// ---- JPEG: opaque wherever it decodes, so only whether it decodes is asked, at an eighth.

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFails(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }
void jpegSaysNothing(j_common_ptr) {}
// libjpeg reads on with a warning past data that ends early, a code no table holds or a marker
// inside a baseline scan, where stb_image gives up and the picture is not drawn: such a warning
// fails the sampling too. (stb_image reads on past a marker inside a progressive scan.)
void jpegWarningFails(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE ||
                      (code == JWRN_HIT_MARKER && !reinterpret_cast<j_decompress_ptr>(cinfo)->progressive_mode)))
        jpegFails(cinfo);
}

struct JpegSampling {
    jpeg_source_mgr input; // first: the decoder's callbacks find the rest behind it
    Source* source = nullptr;
    std::vector<unsigned char> row; // one scaled row, the widest allowed
    JpegFailure failure;
    jpeg_decompress_struct cinfo;
};

void jpegStarts(j_decompress_ptr) {}
void jpegEnds(j_decompress_ptr) {}

// The next piece; past the end a made-up end of picture, as the decoder's own memory source does.
boolean jpegFills(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<JpegSampling*>(cinfo->src);
    static const JOCTET kEnd[2] = {0xff, JPEG_EOI};
    if (s->source->fill()) {
        s->input.next_input_byte = s->source->piece.data();
        s->input.bytes_in_buffer = s->source->end;
    } else {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->input.next_input_byte = kEnd;
        s->input.bytes_in_buffer = 2;
    }
    return TRUE;
}

void jpegSkips(j_decompress_ptr cinfo, long n) {
    while (n > 0) {
        const long here = long(std::min<size_t>(cinfo->src->bytes_in_buffer, size_t(n)));
        cinfo->src->next_input_byte += here;
        cinfo->src->bytes_in_buffer -= size_t(here);
        n -= here;
        if (n > 0) jpegFills(cinfo);
    }
}

Sampled readJpeg(JpegSampling& s) {
    s.cinfo.err = jpeg_std_error(&s.failure.manager);
    s.failure.manager.error_exit = jpegFails;
    s.failure.manager.output_message = jpegSaysNothing;
    s.failure.manager.emit_message = jpegWarningFails;
    jpeg_create_decompress(&s.cinfo);
    if (setjmp(s.failure.jump)) {
        jpeg_destroy_decompress(&s.cinfo);
        return Sampled::Failed;
    }
    s.input.init_source = jpegStarts;
    s.input.fill_input_buffer = jpegFills;
    s.input.skip_input_data = jpegSkips;
    s.input.resync_to_restart = jpeg_resync_to_restart;
    s.input.term_source = jpegEnds;
    s.input.next_input_byte = s.source->piece.data() + s.source->at;
    s.input.bytes_in_buffer = s.source->end - s.source->at;
    s.cinfo.src = &s.input;
    jpeg_read_header(&s.cinfo, TRUE);
    // What stb_image does not read fails here too: 12-bit samples, arithmetic coding, odd channels.
    const int channels = s.cinfo.num_components;
    if (!imageSizeAllowed(s.cinfo.image_width, s.cinfo.image_height) || s.cinfo.data_precision != 8 ||
        s.cinfo.arith_code || (channels != 1 && channels != 3 && channels != 4))
        std::longjmp(s.failure.jump, 1);
    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = 8;
    s.cinfo.dct_method = JDCT_IFAST;
    s.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&s.cinfo);
    if (size_t(s.cinfo.output_width) * size_t(s.cinfo.output_components) > s.row.size()) std::longjmp(s.failure.jump, 1);
    JSAMPROW row = s.row.data();
    while (s.cinfo.output_scanline < s.cinfo.output_height) jpeg_read_scanlines(&s.cinfo, &row, 1);
    // Up to the end of the picture, which stb_image needs too.
    jpeg_finish_decompress(&s.cinfo);
    jpeg_destroy_decompress(&s.cinfo);
    return Sampled::Read;
}

Sampled sampleJpeg(Source& source, int columns, int rows, std::vector<uint8_t>& alpha) {
    JpegSampling s;
    s.source = &source;
    s.row.resize(size_t(kMaxImageSide / 8 + 1) * 4);
    const Sampled read = readJpeg(s);
    alpha.assign(size_t(columns) * size_t(rows), read == Sampled::Read ? 255 : 0);
    return read;
}

// What a JPEG's decode at an eighth holds: its coefficients whole when it has more than one scan
// (progressive, or components in scans of their own), else a few block rows. From the markers in
// the head; a head without the frame header tells nothing.
int64_t jpegDecodeBytes(const unsigned char* d, size_t size) {
    size_t at = 2;
    int64_t coefficients = -1;
    int components = 0;
    bool progressive = false;
    while (at + 4 <= size) {
        if (d[at] != 0xff) return coefficients < 0 ? 0 : coefficients;
        const unsigned marker = d[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;
            continue;
        }
        const size_t length = size_t(d[at + 2]) << 8 | d[at + 3];
        const unsigned char* body = d + at + 4;
        const size_t bodyBytes = std::min(size - std::min(size, at + 4), length >= 2 ? length - 2 : 0);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            if (bodyBytes < 6) break;
            progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            const int64_t h = int64_t(body[1]) << 8 | body[2], w = int64_t(body[3]) << 8 | body[4];
            components = body[5];
            int hMax = 1, vMax = 1;
            for (int c = 0; c < components && size_t(6 + c * 3 + 2) < bodyBytes; ++c) {
                hMax = std::max(hMax, body[6 + c * 3 + 1] >> 4);
                vMax = std::max(vMax, body[6 + c * 3 + 1] & 15);
            }
            coefficients = 0;
            for (int c = 0; c < components && size_t(6 + c * 3 + 2) < bodyBytes; ++c) {
                const int hs = std::max(body[6 + c * 3 + 1] >> 4, 1), vs = std::max(body[6 + c * 3 + 1] & 15, 1);
                // Whole blocks of 64 coefficients of 2 bytes, to the sampling's whole units.
                const int64_t across = (w * hs + hMax * 8 - 1) / (hMax * 8) + hs, down = (h * vs + vMax * 8 - 1) / (vMax * 8) + vs;
                coefficients += across * down * 128;
            }
        } else if (marker == 0xda) {
            if (coefficients < 0) return 0;
            const int inScan = bodyBytes > 0 ? body[0] : 0;
            return progressive || inScan < components ? coefficients : 0;
        }
        at += 2 + length;
    }
    // The first scan lies beyond the head: it may be one of several.
    return coefficients < 0 ? 0 : coefficients;
}

} // namespace

Sampled sampleImageAlpha(const PictureReader& read, const std::string& name, int columns, int rows,
                         std::vector<uint8_t>& alpha) {
    alpha.clear();
    if (columns <= 0 || rows <= 0) return Sampled::Failed;
    Source source;
    source.read = &read;
    if (!source.fill()) return Sampled::Failed;
    Sampled done = Sampled::Whole;
    switch (sampledKind(source.piece.data(), source.end, name)) {
    case ImageKind::Png: done = samplePng(source, columns, rows, alpha); break;
    case ImageKind::Jpeg: done = sampleJpeg(source, columns, rows, alpha); break;
    default: return Sampled::Whole;
    }
    if (done == Sampled::Failed) alpha.clear();
    return done;
}

Sampled sampleImageAlpha(const unsigned char* data, size_t size, const std::string& name, int columns, int rows,
                         std::vector<uint8_t>& alpha) {
    alpha.clear();
    if (!data || size == 0) return Sampled::Failed;
    size_t at = 0;
    const PictureReader read = [&](unsigned char* out, size_t n) {
        n = std::min(n, size - at);
        std::memcpy(out, data + at, n);
        at += n;
        return n;
    };
    return sampleImageAlpha(read, name, columns, rows, alpha);
}

int64_t sampleShareBytes(const std::string& name, int64_t encodedBytes, const unsigned char* head, size_t headBytes) {
    switch (head && headBytes ? sampledKind(head, headBytes, name) : ImageKind::Unknown) {
    case ImageKind::Png: {
        // One row as stored, the one before it and the decoder's own copy; 16-bit RGBA at most.
        const int64_t width = headBytes >= 24 ? std::min<int64_t>(bigEndian32(head + 16), kMaxImageSide) : 0;
        return width * 8 * 3 + kRowDecodeBytes;
    }
    case ImageKind::Jpeg: return jpegDecodeBytes(head, headBytes) + kRowDecodeBytes;
    default: {
        int w = 0, h = 0;
        if (!head || headBytes == 0 || !imageDimensions(head, headBytes, w, h)) w = h = 0;
        return decodeShareBytes(encodedBytes, w, h);
    }
    }
}
