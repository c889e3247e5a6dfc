#pragma once
#include <imgui.h>

#include <functional>
#include <string>

class App;

// Hub page "EDITOR" (the player-made arena editor). It draws the whole stage; until its own screen
// comes it shows its title and a way back to the camp.
class EditorPage {
public:
    EditorPage(App& app, std::function<void(const std::string&)> openPage);
    ~EditorPage();
    void activate();
    float draw(ImVec2 origin, float width);
    // A page query the editor asked for; empty when none.
    std::string takeNavigation();

    App& app;
    std::function<void(const std::string&)> openPage;
    std::string navigation;
};
