#pragma once
// Reading the lines a LogCapture holds where a line follows itself: the log writes such a line
// once, then "Letzte Zeile noch <n>-mal wiederholt" when the run ends (flushLog ends it at once).
#include "app/log_limits.h"

#include <string>

namespace testsupport {

// Log text with the time stamp ("[hh:mm:ss] ") taken off the start of each line.
inline std::string withoutTimes(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const bool stamped = end - at > 11 && text[at] == '[' && text[at + 9] == ']' && text[at + 10] == ' ';
        const size_t from = stamped ? at + 11 : at;
        out.append(text, from, end - from);
        at = end;
    }
    return out;
}

} // namespace testsupport
