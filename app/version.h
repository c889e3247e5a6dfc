#pragma once

// The client's own version; compared with the server's in the version check.
inline constexpr const char* kClientVersion = "0.1.89";
