#pragma once
// Detached Ed25519 signatures of downloaded program files. The public key comes from the
// configuration as PEM text or as the bare base64 of its DER form; without a usable key every
// check fails, so nothing unsigned is ever installed.
#include <filesystem>
#include <string>

namespace platform {

// True when the key text holds an Ed25519 public key.
bool isUsableSigningKey(const std::string& publicKey);

// Checks signatureFile (the 64 raw signature bytes) over the whole of file. error names the
// reason on failure ("kein Schlüssel", "Signatur fehlt", "Signatur ungültig", ...).
bool verifyDetachedSignature(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                             const std::string& publicKey, std::string* error = nullptr);

} // namespace platform
