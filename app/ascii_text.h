#pragma once
// Small text helpers for names and paths the program compares without regard to locale.
#include <string>

// The text with A-Z turned into a-z; every other byte (UTF-8 included) stays.
inline std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Whether part occurs anywhere in text.
inline bool textHas(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
