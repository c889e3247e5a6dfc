#pragma once
// Lenient readers shared by the hub pages: nothing here throws, a missing or odd value reads as
// empty or zero.
#include "app/json_read.h"

#include <string>

// The member as text: a string unchanged, an integer as its digits, a float printed with "%f";
// empty for anything else or when obj is not an object.
std::string stringAt(const Json& obj, const char* key);
// The member when it is a number; 0 otherwise (strings are not parsed).
double numberAt(const Json& obj, const char* key);
// true/false as given, true for a non-zero number, false otherwise.
bool boolAt(const Json& obj, const char* key);
// The raw (not decoded) value of the first "key=" part of a query joined by "&"; empty when none.
std::string queryParam(const std::string& query, const std::string& key);
