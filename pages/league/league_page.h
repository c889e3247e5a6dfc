#pragma once
// The hub's league page: four lists of arena cards from which the player enters an arena, and the
// mercenary view. One request at a time (the view's GET or a mercenary action).
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AppContext;

struct LeagueTab {
    const char* view;
    const char* label;
};
extern const LeagueTab leagueTabs[5];

class LeaguePage {
public:
    explicit LeaguePage(AppContext& app);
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

    // The mercenary actions, each one form POST (nothing while a request runs).
    void trainUpgrade();
    void startMission();
    void claimMission(const Json& mission);
    void cancelMission(const Json& mission);
    // The gladiator of "chars" whose id is selectedCharId (the last of several); null when none.
    const Json* selectedChar() const;

    AppContext* app;
    std::string view = "gladiator";
    Json snapshot;
    // Parsed on the worker, so a wide reply never holds a frame.
    std::optional<std::future<JsonReply>> request;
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

private:
    float drawCards(ImDrawList* drawList, ImVec2 origin, float top, float width);
    float drawMercenaries(ImDrawList* drawList, ImVec2 origin, float top, float width);
    void drawMercenaryChoice();
    void drawStartForm(const Json& budget, const Json& glad);
    float drawHistory();
    void drawPanelBox(float height);
    bool choiceChip(const char* id, const std::string& label, bool selected, float x);
    void drawMission(const char* title, const Json& mission, bool claimable);
    void drawStatBox(float x, float top, float width, const std::string& label, const std::string& value);
    bool dangerButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label);

    // The mercenary view's running layout during one draw: its list, left edge, width and the
    // top of the next block.
    ImDrawList* layoutList = nullptr;
    float layoutX = 0, layoutW = 0, layoutY = 0;
};

// The raw value of key in a query: the first "key=" at the start or after '&' or '?'; empty when none.
std::string queryValue(const std::string& query, const std::string& key);
// Whether the reply's "chars" array has a gladiator with that id.
bool replyHasChar(const Json& reply, int id);
// One of the five view names.
bool isLeagueView(const std::string& view);

// Texts of a mercenary mission: the loot joined with " · " ("Noch keine Beute" when there is
// none), the progress as "37,5 %" (clamped to 0..100), the time left as "25:01:01".
std::string missionLootText(const Json& mission);
std::string missionPercentText(const Json& mission);
std::string missionRemainingText(const Json& mission);
// A number with one decimal and a point, whatever the locale ("%.1f").
std::string oneDecimal(double value);
