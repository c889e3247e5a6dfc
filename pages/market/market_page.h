#pragma once
#include <imgui.h>

#include <string>

class App;

// Hub page "MARKT": its own screen comes later; until then it shows its title.
class MarketPage {
public:
    explicit MarketPage(App& app);
    ~MarketPage();
    void activate(const std::string& query);
    float draw(ImVec2 origin, float width);
    // Whether a purchase asked for a camp refresh since the last call; clears the flag.
    bool takeCampRefresh();
    bool campRefreshWanted = false;
    App& app;
    std::string lastQuery; // the query of the last activation
};
