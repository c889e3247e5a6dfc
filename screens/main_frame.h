#pragma once
#include "app/http.h"
#include "app/json_reply.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

class AppContext;
class CampPage;
class MarketPage;
class LeaguePage;
class BankPage;
class ClanPage;
class RankPage;
class EditorPage;
class WebPage;

// The logged-in hub (state 1): one full-window stage with header, navigation tabs, the current
// page, market panel and footer, the zoom widget and the staff application dialog. It owns the
// eight hub pages and routes page queries ("page=markt&cat=items") to them.
class MainFrame {
public:
    explicit MainFrame(AppContext& app);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    void draw(float dt);
    void onReturnFromArena();

    // The router: true when the query was handled natively (page switched, loader opened or
    // logout started); false when the caller is to show it as a web page.
    bool openPage(const std::string& query);
    bool isCurrentPage(const char* query) const;
    float drawPage(float x, float y, float width);

    // Chrome.
    void drawHeader(float x, float y, float width);
    void drawNav(float x, float y, float width);
    float drawMarketPanel(float x, float y, float width);
    float drawFooter(float x, float y, float width);
    void drawZoom();
    void stepZoom(int step);
    void loadDisplaySettings();
    void saveZoom();
    void setSkin();

    // Staff applications.
    void openApplications();
    void fetchApplicationCaptcha();
    void pollApplication();
    void drawApplications();
    void sendApplication();

    AppContext* app;
    // 0 camp, 1 league, 2 market, 3 bank, 4 clan and profile, 5 ranking, 6 arena editor, 7 web page.
    int32_t page = 0;
    std::unique_ptr<CampPage> campPage;
    std::unique_ptr<MarketPage> marketPage;
    std::unique_ptr<LeaguePage> leaguePage;
    std::unique_ptr<BankPage> bankPage;
    std::unique_ptr<ClanPage> clanPage;
    std::unique_ptr<RankPage> rankPage;
    std::unique_ptr<EditorPage> editorPage;
    std::unique_ptr<WebPage> webPage;
    bool darkSkin = false;
    // Height that fits the web page's content as it was last frame (its child window takes it).
    float webContentHeight = 0;
    float contentZoom = 1.0f;

    bool applicationOpen = false;
    bool applicationPromoter = false;
    std::string applicationMessage;
    std::string captchaAnswer;
    std::string applicationStatus;
    bool applicationOk = false;
    std::string applicationUserName;
    int32_t applicationUserId = 0;
    std::string applicationCsrf;
    std::string captchaImagePath;
    std::string captchaText;
    // Where each letter of captchaText ends, worked out once when the captcha arrives.
    std::vector<uint32_t> captchaGlyphs;
    int32_t captchaCounter = 0;
    // Parsed on the worker, so a wide reply never holds a frame.
    std::future<JsonReply> applicationPageReply;
    std::future<HttpResponse> captchaReply;
    std::future<JsonReply> applicationSendReply;
    std::future<HttpResponse> skinReply;
};

// Hub skin flag: copied from the frame's skin every frame; every hub colour follows it.
bool hubDarkSkin();
void setHubDarkSkin(bool dark);
// The skin's picture of that name (dark or gold folder), resolved against the public root.
std::string skinAsset(const char* name);
// The framed box of the header rows.
void drawHeaderBox(ImDrawList* drawList, ImVec2 min, ImVec2 max);
// Text of every <text> element of an SVG captcha, in order, within kShownTextMaxBytes (cut
// between letters).
std::string captchaCharacters(const std::string& svg);
// The byte end of each letter (one UTF-8 sequence; a broken one as the bytes it has) of text.
std::vector<uint32_t> captchaGlyphEnds(const std::string& text);
