// Frames of the clan page and the market with their long lists a hundred entries long and millions
// long, on the CPU (built, not rasterised): a frame of the page, the frame that takes a reply (the
// one the player sees stop) and the frame that opens the clan picker. The entries are as small as a
// server can send them, so millions fit a reply's byte limit. Goal: the same for both lengths.
//   vrl_page_lists_bench [--entries=N] [--frames=N]
#include "app/tasks.h"
#include "bench/headless_ui.h"
#include "pages/clan/clan_page.h"
#include "pages/market/market_page.h"
#include "shell/app.h"
#include "tests/fakes/fake_web.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How long one frame whose window body is body takes, from its start to its draw data.
double frameMs(const std::function<void()>& body) {
    const Clock::time_point start = Clock::now();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    return msSince(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// "[0,0,...]" with n entries: the smallest entry a list can hold, which every list still shows
// as a row.
std::string zeros(size_t n) {
    std::string out = "[";
    out.reserve(2 * n + 2);
    for (size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
    return out + "]";
}

struct Measure {
    double takeMs = 0;  // the frame that took the second reply
    double frameMs = 0; // median frame with the list shown
    double openMs = 0;  // the frames that open a picker (clan page only)
};

// Draws frames until busy() is false; returns the longest of them (the one that took the reply).
double takeReply(const std::function<bool()>& busy, const std::function<void()>& draw) {
    double longest = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (busy() && Clock::now() < end) {
        longest = std::max(longest, frameMs(draw));
        if (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}

Measure clanPage(App& app, fakes::FakeWeb& web, const char* list, const char* view, size_t n, int frames) {
    const std::string body = std::string(R"({"ok":true,"profile":{"own":true,"id":101},"clan_id":0,")") + list +
                             "\":" + zeros(n) + "}";
    web.on("GET", "api/client/page.php?page=katakomben", fakes::Reply{200, body});
    ClanPage page(app);
    page.view = view;
    auto draw = [&] { page.draw(ImVec2(0, 0), 1200); };
    auto busy = [&] { return page.busy(); };
    page.fetch();
    takeReply(busy, draw);
    Measure m;
    page.fetch();
    m.takeMs = takeReply(busy, draw);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) times.push_back(frameMs(draw));
    m.frameMs = median(times);
    if (std::strcmp(list, "clans") == 0) {
        std::vector<double> opens;
        for (int i = 0; i < 5; ++i) {
            // Open the picker as a click would, then close it again.
            double open = frameMs([&] {
                ImGui::PushID("kata");
                const ImGuiID id = ImGui::GetID("##clans");
                ImGui::PopID();
                ImGui::ActivateItem(id);
                draw();
            });
            open += frameMs(draw);
            open += frameMs(draw);
            opens.push_back(open);
            frameMs([&] {
                ImGui::ClosePopupToLevel(0, false);
                draw();
            });
        }
        m.openMs = median(opens);
    }
    return m;
}

Measure marketPage(App& app, fakes::FakeWeb& web, const char* list, bool auction, size_t n, int frames) {
    const std::string body = std::string(R"({"ok":true,"countdown_sec":3600,")") + list + "\":" + zeros(n) + "}";
    web.on("GET", "api/client/markt.php", fakes::Reply{200, body});
    MarketPage page(app);
    page.showAuction = auction;
    page.category = "items";
    auto draw = [&] { page.draw(ImVec2(0, 0), 1200); };
    auto busy = [&] { return page.busy(); };
    page.fetch();
    takeReply(busy, draw);
    Measure m;
    page.fetch();
    m.takeMs = takeReply(busy, draw);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) times.push_back(frameMs(draw));
    m.frameMs = median(times);
    return m;
}

double fps(double ms) { return ms > 0 ? 1000.0 / ms : 0; }

} // namespace

int main(int argc, char** argv) {
    size_t entries = 2800000;
    int frames = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--entries=", 10) == 0) entries = std::strtoull(argv[i] + 10, nullptr, 10);
        else if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(1, std::atoi(argv[i] + 9));
    }
    headlessUi();
    fakes::FakeWeb web;
    if (!web.start()) {
        std::fprintf(stderr, "no local port\n");
        return 1;
    }
    Config config;
    config.api_base = web.baseUrl() + "api/";
    config.web_base = web.baseUrl();
    int rc = 0;
    {
        App app(config);
        app.session.userId = 101;
        const Clock::time_point started = Clock::now();
        app.clock = [started] { return std::chrono::duration<double>(Clock::now() - started).count(); };

        struct Row {
            const char* name;
            std::function<Measure(size_t)> run;
        } rows[] = {
            {"clan page, every clan", [&](size_t n) { return clanPage(app, web, "clans", "overview", n, frames); }},
            {"clan page, members tab", [&](size_t n) { return clanPage(app, web, "members", "members", n, frames); }},
            {"auction house", [&](size_t n) { return marketPage(app, web, "auctions", true, n, frames); }},
            {"market depot", [&](size_t n) { return marketPage(app, web, "depot", false, n, frames); }},
        };
        std::printf("%-24s %10s %12s %12s %14s %14s\n", "view", "entries", "frame ms", "frames/s", "reply frame ms",
                    "picker open ms");
        for (const Row& row : rows) {
            double small = 0;
            for (size_t n : {size_t(100), entries}) {
                const Measure m = row.run(n);
                std::printf("%-24s %10zu %12.2f %12.1f %14.1f %14.1f\n", row.name, n, m.frameMs, fps(m.frameMs),
                            m.takeMs, m.openMs);
                if (n == 100) small = m.frameMs;
                // A long list may cost a frame a little more (larger numbers, a longer scroll range),
                // never in proportion to its length.
                else if (m.frameMs > 2 * small + 1.0) rc = 2;
            }
        }
    }
    tasks::shutdown();
    web.stop();
    return rc;
}
