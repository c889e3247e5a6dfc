#pragma once
#include <imgui.h>

#include <string>

class App;

// Hub page "KAMPFPLÄTZE": its own screen comes later; until then it shows its title.
class LeaguePage {
public:
    explicit LeaguePage(App& app);
    ~LeaguePage();
    void activate(const std::string& query);
    float draw(ImVec2 origin, float width);

    App& app;
    std::string lastQuery; // the query of the last activation
};
