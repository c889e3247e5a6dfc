#pragma once
// The clan page's own lenient readers, its amount parsing and the request texts it builds. Nothing
// here throws or depends on the process locale.
#include "app/json_read.h"

#include <cstdint>
#include <optional>
#include <string>

namespace clan {

// The member when it is an array, else a shared empty array.
const Json& arrayAt(const Json& obj, const char* key);
// Unlike the hub's shared boolAt, texts count too: only "1", "true" and "TRUE" are true.
bool boolAt(const Json& obj, const char* key);
// Integers cut to 32 bits, floats truncated toward zero, texts by their leading decimal integer;
// 0 for anything else or a text out of range.
int32_t intAt(const Json& obj, const char* key);

// A typed amount: keeps digits, '-' and the first point or comma (as the decimal mark) and reads that as a
// decimal number, so "1.234,5" reads 1.2345 and "12 Gold" reads 12; 0 when nothing is readable.
double parseAmount(const std::string& text);
// The SP donation count as the standard text-to-int conversion reads it (leading blanks and a
// sign, digits up to the first other character); empty when nothing is read or it overflows.
std::optional<int32_t> parseSpCount(const std::string& text);

// The page GET: the parameters always come in this order; only the battles view is sent.
std::string pageUrl(const std::string& apiBase, const std::string& view, int32_t viewUserId,
                    const std::string& searchLetter, const std::string& searchName);
// The reinforcement donation body, compact, members in key order.
std::string donationBody(const std::string& key, double gold, int32_t sp);

} // namespace clan
