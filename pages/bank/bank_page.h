#pragma once
#include <imgui.h>

#include <string>

class App;

// Hub page "BANK": its own screen comes later; until then it shows its title.
class BankPage {
public:
    explicit BankPage(App& app);
    ~BankPage();
    void activate();
    float draw(ImVec2 origin, float width);

    App& app;
    int activations = 0;
};
