// Feeds arbitrary bytes to the launcher's two list readers: the patch server's manifest and the
// patch index kept on disk. The first byte picks the reader (even: manifest, odd: index). The
// hand-written fast reader and the general one must agree: a text read both ways gives the same
// entries. Seeds: fuzz_seeds writes seeds/update_lists.
#include "launcher/update_lists.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The same text with a space after its first '{': outside the fast reader's form, so only the
// general reader takes it, and it must read the same.
std::string spaced(std::string_view text) {
    std::string out(text);
    const size_t brace = out.find('{');
    if (brace != std::string::npos) out.insert(brace + 1, " ");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool index = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (index) {
        const PatchIndex read = readPatchIndexText(text);
        const PatchIndex again = readPatchIndexText(spaced(text));
        if (read.size() != again.size()) std::abort();
        for (const auto& [path, e] : read) {
            auto it = again.find(path);
            if (it == again.end() || it->second.size != e.size || it->second.lastWrite != e.lastWrite ||
                it->second.md5 != e.md5)
                std::abort();
        }
        return 0;
    }
    std::vector<DataFile> files, again;
    const bool readable = readManifestText(text, files);
    const bool readableAgain = readManifestText(spaced(text), again);
    if (readable != readableAgain || files.size() != again.size()) std::abort();
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].path != again[i].path || files[i].size != again[i].size || files[i].md5 != again[i].md5)
            std::abort();
    return 0;
}
