#pragma once
// The two lists of an update run, read from their text: the patch server's manifest of data files
// and the patch index that remembers what the last run found on disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The largest program list, manifest or patch index read: hundreds of thousands of files' entries.
constexpr size_t kMaxListBytes = size_t(64) << 20;

struct DataFile {
    std::string path;
    int64_t size = 0;
    std::string md5;
};

struct PatchIndexEntry {
    int64_t size = 0;
    int64_t lastWrite = 0; // 100 ns units since 1601-01-01 UTC; 0 when unknown
    std::string md5;
};
using PatchIndex = std::unordered_map<std::string, PatchIndexEntry>;

// The manifest's entries in their order, paths as listed (not yet judged); false when the text is
// not JSON, nests too deep, is not an object or its last "files" member is no array. A member
// repeated in an object counts with its last value, as a parsed document would have it.
bool readManifestText(std::string_view text, std::vector<DataFile>& entries);
// The patch index of a text; empty when the text is none.
PatchIndex readPatchIndexText(std::string_view text);
