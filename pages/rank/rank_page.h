#pragma once
// The hub's ranking page: one of the server's ranking lists as a grid of up to 57 entries, with
// paging, a start position, a player or clan search and a gladiator-type filter.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

class AppContext;

class RankPage {
public:
    explicit RankPage(AppContext& app);
    ~RankPage();
    RankPage(const RankPage&) = delete;
    RankPage& operator=(const RankPage&) = delete;

    void activate();
    void fetch();
    void pollReplies();
    float draw(ImVec2 origin, float width);
    bool busy() const { return request.has_value(); }

    // Navigation: each ends with a fetch.
    void chooseType(const std::string& id);
    void chooseGladType(int32_t id);
    // -1 one step back (not below position 1), +1 one step forward.
    void page(int direction);

    AppContext* app;
    Json snapshot;
    // Parsed on the worker, so a wide reply never holds a frame.
    std::optional<std::future<JsonReply>> request;
    std::string error;
    bool loaded = false;
    std::string type = "bester";
    int32_t start = 1;
    int32_t step = 50;
    int32_t gladType = 0;
    std::string startText = "1";
    std::string playerFilter;

private:
    void applyReply(const JsonReply& reply);
    void drawToolbar(ImVec2 origin, float width);
    void drawList(ImDrawList* drawList, ImVec2 min, ImVec2 max);
};

// The German label of a ranking key ("bester" → "Beste Spieler"); null for an unknown key.
const char* rankTypeLabel(const std::string& key);
// The rankings of the built-in choice list as {"id", "label"} entries (the list shown when the
// server sends none).
Json builtInRankTypes();
// The start position a field's text asks for, read like stoi (blanks, sign, digits, rest ignored);
// current when the text holds no number or one outside 32 bits; at least 1.
int32_t rankStartFromText(const std::string& text, int32_t current);
