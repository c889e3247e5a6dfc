#pragma once
// Tolerant reading of JSON from outside: nothing here throws, a value of the wrong type reads as
// the default, so a reply of the wrong shape is a failure to handle, never a crash.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::json;

// Parses text; a discarded value (is_discarded()) when it is not valid JSON.
Json jsonParse(const std::string& text, bool allowComments = false);

bool jsonBool(const Json& obj, const char* key, bool def = false);
int64_t jsonInt(const Json& obj, const char* key, int64_t def = 0);     // numbers truncate; "12" reads as 12
double jsonNumber(const Json& obj, const char* key, double def = 0.0); // numeric strings read too
std::string jsonString(const Json& obj, const char* key, const std::string& def = {});
// The member when it is an object (or array), else a shared empty value of that kind.
const Json& jsonObject(const Json& obj, const char* key);
const Json& jsonArray(const Json& obj, const char* key);
