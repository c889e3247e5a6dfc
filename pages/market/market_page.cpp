// The market page's requests and replies: the side's GET, the one action POST, the per-frame
// polling, the snapshot and action reply rules and the auction house's periodic refresh.
#include "pages/market/market_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/server_text.h"
#include "app/tasks.h"
#include "pages/page_json.h"
#include "ui/translate.h"

#include <cmath>
#include <exception>
#include <utility>

using market_json::intAt;
using market_json::stringAt;

namespace {

// How often the auction house reloads while it is shown.
constexpr double kAuctionRefreshSec = 15.0;

} // namespace

MarketPage::MarketPage(AppContext& a) : app(&a) {}

MarketPage::~MarketPage() = default;

double MarketPage::now() const { return app->clock ? app->clock() : 0.0; }

void MarketPage::activate(const std::string& query) {
    const std::string page = queryParam(query, "page");
    showAuction = page == "auktionshaus";
    showHistory = false;
    startAuctionOpen = false;
    confirmOpen = false;
    if (!showAuction) {
        std::string c = queryParam(query, "cat");
        if (c.empty() || page == "inventar") c = "items";
        category = c;
    }
    selectedDepotSlot = -1;
    hiddenNames = secretNamesInForce();
    fetch();
}

void MarketPage::fetch() {
    if (request) return;
    requestIsAction = false;
    // The category may come from a routed query: encoded, it stays one value (the tab keys pass
    // unchanged).
    const std::string url = app->config.api_base + "client/markt.php?view=" + (showAuction ? "auction" : "merchant") +
                            "&cat=" + Http::urlEncode(category) + (showHistory ? "&history=1" : "");
    requestPurseStamp = app->session.stampPurseRequest();
    SecretNamesScope hide(hiddenNames);
    // The running auctions grow with the server: kept whole, drawn only where in view.
    request = getDerivedAsync(url, kReplyArraysWhole, Derive<MarketLists>(deriveMarketLists));
}

void MarketPage::postAction(const FormFields& fields) {
    if (request) return;
    requestIsAction = true;
    actionPosted = true;
    SecretNamesScope hide(hiddenNames);
    // An action's reply is not a snapshot: nothing is derived from it.
    request = postFormDerivedAsync(app->config.api_base + "client/page.php?page=markt&cat=" + Http::urlEncode(category),
                                   fields, kReplyArraysWhole, Derive<MarketLists>());
}

bool MarketPage::takeCampRefresh() {
    const bool wanted = campRefresh;
    campRefresh = false;
    return wanted;
}

int MarketPage::secondsLeft() {
    if (countdownSec < 0) return -1;
    const double r = countdownSec - (now() - countdownAt);
    if (r <= 0) return 0;
    return saturateToInt(std::floor(r));
}

std::string& MarketPage::bidText(int auctionId) { return bidTexts[auctionId]; }

