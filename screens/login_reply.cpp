// The sign-in reply, read field by field.
#include "screens/login_screen.h"

#include "app/json_read.h"
#include "app/server_text.h"

#include <limits>

namespace {

// Reply readers: a key of another type than expected counts as missing.
bool replyBool(const Json& j, const char* key, bool def) {
    auto it = j.find(key);
    // A number 1 or the text "true" is not a boolean here and gives def.
    return (it != j.end() && it->is_boolean()) ? it->get<bool>() : def;
}

// Unsigned values are tested first, because one above the int64_t maximum would otherwise turn
// negative; it gives def instead. A fraction such as 5.0 gives def as well.
int64_t replyInt(const Json& j, const char* key, int64_t def) {
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (it->is_number_unsigned()) {
        uint64_t v = it->get<uint64_t>();
        return v > uint64_t(std::numeric_limits<int64_t>::max()) ? def : int64_t(v);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return def;
}

// A value outside 32 bits gives def instead of being cut down: a level of 3000000000 is read as 1.
int32_t replyInt32(const Json& j, const char* key, int32_t def) {
    int64_t v = replyInt(j, key, def);
    return (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) ? def : int32_t(v);
}

std::string replyString(const Json& j, const char* key, const std::string& def) {
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? it->get<std::string>() : def;
}

// Names and messages are shown (the hub header, the login card): kept as they are drawn. Tokens
// are read whole.
std::string replyText(const Json& j, const char* key, const std::string& def) {
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? drawableText(it->get_ref<const std::string&>()) : def;
}

} // namespace

// A reply that is not an object returns an untouched LoginReply. Otherwise each missing or
// mistyped key falls back on its own and does not spoil the rest.
LoginReply readLoginReply(const Json& j, const std::string& cookieSessionId) {
    LoginReply r;
    if (!j.is_object()) return r;
    r.ok = replyBool(j, "ok", false);
    r.userId = replyInt(j, "user_id", 0);
    r.username = replyText(j, "username", "");
    r.characterId = replyInt(j, "character_id", 0);
    r.characterName = replyText(j, "character_name", "");
    // Falls back to the user name, which therefore has to be read first.
    r.playerName = replyText(j, "player_name", r.username);
    r.level = replyInt32(j, "level", 1);
    // hasXp tells a real value of 0 from a reply without the key.
    if (auto it = j.find("xp"); it != j.end() && it->is_number()) {
        r.hasXp = true;
        r.xp = it->get<double>();
    }
    r.trainingTier = replyInt32(j, "training_tier", 1);
    r.clanId = replyInt(j, "clan_id", 0);
    r.arenaId = replyInt32(j, "arena_id", 0);
    r.wsJoinToken = replyString(j, "ws_join_token", "");
    // The cookie's id is used when the key is missing or not text; an empty text in the reply is
    // kept as it is.
    r.sessionId = replyString(j, "session_id", cookieSessionId);
    r.clientToken = replyString(j, "client_token", "");
    r.twoFactorRequired = replyBool(j, "two_factor_required", false);
    r.steamUnlinked = replyBool(j, "steam_unlinked", false);
    r.steamDisabled = replyBool(j, "steam_disabled", false);
    r.message = replyString(j, "message", "Login fehlgeschlagen."); // bounded where the card draws it
    return r;
}

// Writes token only when it returns true. A reply with ok but without csrf still returns true and
// leaves token empty, which submitRegister treats as having none.
bool readRegisterToken(const HttpResponse& http, const Json& reply, std::string& token) {
    if (!http.error.empty() || !reply.is_object() || !replyBool(reply, "ok", false)) return false;
    token = replyString(reply, "csrf", "");
    return true;
}

// readable stays unset after a transport error or a reply that is not an object. The HTTP status
// is not looked at, so an error page with a JSON object still delivers its message.
RegisterReply readRegisterReply(const HttpResponse& http, const Json& reply) {
    RegisterReply r;
    if (!http.error.empty() || !reply.is_object()) return r;
    r.readable = true;
    r.ok = replyBool(reply, "ok", false);
    r.message = replyString(reply, "message", "");
    // A refused token is recognised by this phrase alone, so it has to match the server's wording.
    // In UTF-8 the ü takes two bytes, which makes the phrase 18 bytes long.
    if (!r.ok) r.tokenSpent = r.message.size() >= 18 && r.message.find("Ungültige Anfrage") != std::string::npos;
    return r;
}
