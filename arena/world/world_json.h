#pragma once
// The arena's lenient reading of server JSON. The arena server and the level documents send
// numbers as text, booleans as 0/1 and "true", so every getter accepts all of them and none
// fails: a missing, null or mistyped member gives its default. Numbers are read without the
// locale, so a German desktop reads "1.5" as 1.5.
#include "app/json_read.h"

#include <cstdint>
#include <optional>
#include <string>

// Largest magnitude a number read as a double keeps; every reading is finite and clamped to it, so
// sums of times, gold and damage stay finite and every whole number below it is exact.
constexpr double kArenaDoubleLimit = 1.0e15;
// Largest magnitude of a place, size or angle in the world: ten million units is far beyond any
// arena while its products in the projection stay finite. Figures (damage, hits, levels,
// chances, amounts) never go through it.
constexpr float kArenaCoordLimit = 1.0e7f;

// The member itself, or null when obj is not an object or has no such key.
const Json* jsonMember(const Json& obj, const char* key);
// The member exists and is not null.
bool jsonPresent(const Json& obj, const char* key);
// Numbers as they are, booleans 1/0, text by its leading number ("12abc" is 12); else def.
// Infinity and NaN (1e999, "nan", "inf") give def; the rest stops at kArenaDoubleLimit.
double jsonDoubleOr(const Json& obj, const char* key, double def = 0.0);
// The same reading as a 32-bit float.
float jsonFloatOr(const Json& obj, const char* key, float def = 0.0f);
// The float reading of a place, size or angle of the world, stopped at kArenaCoordLimit.
float jsonCoordOr(const Json& obj, const char* key, float def = 0.0f);
// The float reading, or nothing where jsonFloatOr would give its default: for values that a
// member without a number leaves as they are.
std::optional<float> jsonFloatAt(const Json& obj, const char* key);
// The number as written, infinity and NaN included, for the rules that give those a meaning of
// their own (a "nan" limit leaves no safe zone); such a value is mapped, never stored as it is.
double jsonRawDoubleOr(const Json& obj, const char* key, double def);
// Integers as they are (ids go back whole), floats truncated, text by its leading base-10
// integer; else 0.
int64_t jsonIntOr(const Json& obj, const char* key);
// A value's own integer reading, for elements that are not members.
int64_t jsonValueInt(const Json& value);
// Text as it is, cut to a drawable length as every reader shows it (drawableText), integers in
// decimal, floats with "%f"; booleans and the rest give def.
std::string jsonTextOr(const Json& obj, const char* key, const std::string& def = {});
// Text as it is, cut to a drawable length as jsonTextOr, numbers as their JSON text (2.5 gives
// "2.5", 3.0 gives "3.0"); anything else def. The reading of the arena play code's replies.
std::string jsonStringOr(const Json& obj, const char* key, const std::string& def = {});
// True for true, a non-zero number (NaN too) and the texts "1" and "true"; foldCase also takes
// "TRUE" and "True" (the enemy definitions of a level are written by hand).
bool jsonFlag(const Json& obj, const char* key, bool foldCase = false);
// A value's own flag reading, for elements that are not members.
bool jsonValueFlag(const Json& value, bool foldCase = false);

// Number conversions of the getters, usable on plain text: leading white space and a '+' are
// skipped, the longest numeric prefix is taken; false when there is none or it is out of range.
bool leadingDouble(const std::string& text, double& out);
bool leadingInt(const std::string& text, int64_t& out);

// Conversions of a double to the record's integer types that never overflow: NaN gives 0,
// values beyond the type's range stop at its limits.
int32_t toInt32(double v);
int64_t toInt64(double v);

// ASCII A-Z to a-z; every other byte stays (names may hold UTF-8).
std::string toLower(std::string text);
