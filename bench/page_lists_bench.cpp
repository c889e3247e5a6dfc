// Frames of the clan page and the market with their long lists a hundred entries long and millions
// long, on the CPU (built, not rasterised): a frame of the page, the frame that takes a reply (the
// one the player sees stop) and the frame that opens the clan picker. The entries are as small as a
// server can send them, so millions fit a reply's byte limit. Goal: the same for both lengths. Then
// a server page of 2 MiB beside a small one, at its top and in its middle. Goal: the same.
// With --window, whole frames of the client in its window (rasterised, on the display there is):
// the hub on the clan page and in the auction house with the sample data, then with millions of
// entries added to the page's reply. Goal: the same frame rate.
//   vrl_page_lists_bench [--entries=N] [--frames=N] [--window]
#include "app/assets.h"
#include "app/tasks.h"
#include "bench/headless_ui.h"
#include "pages/clan/clan_page.h"
#include "pages/market/market_page.h"
#include "pages/web/web_page.h"
#include "screens/main_frame.h"
#include "shell/app.h"
#include "tests/fakes/clan_site.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/temp_files.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>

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

// Takes the page's first reply and then a second one, which replaces a snapshot as long (the frame
// that takes it is the one timed), then times frames.
template <class Page>
Measure pageFrames(Page& page, int frames) {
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

Measure clanPage(App& app, fakes::FakeWeb& web, const char* list, const char* view, size_t n, int frames) {
    const std::string body = std::string(R"({"ok":true,"profile":{"own":true,"id":101},"clan_id":0,")") + list +
                             "\":" + zeros(n) + "}";
    web.on("GET", "api/client/page.php?page=katakomben", fakes::Reply{200, body});
    ClanPage page(app);
    page.view = view;
    Measure m = pageFrames(page, frames);
    if (std::strcmp(list, "clans") == 0) {
        auto draw = [&] { page.draw(ImVec2(0, 0), 1200); };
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
    return pageFrames(page, frames);
}

// A server page as large as a reply may be (2 MiB): large, 5000 boxes of 36 rules (185,000
// elements) or one table of 5000 rows of 38 cells (190,000 cells); otherwise the same with 100
// boxes or rows. Times the frames from the one that takes the reply until the page settles (the
// page is laid out whole there), then frames at its top and in its middle.
struct WebMeasure {
    double settleMs = 0; // the slowest frame from the reply until the page settled
    double topMs = 0, middleMs = 0;
};

WebMeasure webPage(App& app, fakes::FakeWeb& web, bool table, bool large, int frames) {
    const int count = large ? 5000 : 100;
    Json doc = Json::array();
    if (table) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i) {
            Json row = Json::array({{{"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", "Zeile"}}})}}})}}});
            for (int c = 1; c < 38; ++c) row.push_back(Json::object());
            rows.push_back(std::move(row));
        }
        doc.push_back({{"t", "table"}, {"rows", std::move(rows)}});
    } else {
        Json rules = Json::array();
        for (int c = 0; c < 36; ++c) rules.push_back({{"t", "hr"}});
        for (int i = 0; i < count; ++i) doc.push_back({{"t", "box"}, {"c", rules}});
    }
    const std::string body = Json{{"ok", true}, {"doc", std::move(doc)}}.dump();
    web.on("GET", "api/client/page.php?page=riesig", fakes::Reply{200, body});
    // As the client's renderers do: a window's draw list may pass what 16-bit indices reach.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    WebPage page(app, {});
    float scroll = 0;
    auto draw = [&] {
        ImGui::SetScrollY(scroll);
        page.draw(1200);
    };
    WebMeasure m;
    page.navigate("page=riesig");
    m.settleMs = takeReply([&] { return page.busy(); }, draw);
    for (int i = 0; i < 4; ++i) m.settleMs = std::max(m.settleMs, frameMs(draw));
    std::vector<double> top, middle;
    float scrollMax = 0;
    for (int i = 0; i < frames; ++i) top.push_back(frameMs(draw));
    frameMs([&] {
        scrollMax = ImGui::GetScrollMaxY();
        draw();
    });
    scroll = scrollMax / 2;
    for (int i = 0; i < 4; ++i) frameMs(draw); // the scroll lands; rows come into view the first time
    for (int i = 0; i < frames; ++i) middle.push_back(frameMs(draw));
    m.topMs = median(top);
    m.middleMs = median(middle);
    std::printf("%-24s %10s %10zu %12.2f %12.2f %14.1f\n", table ? "server page, table" : "server page, rules",
                large ? "2 MiB" : "small", body.size(), m.topMs, m.middleMs, m.settleMs);
    return m;
}

// A sample reply with n entries of the least size put into its list (replacing what it held).
std::string withZeros(const std::string& sample, const char* list, size_t n) {
    Json reply = jsonParse(sample);
    if (!reply.is_object()) return sample;
    reply[list] = Json::array();
    std::string text = reply.dump();
    const std::string empty = std::string("\"") + list + "\":[]";
    const size_t at = text.find(empty);
    if (at != std::string::npos) text.replace(at, empty.size(), std::string("\"") + list + "\":" + zeros(n));
    return text;
}

struct WindowScene {
    const char* name;
    const char* query;  // the hub's route to the page
    const char* path;   // the page's GET, as the sample server answers it
    const char* list;   // the list made long
    std::function<bool(MainFrame&)> settled; // the page shows its reply
    std::function<void(MainFrame&)> reload;  // asks for the page's reply again
};