void MarketPage::pollReplies() {
    if (request && tasks::ready(*request)) {
        DerivedReply<MarketLists> taken;
        try {
            taken = request->get();
        } catch (const std::exception& e) {
            taken.fetched.http.error = e.what();
        }
        request.reset();
        // What the page does not keep of it is freed on a worker: a reply may hold lists of millions.
        const tasks::DisposeLeftover leftover(taken);
        JsonReply& fetched = taken.fetched;
        const HttpResponse& response = fetched.http;
        const bool wasAction = requestIsAction;
        if (!response.error.empty()) {
            error = trTextString("Verbindung fehlgeschlagen: ") + response.error;
            return;
        }
        try {
            if (wasAction) {
                applyActionReply(fetched);
                return;
            }
            if (fetched.json.is_discarded()) {
                logWarn("client/markt.php: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
                error = trTextString("Marktplatz nicht ladbar (HTTP ") + std::to_string(response.status) + ")";
                return;
            }
            applySnapshot(std::move(fetched.json), std::move(taken.derived));
        } catch (const std::exception& e) {
            error = trTextString("Marktplatz: ") + e.what();
        }
        return;
    }

    // The auction house reloads every 15 s and once when its round runs out, never while the
    // player types into a field (a bid would lose its focus).
    if (!showAuction || request || !loaded) return;
    if (ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput) return;
    const double t = now();
    if (countdownSec > 1.0 && !countdownRefetched && secondsLeft() == 0) {
        countdownRefetched = true;
    } else if (t < nextAuctionRefresh) {
        return;
    }
    nextAuctionRefresh = t + kAuctionRefreshSec;
    fetch();
}

void MarketPage::applySnapshot(Json&& reply, MarketLists&& derived) {
    if (!reply.is_object() || !boolAt(reply, "ok")) {
        error = stringAt(reply, "message");
        if (error.empty()) error = trTextString("Marktplatz nicht ladbar.");
        logWarn("client/markt.php: abgelehnt: " + printableForLog(error));
        return;
    }
    error.clear();
    // Taken over, not copied, and the old snapshot freed on a worker: the frame that takes a reply
    // of millions of entries does not stop for it.
    tasks::dispose(std::exchange(snapshot, std::move(reply)));
    lists = std::move(derived);
    loaded = true;
    if (actionPosted) {
        campRefresh = true;
        actionPosted = false;
    }
    writePurse(app->session, requestPurseStamp, snapshot);

    const std::string message = stringAt(snapshot, "message");
    if (!message.empty()) {
        notice = message;
        noticeIsError = boolAt(snapshot, "message_error");
    }

    const auto depot = snapshot.find("depot");
    if (depot == snapshot.end() || !depot->is_array() || selectedDepotSlot < 0 ||
        static_cast<size_t>(selectedDepotSlot) >= depot->size())
        selectedDepotSlot = -1;

    int c = -1;
    if (auto it = snapshot.find("countdown_sec"); it != snapshot.end() && it->is_number()) {
        c = saturateToInt(it->get<double>());
        if (c < 1) c = -1;
    }
    // The auctions' least time left was found on the reply's worker.
    const int s = lists.leastSecondsLeft;
    if (s > 0 && (c < 0 || s < c)) c = s;
    const double t = now();
    countdownSec = c;
    countdownAt = t;
    countdownRefetched = false;
    nextAuctionRefresh = t + kAuctionRefreshSec;
}

void MarketPage::applyActionReply(const JsonReply& fetched) {
    const HttpResponse& response = fetched.http;
    const Json& reply = fetched.json;
    if (reply.is_object() && boolAt(reply, "ok")) {
        const Json& inner = reply.contains("json") ? reply["json"] : Json::object();
        if (inner.is_object() && stringAt(inner, "status") == "error") {
            notice = stringAt(inner, "message");
            if (notice.empty()) notice = trTextString("Nicht möglich.");
            noticeIsError = true;
        }
    } else if (reply.is_object()) {
        notice = stringAt(reply, "message");
        if (notice.empty()) notice = trTextString("Aktion fehlgeschlagen.");
        noticeIsError = true;
    } else {
        logWarn("client/page.php?page=markt: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
        notice = trTextString("Aktion fehlgeschlagen.");
        noticeIsError = true;
    }
    fetch();
}

MarketLists deriveMarketLists(const Json& snapshot) {
    MarketLists out;
    for (const Json& auction : arrayAt(snapshot, "auctions")) {
        const int s = intAt(auction, "seconds_left", 0);
        if (s > 0 && (out.leastSecondsLeft < 0 || s < out.leastSecondsLeft)) out.leastSecondsLeft = s;
    }
    const Json& leads = arrayAt(snapshot, "leads");
    out.leads = listIdentity(leads);
    // The line is one text: names beyond what one drawn text holds would never be seen.
    size_t bytes = 0;
    for (size_t i = 0; i < leads.size() && bytes < kShownTextMaxBytes; ++i) {
        if (!leads[i].is_string()) continue;
        out.shownLeads.push_back(uint32_t(i));
        bytes += leads[i].get_ref<const std::string&>().size() + 2;
    }
    const Json& recipes = arrayAt(snapshot, "recipes");
    out.recipes = listIdentity(recipes);
    out.widestRecipes = widestRows(recipes.size(), [&](size_t i) {
        return shownLength(stringAt(recipes[i], "name")) + shownLength(stringAt(recipes[i], "qty")) + 4;
    });
    return out;
}
