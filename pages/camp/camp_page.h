#pragma once
#include "app/http.h"
#include "app/json_reply.h"
#include "gfx/charmodel.h"
#include "media/video_clip.h"
#include "pages/camp/camp_records.h"
#include "platform/files.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

class AppContext;

using CampFields = std::vector<std::pair<std::string, std::string>>;

// Hub page "LAGERSTÄTTE": the active gladiator with its preview, armour and weapons, and the
// camp's actions. Two GETs load it (snapshot and extra data); every action goes through one shared
// request slot, whose reply becomes a message shown for seven seconds and reloads both GETs.
class CampPage {
public:
    CampPage(AppContext& app, std::function<void()> enterArena, std::function<void(const std::string&)> openPage);
    ~CampPage();
    CampPage(const CampPage&) = delete;
    CampPage& operator=(const CampPage&) = delete;

    // Starts the snapshot and extra GETs, each unless already running; either way the replies
    // taken afterwards include one asked for after this call.
    void refresh();
    // Keeps the header values current while another page shows: loads when needed, polls.
    void tick();
    // Takes every reply that is ready.
    void pollReplies();
    // The one road for camp form actions; dropped while another action is in flight.
    void postAction(const CampFields& fields, const std::string& successText);
    // The upgrade window's own request, refused while one runs or during its cool-down.
    void postUpgrade(const CampFields& fields);
    bool actionPending() const { return actionReply.valid(); }

    // Layout and overlays; returns the height used.
    float draw(ImVec2 origin, float width);
    void drawConfirmDialog();
    void drawCurtain(ImVec2 origin, float width, float height);
    // The column of gladiator portraits the hub draws beside its stage.
    void drawThumbnails(ImVec2 pos);
    void drawGladiatorPanel(ImVec2 origin, float width);
    void drawItemRow(const CampItem& item, bool weaponRow, ImVec2 origin, float width);
    void openItemInfo(const CampItem& item, const std::string& title);
    void drawHappyHour();
    // Hidden in this run or by the file; the file is read once per ends_at until the next load or write.
    bool isHappyHourHidden(const std::string& endsAt);

    // Panels and windows of the camp's shops; they hold their place in the layout.
    float drawAlloyShop(ImVec2 pos, float width);
    void drawAlloyQuickPanel(ImVec2 pos, float width, float height);
    void drawAbilityShop(ImVec2 pos, float width, float height);
    void drawActionBar(ImVec2 pos, float width, float height);
    void drawAmmoWindow();
    // Posts one ammunition purchase (1 to 10000 units) and closes the window.
    void buyAmmo(int32_t amount);
    // Fills the info window for an alloy by its type key and asks it to open.
    void openAlloyInfo(const std::string& type, const std::string& name);
    void drawUpgradeWindow();
    // Takes the upgrade reply: balances, the item's level, the message and the cool-down.
    void takeUpgradeReply();
    void drawRepairWindow();
    // Gold the chosen repair share costs by the extra data's repair configuration.
    int32_t repairCost() const;
    // 0 clears the choice; otherwise clamped to 1..100 and shown on the slider too.
    void setRepairPercent(int32_t p);
    void drawInfoModal();

    // Weapon items in the extra data's order, then those it does not list, in snapshot order.
    std::vector<const CampItem*> orderedWeapons() const;
    // That order as indices into the weapon items, worked out once per reply (a new snapshot or
    // extra data, or a changed list) rather than once per frame.
    struct WeaponOrder {
        uint64_t version = 0;
        const CampItem* items = nullptr;
        size_t itemCount = 0;
        const int64_t* order = nullptr;
        size_t orderCount = 0;
        std::vector<size_t> indices;
    };
    mutable WeaponOrder weaponOrder;
    // Counts the snapshots and extra data taken; the cached weapon order is keyed by it.
    uint64_t listsVersion = 0;

    bool ammoDialogOpen = false;
    int64_t ammoWeaponId = 0;
    int32_t ammoPriceGold = 25;
    std::string ammoWeaponName;
    std::string ammoQuantityText = "10";
    bool equipWeaponHint = false;
    AppContext* app;
    std::function<void()> enterArena;
    std::function<void(const std::string&)> openPage;
    CampSnapshot snapshot;
    CampExtra extra;
    bool loaded = false;
    std::string loadError;
    // Both parsed on the worker, so a wide reply never holds a frame.
    std::future<JsonReply> snapshotReply;
    std::future<JsonReply> extraReply;
    // The purse stamps of the running snapshot load and upgrade (SessionState::takePurse).
    uint64_t snapshotPurseStamp = 0;
    uint64_t upgradePurseStamp = 0;
    // A refresh was asked while that load ran: another one starts when its reply is taken.
    bool snapshotAgain = false;
    bool extraAgain = false;
    // 0 none, 1 the gladiator switch (JSON), 3 a form action.
    int32_t actionKind = 0;
    std::future<HttpResponse> actionReply;
    std::string actionSuccessText;
    std::string message;
    bool messageIsError = false;
    double messageUntil = 0;
    bool infoHidden = false;
    int32_t abilityAmount = 0;
    int32_t alloyAmounts[3] = {0, 0, 0};
    bool confirmOpenRequest = false;
    std::string confirmTitle;
    std::string confirmText;
    CampFields confirmFields;
    bool confirmAllowed = false;
    std::string confirmSuccessText;
    bool upgradeOpenRequest = false;
    int64_t upgradeInventoryId = 0;
    bool upgradeIsWeapon = false;
    int32_t upgradeTargetLevel = 2;
    std::string upgradeMessage;
    uint32_t upgradeMessageColor = 0;
    double upgradeCooldownUntil = 0;
    std::future<HttpResponse> upgradeReply;
    bool repairOpenRequest = false;
    int64_t repairInventoryId = 0;
    bool repairIsWeapon = false;
    std::string repairItemName;
    double repairDurability = 100.0;
    int32_t repairPercent = 0;
    int32_t repairFinePercent = 50;
    int32_t repairState = 0;
    double repairStateUntil = 0;
    std::string repairStatus;
    std::future<HttpResponse> repairReply;
    bool infoOpenRequest = false;
    std::string infoTitle;
    std::string infoDescription;
    std::string infoImage;
    bool infoHasVideo = false;
    VideoClip video;
    // 0 open, 1 closing, 2 closed, 3 opening.
    int32_t curtainState = 0;
    double curtainStart = 0;
    float curtainProgress = 0;
    charmodel::Preview preview;
    bool happyHourOpenRequest = false;
    bool happyHourDontShow = false;
    // What the happy-hour file said about happyHourFileEndsAt, and its stamp then: the notice asks
    // every frame, and the file is read again only once it changed (another client hid it too).
    bool happyHourFileRead = false;
    platform::FileStamp happyHourFileStamp;
    std::string happyHourFileEndsAt;
    bool happyHourFileHidden = false;
    // The page's clock in seconds (the UI frame clock); tests put their own in.
    double (*clock)() = nullptr;

    double now() const;

private:
    void startSnapshotLoad();
    void startExtraLoad();
    void takeSnapshotReply();
    void takeExtraReply();
};

