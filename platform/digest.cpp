/*
 * Computes MD5 and SHA-256 digests through OpenSSL's EVP calls. A file is streamed block by block
 * through one context, while bytes already in memory go through a single one-shot call. Both MD5
 * routes end in the same hex conversion. An empty string reports failure, which callers can tell
 * apart because a finished digest is never empty.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

constexpr size_t kReadBlock = size_t(1) << 20;

std::string hex(const unsigned char* bytes, unsigned int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size_t(n) * 2);
    for (unsigned int i = 0; i < n; ++i) {
        // High four bits first, so 0xA3 becomes "a3".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

} // namespace

std::string md5File(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Ctx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
    // One block per thread, left uninitialised: clearing 1 MiB for every small file cost more
    // than hashing it.
    thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
    for (;;) {
        const ssize_t n = ::read(fd, block.get(), kReadBlock);
        // A signal can interrupt the read before any byte arrives, so that case retries; another
        // error discards the partial digest.
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        // An empty file ends here on its first read and still yields a digest, that of no bytes.
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), block.get(), size_t(n)) != 1) return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 16) return {};
    return hex(digest, len);
}

std::string md5Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr) != 1 || len != 16) return {};
    return hex(digest, len);
}

std::string sha256Raw(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32) return {};
    // The length is passed explicitly because raw digest bytes may include zeros.
    return std::string(reinterpret_cast<const char*>(digest), len);
}

} // namespace platform
