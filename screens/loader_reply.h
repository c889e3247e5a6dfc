#pragma once
// What the loading screen takes from the loader's reply: the arena, the gladiator's training tier,
// the idle model, the crate's icon, the welcome texts, the gate's look and the files to load ahead.
#include "app/json_read.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LoaderReplyFields {
    int32_t league = 0;
    int32_t trainingTier = 1;
    std::string idleModel;
    float char_left = 17, char_top = 23, char_right = 19, char_bottom = -9.5f, char_model_y = -0.8f,
          char_model_z = 0.38f, char_target_h = -1, grad_pos_x = 50, grad_pos_y = 42, grad_size_w = 88,
          grad_size_h = 72, border_r = 42, border_g = 34, border_b = 24, border_a = 0.28f;
    std::string color_inner = "#1a1410", color_mid = "#100c09", color_outer = "#0a0806";
    std::string paintUrl;
    std::string crateIcon = "assets/images/items/kiste.webp";
    std::string welcomeText = "Willkommen, Gladiator, in einer Welt voller Arenen,";
    std::string loreText;
    std::vector<std::string> preloadList;
};

// Reads an accepted reply ({"ok": true, ...}) into fields: what it names replaces what they hold,
// what it leaves out or sends in another type keeps its value.
void readLoaderReply(const Json& reply, LoaderReplyFields& fields);

// What the loading screen takes from the level reply: whether the arena may start from it (an
// object without "error"), and the local floor picture it names, confined to the assets (empty
// for none or a remote one), which is loaded ahead with the rest.
struct LevelReplyRead {
    bool usable = false;
    std::string floorTexture;
};
LevelReplyRead readLevelReply(const Json& level);

// The entry grant's reply: the message shown when the arena is closed for maintenance, nothing
// when the join token is to be asked next.
std::optional<std::string> readGrantRefusal(const Json& reply);

// The join token's reply: the token when the server grants entry, otherwise the text the screen
// shows (the HTTP status when the reply is not JSON).
struct JoinTokenRead {
    std::optional<std::string> token;
    std::string errorText;
};
JoinTokenRead readJoinTokenReply(const Json& reply, long status);

// Typed reads of the server's replies: a key of another type reads as missing.
bool boolKey(const Json& obj, const char* key);
// Texts are kept as the screen draws them (drawableText): a refusal of megabytes costs neither its
// memory nor every frame's measuring of it.
std::string stringKey(const Json& obj, const char* key, const std::string& def = {});
// A gate's paint_url cut to its "assets/..." path without query; empty when it has none.
std::string normalizePaintUrl(const std::string& url);
