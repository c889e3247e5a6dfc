#pragma once
#include <imgui.h>

#include <string>

class App;

// Hub page "KATAKOMBEN": its own screen comes later; until then it shows its title.
class ClanPage {
public:
    explicit ClanPage(App& app);
    ~ClanPage();
    void activate();
    float draw(ImVec2 origin, float width);

    App& app;
    int activations = 0;
};
