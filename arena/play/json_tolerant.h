#pragma once
// Lenient readers of one member of a server reply. The web back end and the arena server send
// numbers as JSON numbers or as text and flags as booleans, numbers or text; these never throw
// and read numbers without the process locale.
#include "app/json_read.h"

#include <string>

namespace arena {

// A non-object value, a missing key and a null member are all absent.
bool jsonHas(const Json& obj, const std::string& key);
// Numbers as they are, booleans 1/0, text by its longest numeric prefix ("12abc" is 12).
double jsonNumber(const Json& obj, const std::string& key, double def);
// Text as it is, numbers in their JSON form (5.0 for a whole float); the rest gives def.
std::string jsonString(const Json& obj, const std::string& key, const std::string& def);
// true, a non-zero number (NaN too), or exactly the text "1" or "true".
bool jsonBool(const Json& obj, const std::string& key);

// The numeric prefix of text after leading white space, in the C locale (decimal, hexadecimal,
// infinity and NaN forms); false when there is none or it overflows.
bool parseNumberPrefix(const std::string& text, double& out);

} // namespace arena
