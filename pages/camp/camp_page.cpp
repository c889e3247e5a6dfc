#include "pages/camp/camp_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_common.h"
#include "ui/translate.h"

#include <unordered_map>

#include <imgui.h>

namespace {

double uiClock() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

} // namespace

CampPage::CampPage(AppContext& a, std::function<void()> enter, std::function<void(const std::string&)> open)
    : app(&a), enterArena(std::move(enter)), openPage(std::move(open)) {}

// Request futures never block when dropped (tasks::run), so a hanging GET does not hold the hub.
CampPage::~CampPage() = default;

void parseCampSnapshot(CampPage& page, const std::string& body, long status) {
    applyCampSnapshot(page, jsonParse(body), status);
}

void applyCampSnapshot(CampPage& page, const Json& reply, long status) {
    if (readCampSnapshot(reply, status, page.app->session, page.snapshotPurseStamp, page.snapshot, page.loadError)) {
        page.loaded = true;
        ++page.listsVersion;
    }
}

void parseCampExtra(CampPage& page, const std::string& body) { applyCampExtra(page, jsonParse(body)); }

void applyCampExtra(CampPage& page, const Json& reply) {
    if (!readCampExtra(reply, page.app->session, page.extra)) return;
    ++page.listsVersion;
    if (page.extra.happy_hour_active && !page.isHappyHourHidden(page.extra.happy_hour_ends_at))
        page.happyHourOpenRequest = true;
}

double CampPage::now() const { return clock ? clock() : uiClock(); }

void CampPage::refresh() {
    // A reply that came in but was not taken yet (the market showed) is older than this ask: it is
    // taken now and a new load starts. A load still running may have been answered before the
    // change this ask is about: another load follows it once it is taken.
    if (tasks::ready(snapshotReply)) {
        snapshotAgain = false; // the load below answers an earlier ask as well
        takeSnapshotReply();
    }
    if (tasks::ready(extraReply)) {
        extraAgain = false;
        takeExtraReply();
    }
    if (snapshotReply.valid()) snapshotAgain = true;
    else startSnapshotLoad();
    if (extraReply.valid()) extraAgain = true;
    else startExtraLoad();
}

void CampPage::startSnapshotLoad() {
    snapshotAgain = false;
    loadError.clear();
    snapshotPurseStamp = app->session.stampPurseRequest();
    snapshotReply = getParsedAsync(app->config.api_base + "arena_client_lager.php");
}

void CampPage::startExtraLoad() {
    extraAgain = false;
    extraReply = getParsedAsync(app->config.api_base + "client/lager_extra.php");
}

void CampPage::takeSnapshotReply() {
    JsonReply r = snapshotReply.get();
    snapshotReply = {};
    applyCampSnapshot(*this, r.json, r.http.status);
    if (snapshotAgain) startSnapshotLoad();
}

void CampPage::takeExtraReply() {
    JsonReply r = extraReply.get();
    extraReply = {};
    applyCampExtra(*this, r.json);
    if (extraAgain) startExtraLoad();
}

void CampPage::tick() {
    if (!loaded && !snapshotReply.valid() && loadError.empty()) refresh();
    pollReplies();
}

void CampPage::pollReplies() {
    if (tasks::ready(snapshotReply)) takeSnapshotReply();
    if (tasks::ready(extraReply)) takeExtraReply();
    if (tasks::ready(actionReply)) {
        HttpResponse r = actionReply.get();
        actionReply = {};
        const int32_t kind = actionKind;
        actionKind = 0;
        const CampMessage m = campActionMessage(kind, r, actionSuccessText, equipWeaponHint);
        if (kind == 3 && r.error.empty()) equipWeaponHint = false;
        message = m.text;
        messageIsError = m.isError;
        messageUntil = now() + 7.0;
        if (m.isError) logWarn("[camp] Aktion: " + printableForLog(m.text));
        refresh();
    }
}

void CampPage::postAction(const CampFields& fields, const std::string& successText) {
    if (actionReply.valid()) return;
    actionKind = 3;
    actionSuccessText = successText;
    actionReply = Http::postFormAsync(app->config.web_base + "index.php?page=lager", fields);
}

void CampPage::postUpgrade(const CampFields& fields) {
    if (upgradeReply.valid() || now() < upgradeCooldownUntil) return;
    upgradePurseStamp = app->session.stampPurseRequest();
    upgradeReply = Http::postFormAsync(app->config.web_base + "index.php?page=lager", fields);
}

std::vector<const CampItem*> CampPage::orderedWeapons() const {
    const auto& items = snapshot.weapon_items;
    const auto& order = extra.weapon_order;
    WeaponOrder& w = weaponOrder;
    // A new list may take the old one's memory and length, so the version of the replies decides.
    if (w.version != listsVersion || w.items != items.data() || w.itemCount != items.size() ||
        w.order != order.data() || w.orderCount != order.size()) {
        w = WeaponOrder{listsVersion, items.data(), items.size(), order.data(), order.size(), {}};
        std::unordered_map<int64_t, std::vector<size_t>> byId;
        for (size_t i = 0; i < items.size(); ++i) byId[items[i].inventory_id].push_back(i);
        std::vector<bool> taken(items.size(), false);
        for (int64_t id : order) {
            auto it = byId.find(id);
            if (it == byId.end()) continue;
            for (size_t i : it->second) w.indices.push_back(i), taken[i] = true;
            byId.erase(it); // a repeated id lists nothing more
        }
        for (size_t i = 0; i < items.size(); ++i)
            if (!taken[i]) w.indices.push_back(i);
    }
    std::vector<const CampItem*> out;
    out.reserve(w.indices.size());
    for (size_t i : w.indices) out.push_back(&items[i]);
    return out;
}
