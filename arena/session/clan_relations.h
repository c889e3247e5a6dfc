#pragma once
// Readers of the clan relations reply.
#include "app/json_read.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Clans whose tags are kept: a game has a few hundred; a server naming new ones in every reply
// cannot grow the table without end.
constexpr size_t kMaxClanTags = 8192;

// Stores tag under id, a known id always, a new one while fewer than kMaxClanTags are kept; reaching
// the limit is logged once.
void storeClanTag(std::unordered_map<int64_t, std::string>& tags, int64_t id, const std::string& tag);

// A clan id member: a JSON number truncated; text, booleans and the rest give 0.
int64_t clanIdMember(const Json& obj, const char* key);

// The positive clan ids of an array member: integers, floats truncated, decimal texts.
void parseClanIdList(const Json& obj, const char* key, std::vector<int64_t>& out);
// The (clan_a, clan_b) pairs of an array member whose two ids are positive numbers.
void parseClanWarPairs(const Json& obj, const char* key, std::vector<std::pair<int64_t, int64_t>>& out);
// The clan tags that an array member of pairs names for each side.
void parseClanPairsWithTags(const Json& obj, const char* key, std::unordered_map<int64_t, std::string>& tags);
