#pragma once
// Hub page "KATAKOMBEN": the player's profile (own or another player's), the battle logs, the
// clan with its treasury, members, reinforcements, relations and leaders' rights. One snapshot
// from client/page.php?page=katakomben is drawn each frame; every button posts an action to the
// same address and the reply becomes the next snapshot.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "pages/clan/clan_lists.h"
#include "pages/clan/clan_readers.h"
#include "pages/long_lists.h"

#include <imgui.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class AppContext;

using FormFields = std::vector<std::pair<std::string, std::string>>;

class ClanPage {
public:
    explicit ClanPage(AppContext& app);
    ~ClanPage();
    ClanPage(const ClanPage&) = delete;
    ClanPage& operator=(const ClanPage&) = delete;

    // Requests and replies.
    void activate();
    void fetch();
    void postAction(const FormFields& fields);
    void pollReplies();
    void fetchReinforcements();
    void pollReinforcements();
    void donateReinforcement(const std::string& key);
    void donateSp();
    bool busy() const { return pageRequest.has_value(); }
    // What a reply of the page's own derives on its worker, for the player now signed in.
    Derive<clan::ClanLists> listsOfReply() const;

    // The page's own readers; inside the page they take the place of the hub's shared boolAt.
    static const Json& arrayAt(const Json& v, const char* key) { return clan::arrayAt(v, key); }
    static bool boolAt(const Json& v, const char* key) { return clan::boolAt(v, key); }
    static int32_t intAt(const Json& v, const char* key) { return clan::intAt(v, key); }
    static double parseAmount(const std::string& text) { return clan::parseAmount(text); }

    // Drawing; draw returns the height used.
    float draw(ImVec2 origin, float width);
    void drawSearchBar();
    void drawSearchResults();
    void drawProfileBox();
    void drawProfileSettings(float cx, float cy, float width);
    void drawAvatarChoice(float cx, float cy, float width);
    void drawBattleLog(float cx, float cy, float width, float boxTop, float boxHeight);
    void drawBattleReport();
    void drawClanSection();
    void drawMembersTab();
    float drawReinforcements(ImDrawList* dl, float x, float y, float width);
    float drawClanOverview(float top);
    float drawClanCard(float top);
    void drawManageTab();
    float drawRelations(ImDrawList* dl, float x, float y, float width);

    AppContext* app;
    Json snapshot;
    // Both parsed on the worker, so a wide reply never holds a frame; the page's own reply comes
    // with the lookups over its lists.
    std::optional<std::future<DerivedReply<clan::ClanLists>>> pageRequest;
    uint64_t pagePurseStamp = 0; // SessionState::takePurse
    std::optional<std::future<JsonReply>> reinforceRequest;
    Json reinforceData;
    // Counts the replies put in reinforceData: what is made from one is made again for the next.
    uint64_t reinforceReplies = 0;
    // The reinforcement cards as a reply lays them out (key, material line, height and place),
    // made once per reply and zoom: a frame lays out only the cards in view.
    struct ReinforceCard {
        std::string key;
        std::string materials;
        float height = 0;
    };
    struct ReinforceLayout {
        uint64_t reply = 0;
        ListIdentity list;
        float zoom = 0;
        std::vector<ReinforceCard> cards; // those with a key, in the reply's order
        std::vector<uint32_t> entries;    // each card's position in the reply's list
        std::vector<float> tops;          // each card's top below the first's; the last is the end
        HeldRow held;                     // the card whose field is in use
    };
    ReinforceLayout reinforceLayout;
    std::unordered_map<std::string, std::string> goldInputs;
    std::unordered_map<std::string, std::string> spInputs;
    bool replyIsAction = false;
    bool replyIsSpDonation = false;
    std::string errorText;
    std::string message;
    bool messageOk = false;
    bool loaded = false;
    std::string view = "overview";
    int32_t applyClanId = 0;
    std::string profileText;
    std::string depositAmount;
    std::string payoutAmount;
    int32_t payoutUserId = 0;
    int32_t relationClanId = 0;
    int32_t rightsUserId = 0;
    int32_t rightsLoadedFor = -1;
    bool permPayouts = false, permRelations = false, permAcceptMembers = false, permKickMembers = false,
         permSetTax = false, permPostInfo = false;
    bool confirmTransfer = false;
    double pendingPayout = 0;
    int32_t pendingPayoutUserId = 0;
    double pendingPayoutTreasury = 0;
    double pendingPayoutSilver = 0;
    std::string wallText;
    std::string applicationText;
    std::string newClanName, newClanTag;
    std::string clanWebsite;
    std::string clanDescription;
    std::string taxPercent;
    std::string spAmount;
    std::string oldPassword, newPassword, confirmPassword;
    std::string newEmail;
    std::string totpCode;
    std::string newUsername;
    std::string searchName;
    std::string searchLetter;
    int32_t viewUserId = 0;
    bool searchOpen = false;
    bool searchByLetter = false;
    bool searchByName = false;
    Json searchResults = Json::array();
    int32_t battleIndex = -1;
    bool renameOpen = false;
    bool confirmLeave = false;

private:
    // The running layout of one draw: the page window's draw list, the left edge, the running top
    // and the width, all in pixels.
    struct Cursor {
        ImDrawList* dl = nullptr;
        float x = 0, y = 0, w = 0;
    };

    // Small drawing routines that share the cursor.
    void panelBox(ImDrawList* dl, float x, float y, float w, float h, uint32_t outlineRgb);
    void sectionBar(const std::string& title);
    void viewTab(const char* id, const std::string& label, float y, const char* target);
    void subHeading(const std::string& text);
    void inputField(const char* id, std::string& text, float width, bool masked);
    void infoRow(const std::string& label, const std::string& value, float& y);
    void noteLine(const std::string& text, uint32_t rgb);
    void permissionBox(const char* id, const std::string& label, bool& flag);
    struct ButtonRow {
        float left = 0, x = 0, y = 0, width = 0;
        bool enabled = false;
    };
    void coLeaderButton(ButtonRow& row, const char* id, const std::string& label, float width);
    void drawRelationList(const char* title, const char* emptyText, const char* member, bool war,
                          const char* declareVerb, const char* endVerb, const char* clanField, bool enabled);

    // Snapshot helpers the sections share.
    int64_t playerUserId() const;
    const Json* shownClan() const;
    // Derives the lists again when the snapshot was changed other than by a reply.
    void refreshLists();

    Cursor cur;
    // The lookups over the snapshot's long lists.
    clan::ClanLists lists;
};
