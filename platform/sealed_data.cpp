/*
 * Encrypts small pieces of data under a key kept in a file, and opens them again. sealData reads
 * the key or makes one, draws a fresh nonce and lays magic, nonce, ciphertext and tag into one
 * string; unsealData splits that string by the same sizes and needs an existing key. The magic
 * goes into the cipher as extra authenticated data on both sides, so the two sequences of EVP
 * calls must stay in step. Key bytes are wiped before either returns, and the output argument is
 * assigned only on success.
 */
#include "platform/sealed_data.h"

#include "platform/files.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Blob layout: magic, 12-byte nonce, ciphertext, 16-byte tag. The magic is also the additional
// authenticated data, so a blob of another format or version never opens as this one.
constexpr char kMagic[] = {'V', 'r', 'l', 'S', 'e', 'a', 'l', '1'};
// The array has no terminating NUL, so this is 8. A 5-byte text therefore seals to 8 + 12 + 5 + 16
// = 41 bytes.
constexpr size_t kMagicSize = sizeof(kMagic);
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;

bool readKey(const fs::path& keyFile, unsigned char key[kKeySize]) {
    // O_NOFOLLOW refuses a link in the key file's place.
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kKeySize);
    size_t done = 0;
    // read may deliver fewer bytes than asked, so it repeats until all 32 are there. End of file
    // before that counts as failure.
    while (ok && done < kKeySize) {
        ssize_t n = ::read(fd, key + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    ::close(fd);
    // Part of the key may already be in the buffer.
    if (!ok) OPENSSL_cleanse(key, kKeySize);
    return ok;
}

bool makeKey(const fs::path& keyFile, unsigned char key[kKeySize]) {
    if (RAND_bytes(key, int(kKeySize)) != 1) return false;
    std::string_view bytes(reinterpret_cast<const char*>(key), kKeySize);
    if (writeFileAtomic(keyFile, bytes, nullptr, FileAccess::OwnerOnly)) return true;
    OPENSSL_cleanse(key, kKeySize);
    return false;
}

} // namespace

void wipe(void* data, size_t size) {
    if (data && size) OPENSSL_cleanse(data, size);
}

void wipe(std::string& text) { wipe(text.data(), text.size()); }

bool sealData(std::string_view plain, const fs::path& keyFile, std::string& blob) {
    unsigned char key[kKeySize];
    // A key file that cannot be read as a key is replaced by a new one, after which blobs sealed
    // under the old key no longer open.
    if (!readKey(keyFile, key) && !makeKey(keyFile, key)) return false;

    std::string out(kMagicSize + kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::copy(kMagic, kMagic + kMagicSize, out.begin());
    unsigned char* nonce = bytes + kMagicSize;
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();

    // Each seal needs its own nonce: using one twice under the same key breaks GCM's protection.
    bool ok = RAND_bytes(nonce, int(kNonceSize)) == 1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    ok = ok && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1;
    // A null output pointer feeds the magic in as authenticated data only; this must precede the
    // text.
    ok = ok && EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), int(kMagicSize)) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                 int(plain.size())) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx, cipher + len, &len) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, kKeySize);
    if (!ok) return false;
    blob = std::move(out);
    return true;
}

bool unsealData(std::string_view blob, const fs::path& keyFile, std::string& plain) {
    // Guards the subtraction for cipherSize below, which would wrap around on a shorter blob. An
    // empty text gives exactly 36 bytes and is accepted.
    if (blob.size() < kMagicSize + kNonceSize + kTagSize) return false;
    if (blob.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize)) return false;
    unsigned char key[kKeySize];
    if (!readKey(keyFile, key)) return false;

    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const unsigned char* nonce = bytes + kMagicSize;
    const unsigned char* cipher = nonce + kNonceSize;
    const size_t cipherSize = blob.size() - kMagicSize - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);

    std::string out(cipherSize, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), int(kMagicSize)) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, cipher, int(cipherSize)) == 1;
    // The tag has to be set before the final call, which compares it; until that succeeds, the
    // bytes in out are unverified.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, kKeySize);
    if (!ok) {
        // Decrypted but unverified text must not linger in memory.
        wipe(out);
        return false;
    }
    plain = std::move(out);
    return true;
}

} // namespace platform
