#pragma once
// The hub's market: the merchant's offers by category, the market depot with the item belt, the
// gladiator market and the auction house. One request at a time (the side's GET or an action
// POST); the server decides every outcome and the page shows the last snapshot it sent.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "pages/long_lists.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AppContext;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// What the market's frames and its snapshot rules take from a reply's lists, derived on the worker
// that parsed the reply, so that no frame walks them.
struct MarketLists {
    // The lists these were derived from.
    ListIdentity leads, recipes;
    // The auctions' least positive "seconds_left"; -1 when none has one.
    int leastSecondsLeft = -1;
    // Positions of the leads the leads line names (its texts): as many as one drawn text holds.
    std::vector<uint32_t> shownLeads;
    // Rows of the recipe picker with the longest texts.
    std::vector<uint32_t> widestRecipes;
};
MarketLists deriveMarketLists(const Json& snapshot);

// One tab of the category strip: key sent as "cat", German label.
struct MarketCategory {
    const char* key;
    const char* label;
};
extern const MarketCategory marketCategories[8];

class MarketPage {
public:
    explicit MarketPage(AppContext& app);
    ~MarketPage();
    MarketPage(const MarketPage&) = delete;
    MarketPage& operator=(const MarketPage&) = delete;

    // Requests and replies.
    void activate(const std::string& query);
    void fetch();
    void postAction(const FormFields& fields);
    void pollReplies();
    // Takes reply over (it is moved from only when accepted) with what its worker derived.
    void applySnapshot(Json&& reply, MarketLists&& derived);
    void applyActionReply(const JsonReply& fetched);
    bool takeCampRefresh();
    int secondsLeft();
    std::string& bidText(int auctionId);
    bool busy() const { return request.has_value(); }

    // Drawing.
    float draw(ImVec2 origin, float width);
    void buyItem(int itemId, int amount, const std::string& confirm, const std::string& title,
                 const std::string& text);
    void drawConfirmDialog();
    void drawMerchant(ImDrawList* drawList, ImVec2 pos, float width);
    void drawAuctionHouse(ImDrawList* drawList, ImVec2 pos, float width);
    void drawDepot(ImDrawList* drawList, ImVec2 pos, float width);
    void drawGladiatorMarket(ImDrawList* drawList, ImVec2 pos, float width);

    AppContext* app;
    std::string category = "items";
    // Fields of the form whose query opened the page that held typed passwords: the category may
    // be one, and every request of the page hides them in its log lines.
    std::vector<std::string> hiddenNames;
    bool showAuction = false;
    bool showHistory = false;
    bool loaded = false;
    bool campRefresh = false;
    bool actionPosted = false;
    std::string error;
    std::string notice;
    bool noticeIsError = false;
    Json snapshot = Json::object();
    // Parsed on the worker, so a wide reply never holds a frame; a snapshot comes with what its
    // worker derived from its lists.
    std::optional<std::future<DerivedReply<MarketLists>>> request;
    MarketLists lists;
    bool requestIsAction = false;
    uint64_t requestPurseStamp = 0; // SessionState::takePurse
    int32_t selectedDepotSlot = -1;
    std::string amountText = "1";
    std::map<int32_t, std::string> bidTexts;
    int32_t selectedRecipe = 0;
    std::string startPriceText;
    bool startAuctionOpen = false;
    bool confirmOpen = false;
    std::string confirmTitle;
    std::string confirmText;
    std::string confirmField;
    FormFields confirmForm;
    bool confirmInfoOnly = false;
    double countdownSec = -1.0;
    double countdownAt = 0.0;
    double nextAuctionRefresh = 0.0;
    bool countdownRefetched = false;

private:
    double now() const;
    bool drawTab(const char* id, ImVec2 pos, const char* icon, const char* label, bool active);
    void drawDepotInfo(ImDrawList* drawList, ImVec2 pos, float width, float height);
    void drawBelt(ImDrawList* drawList, ImVec2 origin, float width, float top);
    void drawStartAuctionDialog();
};

// Price of an offer or depot entry in words: "1.200 Silber  statt 1.500".
std::string priceText(const Json& entry);
// "★★☆☆☆" for 5 stars with 2 lit; empty without stars.
std::string starText(const Json& entry);
// Round time "1h 2m 5s"; card time "Beendet", "2 min" or "1m 59s".
std::string auctionRoundText(int seconds);
std::string auctionTimeText(int seconds);
// A text cut to at most maxBytes bytes at a UTF-8 character boundary.
std::string cutUtf8(const std::string& text, size_t maxBytes);
// The leading decimal integer of a text field (blanks and a sign before it allowed, anything after
// it ignored); none when there is no number or it does not fit 32 bits.
std::optional<int> parseDecimal(const std::string& text);
