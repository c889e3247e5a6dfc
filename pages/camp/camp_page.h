#pragma once
#include "app/http.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>

class App;

// Hub page "LAGERSTÄTTE". Its full screen comes later; until then it shows its title and the way
// into the arena, and keeps the values of the hub's header and footer current from the two camp
// requests.
class CampPage {
public:
    CampPage(App& app, std::function<void()> enterArena, std::function<void(const std::string&)> openPage);
    ~CampPage();
    float draw(ImVec2 origin, float width);
    void drawThumbnails(ImVec2 origin);
    // Starts the snapshot and extra requests, each unless already pending.
    void refresh();
    // Fetches when nothing is loaded, pending or failed; polls the replies.
    void tick();

    App& app;
    std::function<void()> enterArena;
    std::function<void(const std::string&)> openPage;
    std::future<HttpResponse> snapshotReply;
    std::future<HttpResponse> extraReply;
    bool loaded = false;
    std::string loadError;
    // Read by the hub's footer and header.
    int32_t footerRegistered = 0;
    int32_t footerOnline = 0;
    double jackpot = 0;
    int32_t unreadMessages = 0;

private:
    void poll();
};
