/*
 * Checks that a file carries a valid Ed25519 signature from the holder of a configured key.
 * parseKey turns the key text into an OpenSSL key or null, and both public functions rest on it.
 * verifyDetachedSignature then reads signature and file whole into memory and verifies them in one
 * call, stopping at the first failure with a short reason.
 */
#include "platform/signature.h"

#include "platform/files.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Signatures are 64 bytes; a program file larger than this is no launcher or client.
constexpr uintmax_t kMaxSignedFile = uintmax_t(2) << 30;

// Returns null for anything but an Ed25519 public key, so callers need only one test.
Key parseKey(const std::string& text) {
    std::string body;
    // Keep only the base64 body: PEM armour lines and line breaks drop out.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("-----", 0) == 0) continue;
        for (char c : line)
            if (c != ' ' && c != '\r' && c != '\t') body += c;
    }
    Key none(nullptr, &EVP_PKEY_free);
    // The cap keeps the size conversions below small; an Ed25519 key in this form takes just 60
    // characters.
    if (body.empty() || body.size() > 256) return none;
    // Base64 shrinks to three quarters, so a buffer as long as the text is ample.
    std::vector<unsigned char> der(body.size());
    int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(body.data()), int(body.size()));
    if (n <= 0) return none;
    // EVP_DecodeBlock counts the padding bytes as output.
    size_t pad = 0;
    // Example: 60 characters ending in one "=" decode to 45 bytes, of which 44 are the real DER
    // data.
    if (body.size() >= 1 && body.back() == '=') ++pad;
    if (body.size() >= 2 && body[body.size() - 2] == '=') ++pad;
    const unsigned char* p = der.data();
    Key key(d2i_PUBKEY(nullptr, &p, long(size_t(n) - pad)), &EVP_PKEY_free);
    // Well-formed keys of another kind, such as RSA, parse too and are turned away here.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return none;
    return key;
}

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

} // namespace

bool isUsableSigningKey(const std::string& publicKey) { return parseKey(publicKey) != nullptr; }

bool verifyDetachedSignature(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                             const std::string& publicKey, std::string* error) {
    Key key = parseKey(publicKey);
    if (!key) return fail(error, "kein Schlüssel");
    std::string signature;
    if (!readFile(signatureFile, signature)) return fail(error, "Signatur fehlt");
    if (signature.size() != 64) return fail(error, "Signatur ungültig");
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(file, ec);
    // The size is tested before reading, so an oversized file is not loaded into memory first.
    if (ec || size > kMaxSignedFile) return fail(error, "Datei nicht lesbar");
    std::string data;
    if (!readFile(file, data, size_t(kMaxSignedFile))) return fail(error, "Datei nicht lesbar");
    // Ed25519 signs the message in one pass (no streaming interface).
    Ctx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(error, "Signatur ungültig");
    // Returns 1 only for a match; 0 and negative values both count as failure.
    int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (ok != 1) return fail(error, "Signatur ungültig");
    return true;
}

} // namespace platform
