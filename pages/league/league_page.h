#pragma once
// The hub's league page: four lists of arena cards from which the player enters an arena, and the
// mercenary view. One request at a time (the view's GET or a mercenary action).
#include "app/http.h"
#include "app/json_read.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class App;

struct LeagueTab {
    const char* view;
    const char* label;
};
extern const LeagueTab leagueTabs[5];

class LeaguePage {
public:
    explicit LeaguePage(App& app);
    ~LeaguePage();
    LeaguePage(const LeaguePage&) = delete;
    LeaguePage& operator=(const LeaguePage&) = delete;

    void activate(const std::string& query);
    void fetch();
    void postAction(const std::vector<std::pair<std::string, std::string>>& fields);
    void pollReplies();
    void applyArenas(const Json& reply);
    float draw(ImVec2 origin, float width);
    bool busy() const { return request.has_value(); }

    App* app;
    std::string view = "gladiator";
    Json snapshot;
    std::optional<std::future<HttpResponse>> request;
    bool requestIsAction = false;
    std::string error;
    std::string notice;
    bool loaded = false;
    int32_t selectedCharId = 0;
    int32_t rewardCharId = 0;
    int32_t selectedArenaId = 0;
    std::string contractType = "crates";
    std::string lootType = "silver";
    std::string hoursText = "1";
    bool confirmCancel = false;
    bool historyOpen = false;
    double lastFetchTime = 0;
    // The view whose GET is running: a reply for a view no longer wanted is dropped.
    std::string requestedView;

private:
    float drawCards(ImDrawList* drawList, ImVec2 origin, float top, float width);
    float drawMercenaries(ImDrawList* drawList, ImVec2 origin, float top, float width);
};

// The raw value of key in a query: the first "key=" at the start or after '&' or '?'; empty when none.
std::string queryValue(const std::string& query, const std::string& key);
// Whether the reply's "chars" array has a gladiator with that id.
bool replyHasChar(const Json& reply, int id);
// One of the five view names.
bool isLeagueView(const std::string& view);
