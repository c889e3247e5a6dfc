#pragma once
// The one gate for asset paths that come from outside (level documents, server events): they
// name files under the public root and nothing else.
#include <string>

// The path below the public root that a web path names: the part from "assets/" on when there is
// one (whatever address or folder stands in front is dropped), else the relative path itself.
// Refused with a log line naming what (and an empty result): schemes ("http:", "file:"), "//",
// absolute paths outside "/assets/", backslashes, ".." segments and control characters. An empty
// path gives an empty result without a log line.
std::string confineAssetPath(const std::string& webPath, const char* what);
