#pragma once
#include <imgui.h>

#include <string>

class App;

// Hub page "RANGLISTE": its own screen comes later; until then it shows its title.
class RankPage {
public:
    explicit RankPage(App& app);
    ~RankPage();
    void activate();
    float draw(ImVec2 origin, float width);

    App& app;
    int activations = 0;
};