struct WindowMeasure {
    double sampleMs = 0, longMs = 0;
    double takeMs = 0;        // the slowest frame from asking for the long reply until it shows
    double sampleWorstMs = 0; // the slowest sample frame: what a busy machine gives anyway
};

// Whole client frames in a window: each scene with the sample data, then with n entries.
std::vector<WindowMeasure> windowFrames(const std::vector<WindowScene>& scenes, size_t n, int frames) {
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installMarketData(web, "api/", folder);
    fakes::installClanSite(web, folder, "api/");
    web.serveFolder("", folder);
    std::vector<WindowMeasure> out(scenes.size());
    if (!web.start()) return out;
    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = (dir / "client").string();
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 900;
    assets::init(c.public_root, c.web_base.c_str(), c.public_root);
    {
        App app(c);
        size_t scene = 0;
        int step = 0; // 0 open, 1 settle sample, 2 sample frames, 3 long reply asked, 4 long frames
        int count = 0;
        double last = glfwGetTime(), stepAt = last;
        std::vector<double> times;
        app.afterDraw = [&](App& a) {
            const double now = glfwGetTime(), ms = (now - last) * 1000.0;
            last = now;
            if (now - stepAt > 120 || scene == scenes.size()) {
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
                return;
            }
            if (a.screen != 1 || !a.mainFrame) {
                a.session.loggedIn = true;
                a.session.username = "gladius";
                a.session.userId = 1001;
                a.setScreen(1);
                return;
            }
            MainFrame& hub = *a.mainFrame;
            const WindowScene& s = scenes[scene];
            WindowMeasure& m = out[scene];
            switch (step) {
            case 0:
                hub.openPage(s.query);
                step = 1, stepAt = now, count = 0;
                break;
            case 1:
                // The page's pictures arrive within the first second.
                if (s.settled(hub) && ++count > 60) step = 2, count = 0, times.clear();
                break;
            case 2:
                times.push_back(ms);
                m.sampleWorstMs = std::max(m.sampleWorstMs, ms);
                if (++count >= frames) {
                    m.sampleMs = median(times);
                    const std::string sample = Http::get(web.baseUrl() + s.path).body;
                    web.on("GET", s.path, fakes::Reply{200, withZeros(sample, s.list, n)});
                    s.reload(hub);
                    step = 3, stepAt = now, times.clear();
                }
                break;
            case 3:
                m.takeMs = std::max(m.takeMs, ms);
                if (s.settled(hub) && ++count > 30) step = 4, count = 0;
                break;
            case 4:
                times.push_back(ms);
                if (++count >= frames) {
                    m.longMs = median(times);
                    ++scene, step = 0, count = 0;
                }
                break;
            }
        };
        app.run();
        app.shutdown();
    }
    assets::shutdown();
    web.stop();
    return out;
}

double fps(double ms) { return ms > 0 ? 1000.0 / ms : 0; }

// Whole client frames with the sample data and with entries in the list; 2 when a long list
// costs a frame more than half again the sample data's.
int measureWindow(size_t entries, int frames) {
    const std::vector<WindowScene> scenes = {
        {"clan page, every clan", "page=katakomben", "api/client/page.php?page=katakomben", "clans",
         [](MainFrame& h) { return h.clanPage->loaded && !h.clanPage->busy(); },
         [](MainFrame& h) { h.clanPage->fetch(); }},
        {"auction house", "page=auktionshaus", "api/client/markt.php?view=auction", "auctions",
         [](MainFrame& h) { return h.marketPage->loaded && !h.marketPage->busy(); },
         [](MainFrame& h) { h.marketPage->fetch(); }},
    };
    const std::vector<WindowMeasure> got = windowFrames(scenes, entries, frames);
    std::printf("whole frames, 1600x900, median of %d: the sample data, then %zu entries in the list\n", frames,
                entries);
    std::printf("%-24s %10s %10s %10s %10s %10s %17s\n", "view", "sample ms", "frames/s", "long ms", "frames/s",
                "reply ms", "slowest sample ms");
    int rc = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const WindowMeasure& m = got[i];
        std::printf("%-24s %10.1f %10.1f %10.1f %10.1f %10.1f %17.1f\n", scenes[i].name, m.sampleMs, fps(m.sampleMs),
                    m.longMs, fps(m.longMs), m.takeMs, m.sampleWorstMs);
        if (m.longMs <= 0 || m.longMs > 1.5 * m.sampleMs) rc = 2;
    }
    return rc;
}

int measureCpu(size_t entries, int frames) {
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
        std::printf("\n%-24s %10s %10s %12s %12s %14s\n", "server page", "size", "bytes", "top ms", "middle ms",
                    "settle ms");
        for (bool table : {false, true}) {
            const WebMeasure small = webPage(app, web, table, false, frames);
            const WebMeasure large = webPage(app, web, table, true, frames);
            // Only what is in view is laid out: the largest page costs a frame what a small one does.
            if (large.topMs > 2 * small.topMs + 1.0 || large.middleMs > 2 * small.middleMs + 1.0) rc = 2;
        }
    }
    web.stop();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    size_t entries = 2800000;
    int frames = 30;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--entries=", 10) == 0) entries = std::strtoull(argv[i] + 10, nullptr, 10);
        else if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--window") == 0) window = true;
    }
    const int rc = window ? measureWindow(entries, frames) : measureCpu(entries, frames);
    // Replies and the snapshots they replaced are freed on the task workers; they end first.
    tasks::shutdown();
    return rc;
}
