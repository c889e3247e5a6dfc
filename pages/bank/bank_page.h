#pragma once
// The hub's bank page: balances and running advantages, the gold-to-silver exchange, gift codes,
// the arena name colour, and the packs sold through the payment service's checkout page, which
// opens in the browser. One request at a time (a bank request or a pack checkout).
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "platform/process.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AppContext;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One line of a pack card's benefits.
struct PackBenefit {
    std::string text;
    bool emphasized = false;
};

class BankPage {
public:
    explicit BankPage(AppContext& app);
    ~BankPage();
    BankPage(const BankPage&) = delete;
    BankPage& operator=(const BankPage&) = delete;

    void activate();
    // A fetch with no fields, else an action; every one asks for the new snapshot.
    void request(const FormFields& fields);
    void buyPack(const std::string& endpoint, int packId);
    void pollReplies();
    float draw(ImVec2 origin, float width);
    // A request, or the browser still being started for its checkout: the hand-off belongs to the
    // checkout's request, so nothing else is sent until the opener has answered.
    bool busy() const { return reply.has_value() || opening.has_value(); }

    AppContext* app;
    Json snapshot;
    // Parsed on the worker, so a wide reply never holds a frame.
    std::optional<std::future<JsonReply>> reply;
    bool replyIsCheckout = false;
    std::string error;
    std::string notice;
    bool noticeIsSuccess = false;
    bool loaded = false;
    bool showBalance = false;
    std::string selectedCategory;
    std::string goldAmountText = "1";
    std::string giftCode;
    std::string nameColorText = "#ffffff";
    bool nameColorPending = false;
    double happyReceivedAt = 0;
    int32_t happyRemaining = 0;
    bool consent = false;

    // Starts the browser on an accepted checkout address (tests put a recorder here). Its answer may
    // take seconds, so the page asks for it each frame.
    std::function<platform::UrlOpening(const std::string& url)> openCheckout;
    std::optional<platform::UrlOpening> opening;
    // UI clock in seconds (tests drive it).
    std::function<double()> clock;
    // A failed fetch is tried again no sooner than this (seconds), doubling up to a minute.
    double retryDelay = 0;
    double retryAt = 0;

private:
    void applyBankReply(const Json& parsed);
    void handOffCheckout(const Json& parsed);
    void finishOpening();

    // The running layout of one draw: list, left edge, width, top of the next block, and the
    // happy-hour percent shown (0 without a happy hour).
    ImDrawList* layoutList = nullptr;
    float layoutX = 0, layoutW = 0, layoutY = 0;
    int happyPercent = 0;
    bool happyActive = false;

    void drawBankTab(const char* id, const char* label, bool selected, float left);
    void drawHappyHourBanner(const Json& happy);
    void drawBalanceCards(const Json& balance);
    void drawBalanceCard(float left, float width, const std::string& label, const std::string& value,
                         const std::string& sub, bool highlighted);
    void drawBankingView();
    void drawCategoryCards();
    void drawCategorySection();
    void drawSectionTitle(const char* title);
    void drawSectionText(const char* text);
    void drawNameColorPanel();
    void drawPackGroup(const Json& packs, const std::string& endpoint, const std::string& unit, int kind);

    // Each pack group's cards (benefit lines and heights) and rows, made once per reply, width and
    // language: a frame lays out only the rows in view.
    struct PackCard {
        const Json* pack = nullptr;
        std::vector<PackBenefit> benefits;
        float height = 0;
    };
    struct PackLayout {
        uint64_t reply = 0;
        const void* packs = nullptr;
        size_t count = 0;
        float width = 0, zoom = 0;
        std::string language;
        std::vector<PackCard> cards;
        std::vector<size_t> rowStarts; // the first card of each row, then the number of cards
        std::vector<float> tops;       // each row's top below the group's; the last is its end
        std::vector<float> heights;    // each row's height: its tallest card
    };
    std::map<std::string, PackLayout> packLayouts;
    uint64_t replyCount = 0;
};

// Where the checkout endpoints lie: the API base up to the '/' before its first "/public/api/";
// the whole base when it has none.
std::string siteRoot(const std::string& apiBase);
// '#' and six hexadecimal digits, either case.
bool isHexColor(const std::string& text);
// Whether a checkout reply's address may be opened: success, printable ASCII without '\' and
// '@', longer than the payment service's fixed checkout prefix and beginning with it (letters
// compared folded).
bool checkoutUrlAccepted(bool success, const std::string& url);

// Happy-hour texts in the UI language (German for any code not known).
std::string happyHourStatusText(const std::string& language);
std::string happyHourBonusText(const std::string& language, int percent);
std::string happyHourRemainingText(const std::string& language, int seconds);
std::string happyHourPackBadge(const std::string& language, int percent, int total);

// The pack kinds in order: gold, silver, premium, doppler, SP doubler, mercenary.
struct PackKind {
    const char* array;    // the snapshot's array of packs
    const char* unit;     // German unit word
    const char* endpoint; // checkout endpoint under the site root
};
extern const PackKind packKinds[6];

std::vector<PackBenefit> packBenefits(int kind, const Json& pack);

// The leading decimal number of the exchange field ("2.5 Gold" reads 2.5); 0 when there is none
// or it is out of range.
double exchangeAmount(const std::string& text);

// Text wrapped at a width in the current font and size: its height, and drawn (returning the height).
float wrappedTextHeight(const std::string& text, float wrapWidth);
float drawTextBlock(ImDrawList* drawList, ImVec2 pos, float wrapWidth, ImU32 colour, const std::string& text);

// '#rrggbb' to red, green, blue in 0..1; white for anything else.
void hexColorToRgb(const std::string& text, float out[3]);
// 0..1 to 0..255, rounded half away from zero and clamped.
int colorByte(float c);
