#pragma once
// The one gate for asset paths that come from outside (server replies, level documents, server
// events, server documents): they name files under the public root and nothing else.
#include <cstddef>
#include <functional>
#include <string>

// Refused paths remembered (by a 64-bit digest, whatever their length) so that each is logged once;
// past this many the oldest is forgotten.
constexpr size_t kRefusedPathsRemembered = 4096;
// Refused paths named in the log within one minute; the rest of that minute's are counted and said
// in one line once the minute is over.
constexpr size_t kRefusedPathLinesPerMinute = 16;

// The clock (seconds) the refused-path log counts its minutes by; the steady clock unless a test
// drives it.
void setRefusedPathClock(std::function<double()> clock);

// A field's own reading of a web path as a path below the public root (webAssetPath,
// normalizeAssetPath, stripLeadingSlashes, objectAssetPath, modelPathUnderAssets and the like).
using AssetPathMapping = std::string (*)(const std::string&);

// A web path read as the asset resolver joins it to the public root: leading "/" and "\\" removed,
// then one leading "public/", the query cut off, and the rest read as canonicalAssetPath reads it.
// The reading of pictures and files that a
// page, a screen or a document names.
std::string webAssetPath(const std::string& path);

// One name per file: empty and "." segments dropped (so leading and trailing "/" go too); a query
// is kept as it came. Every other byte is part of the name: a "#" or a "%41" is sent and stored as
// written. Backslashes and case are left as they are (this is the name asked for; keys fold the
// case: assetFileKey). Applying it again changes nothing.
std::string canonicalAssetPath(std::string path);

// What every cache and holder of something made from a file keys the file's path by (a path below
// the public root, or a local path made from one): backslashes turned, empty and "." segments
// dropped (a leading "/" kept) and its case folded as the folder index folds names, so every
// spelling the resolver finds as one file gives one key. Nothing else is read into it: a "#" or a
// "%" in a folder of the program's own path is part of that path. The key only names an entry; it
// is never opened, sent or stored.
// Spellings of one file that were not found, kept by a cache to ask each once; past this many no
// further spelling of that file is looked for.
constexpr size_t kMaxMissingNames = 16;
std::string assetFileKey(const std::string& path);

// assetFileKey of what a field's mapping makes of a web path, without its query: what caches and
// holders key a path from outside by.
std::string assetNameKey(const std::string& webPath, AssetPathMapping mapping);

// The path with every leading "/" removed.
std::string stripLeadingSlashes(const std::string& path);

// The part of a path from its first "assets/" on; without one (or under 7 characters) the path
// with its leading "/" removed. The reading of a web path where a field has none of its own.
std::string normalizeAssetPath(const std::string& path);

// The path below the public root that a web path names: the field's mapping runs first (a leading
// "/" names the web root, not the machine's, so "/img/x.png" is "img/x.png"), then every "\" in
// what it produced becomes "/" (leading ones name the web root too), the name is made canonical
// (canonicalAssetPath), then that is judged; a query only for what leads out of the root. Refused
// with a log line naming what (and an empty result) when it still holds a scheme or drive ("http:",
// "file:", "C:"), a leading "/", ".." segments or control characters. An empty path, or one the
// mapping empties, gives an empty result without a log line. Each refused path is logged once, and
// at most kRefusedPathLinesPerMinute a minute.
std::string confineAssetPath(const std::string& webPath, const char* what,
                             AssetPathMapping mapping = normalizeAssetPath);

// The web path as given when its field's reading of it stays below the public root, for fields
// kept as sent and read by that mapping again where they are used; empty otherwise, refused and
// logged as confineAssetPath does.
std::string keptWhenConfined(const std::string& webPath, const char* what, AssetPathMapping mapping);
