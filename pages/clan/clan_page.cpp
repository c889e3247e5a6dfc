/*
 * Keeps the page's data in step with the server through two independent request slots, one for the
 * page and one for the reinforcements. fetch, postAction and donateSp share the page slot, so a
 * started request blocks the others until pollReplies has emptied it. Flags set at the start tell
 * pollReplies whether the answer is a plain load, an action's result or a donation's message. An
 * accepted reply replaces snapshot and lists together, then updates the purse, the search state
 * and, unless an item is in use, the edit fields. Both poll methods return at once while nothing
 * has arrived.
 */
#include "pages/clan/clan_page.h"

#include "app/json_texts.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/clan/clan_readers.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/localization.h"
#include "ui/translate.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <type_traits>
#include <utility>

using clan_json::numberAt;
using clan_json::stringAt;

namespace {

// Turns a finished future into a plain reply and frees its slot. Both callers test tasks::ready
// first, because get() would otherwise block the frame.
template <class Reply>
Reply take(std::optional<std::future<Reply>>& slot) {
    Reply reply;
    try {
        reply = slot->get();
    } catch (...) {
        // An exception from the worker becomes an ordinary error text, so callers need no catch.
        // The branch is chosen at compile time because the derived reply holds its http one level
        // deeper.
        if constexpr (std::is_same_v<Reply, JsonReply>) reply.http.error = "Anfrage abgebrochen";
        else reply.fetched.http.error = "Anfrage abgebrochen";
    }
    // Emptying the slot is what lets the next request start; busy() reads the same slot.
    slot.reset();
    return reply;
}


// An active ImGui text field works on its own copy of the text, so clearing the bound string alone
// would not empty what the player sees. It also makes noActiveItem true for the refill at the end
// of pollReplies.
void releaseTextInput() {
    if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
}

bool noActiveItem() { return !ImGui::GetCurrentContext() || !ImGui::IsAnyItemActive(); }

} // namespace

ClanPage::ClanPage(AppContext& a) : app(&a) {}

ClanPage::~ClanPage() = default;

void ClanPage::activate() {
    if (!pageRequest) fetch();
}

void ClanPage::fetch() {
    // This guard comes before the flag is touched: a refused fetch must not turn a running
    // action's reply into a plain load.
    if (pageRequest) return;
    replyIsAction = false;
    const std::string url = clan::pageUrl(app->config.api_base, view, viewUserId, searchByLetter ? searchLetter : "",
                                          searchByName ? searchName : "");
    // The stamp is taken before the request leaves and goes to writePurse with the reply to it.
    pagePurseStamp = app->session.stampPurseRequest();
    // Every clan and the members of several clans: lists that grow with the server are kept whole.
    pageRequest = getDerivedAsync(url, kReplyArraysWhole, listsOfReply());
}

// An action started while the page slot is taken is dropped, not queued, which is why the buttons
// that call this are drawn disabled while busy().
void ClanPage::postAction(const FormFields& fields) {
    if (pageRequest) return;
    replyIsAction = true;
    FormFields form = fields;
    form.emplace_back("client_snapshot", "1");
    // Sent back as it came: a cut token would be refused.
    const std::string csrf = wholeStringAt(snapshot, "csrf");
    if (!csrf.empty()) form.emplace_back("_csrf", csrf);
    pagePurseStamp = app->session.stampPurseRequest();
    pageRequest = postFormDerivedAsync(app->config.api_base + "client/page.php?page=katakomben&client_snapshot=1", form,
                                       kReplyArraysWhole, listsOfReply());
}

// Input that is no number, zero or negative sends nothing. The reply holds only a message and no
// lists, so an empty Derive goes with it, and no purse stamp is taken: the reload that follows
// takes its own.
void ClanPage::donateSp() {
    if (pageRequest) return;
    const std::optional<int32_t> n = clan::parseSpCount(spAmount);
    if (!n || *n <= 0) return;
    replyIsSpDonation = true;
    pageRequest = postJsonDerivedAsync(app->config.api_base + "clan_level.php",
                                       "{\"action\":\"donate\",\"sp\":" + std::to_string(*n) + "}",
                                       kReplyMaxArrayLength, Derive<clan::ClanLists>());
}

void ClanPage::pollReplies() {
    if (!pageRequest || !tasks::ready(*pageRequest)) return;
    DerivedReply<clan::ClanLists> taken = take(pageRequest);
    // What the page does not keep of it is freed on a worker: a reply may hold lists of millions.
    const tasks::DisposeLeftover leftover(taken);
    JsonReply& fetched = taken.fetched;
    const HttpResponse& response = fetched.http;
    // The flags are copied and reset before any branch, since several branches return early or
    // start the next request, which sets them anew.
    const bool wasAction = replyIsAction;
    const bool wasSpDonation = replyIsSpDonation;
    replyIsAction = false;
    replyIsSpDonation = false;

    if (wasSpDonation) {
        const Json& reply = fetched.json;
        if (reply.is_object()) {
            message = stringAt(reply, "message");
            messageOk = boolAt(reply, "ok");
        } else {
            logWarn("clan_level.php: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
            message = trText("SP-Spende fehlgeschlagen.");
            messageOk = false;
        }
        // The donation's answer carries no snapshot, so the new amounts come from this reload. It
        // counts as a plain load, so the success or failure message set above stays.
        fetch();
        return;
    }

    const Json& parsed = fetched.json;
    // The body alone decides: a reply that parses is handled by its content, whatever its status.
    if (parsed.is_discarded()) {
        logWarn("Katakomben: Antwort nicht lesbar (HTTP " + std::to_string(response.status) + ")" +
                (response.error.empty() ? "" : ": " + printableForLog(response.error)));
        // The old snapshot stays in place and can still be drawn beside the error.
        errorText = trText("Katakomben nicht ladbar (HTTP ") + std::to_string(response.status) + ")";
        return;
    }
    if (parsed.is_object()) {
        auto it = parsed.find("redirect");
        if (it != parsed.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            // The server moved the action's answer to the page itself: the reload answers it.
            releaseTextInput();
            depositAmount.clear();
            fetch();
            // Must follow fetch(), which resets the flag. With it set, the reloaded page is read
            // as the action's result, including its message and any pending payout.
            replyIsAction = true;
            return;
        }
    }
    const Json& reply = unwrappedReply(parsed);
    // A page without an "ok" field still counts as accepted if it has a profile.
    const bool accepted = reply.is_object() && (boolAt(reply, "ok") || reply.contains("profile"));
    if (!accepted) {
        const std::string text = stringAt(reply, "message");
        logWarn("Katakomben: Antwort abgelehnt" + (text.empty() ? std::string() : ": " + printableForLog(text)));
        errorText = text.empty() ? std::string(trText("Katakomben nicht ladbar.")) : text;
        return;
    }

    errorText.clear();
    // Taken over, not copied, and the old snapshot freed on a worker: the frame that takes a reply
    // of millions of entries does not stop for it.
    Json next = unwrapReply(std::move(fetched.json));
    // The own texts go back with the next save as they came, also with marks a drawn text drops.
    if (!fetched.whole.is_discarded())
        restoreWholeTexts(next, unwrapReply(std::move(fetched.whole)), {"/profile/text", "/clan/description", "/clan/website"});
    tasks::dispose(std::exchange(snapshot, std::move(next)));
    // The lists are lookups over the snapshot, so the two are replaced in the same step.
    tasks::dispose(std::exchange(lists, std::move(taken.derived)));
    loaded = true;

    if (wasAction && pendingPayout > 0) {
        // The pending values are copied and cleared first, so one payout is settled by one reply,
        // whether it succeeded or not.
        const double amount = pendingPayout;
        const int32_t recipient = pendingPayoutUserId;
        pendingPayout = 0;
        pendingPayoutUserId = 0;
        if (boolAt(snapshot, "success")) {
            // A confirmed payout shows at once even when the reply still carries the old amounts.
            auto clanIt = snapshot.find("clan");
            // The treasury is only ever lowered here. With 1000 before and 200 paid out, 800 is
            // expected: a reply of 1000 exceeds 800.49 and becomes 800, while 800 or less is left
            // alone. The 0.49 absorbs rounding.
            if (clanIt != snapshot.end() && clanIt->is_object() &&
                numberAt(*clanIt, "silver") > pendingPayoutTreasury - amount + 0.49)
                (*clanIt)["silver"] = pendingPayoutTreasury - amount;
            auto playerIt = snapshot.find("player");
            // The mirror case, when the signed-in player is the recipient: with 50 silver before
            // and 200 paid, a reply below 249.51 is raised to 250.
            if (recipient > 0 && recipient == app->session.userId && playerIt != snapshot.end() &&
                playerIt->is_object() && numberAt(*playerIt, "silver") < pendingPayoutSilver + amount - 0.49)
                (*playerIt)["silver"] = pendingPayoutSilver + amount;
            payoutAmount.clear();
            releaseTextInput();
        }
    }

    const Json& player = jsonObject(snapshot, "player");
    // Runs after the payout correction, so the session's purse gets the corrected silver and not
    // the old amount.
    writePurse(app->session, pagePurseStamp, player);

    // Confirmations were asked against the previous snapshot, so they lapse with it. The -1 is the
    // field's starting value, under which no member's rights count as loaded.
    confirmLeave = false;
    confirmTransfer = false;
    rightsLoadedFor = -1;

    if (wasAction) {
        const std::string text = stringAt(snapshot, "message");
        if (!text.empty()) {
            message = text;
            messageOk = boolAt(snapshot, "success");
        }
    }

    // Cleared before the name branch calls fetch(), which would otherwise put the same search into
    // the new address.
    const bool byLetter = searchByLetter;
    const bool byName = searchByName;
    searchByLetter = false;
    searchByName = false;
    if (!wasAction && snapshot.contains("search") && snapshot["search"].is_object()) {
        const Json& search = jsonObject(snapshot, "search");
        if (byLetter) {
            if (search.contains("results") && search["results"].is_array()) {
                // Copied out of the reply on its worker.
                tasks::dispose(std::exchange(searchResults, std::move(lists.searchResults)));
                searchOpen = true;
            }
        } else if (byName) {
            const int32_t id = intAt(search, "id");
            if (id < 1) {
                const std::string text = stringAt(snapshot, "message");
                message = text.empty() ? std::string(trText("Spieler nicht gefunden.")) : text;
                messageOk = false;
            } else {
                // The own id is stored as 0, the value viewUserId starts with: signed in as 42,
                // finding 42 gives 0 and finding 7 gives 7. The view fields are set before fetch()
                // because it builds the address from them.
                viewUserId = id == app->session.userId ? 0 : id;
                searchName.clear();
                searchOpen = false;
                view = "overview";
                fetch();
            }
        }
    }

    // Refilling the strings while a field is in use would clash with what the player is typing, so
    // the whole refill is skipped for this reply.
    if (noActiveItem()) {
        const Json& profile = jsonObject(snapshot, "profile");
        const Json& clanObj = jsonObject(snapshot, "clan");
        // The own texts are edited and sent back, so they are kept whole; another player's profile
        // text is only drawn.
        if (snapshot.contains("profile"))
            profileText = boolAt(profile, "own") ? wholeStringAt(profile, "text") : stringAt(profile, "text");
        if (snapshot.contains("clan")) {
            clanDescription = wholeStringAt(clanObj, "description");
            clanWebsite = wholeStringAt(clanObj, "website");
            // Tax and e-mail are filled only when empty, so a typed but unsent value survives a
            // reload, unlike the description and website above.
            if (taxPercent.empty()) taxPercent = stringAt(clanObj, "tax");
        }
        if (newEmail.empty() && snapshot.contains("profile")) newEmail = stringAt(profile, "email");
    }
}

int64_t ClanPage::playerUserId() const { return clan::playerUserId(snapshot, app->session.userId); }

// The returned function runs on a worker, so the user id and the translated suffix are read here
// and captured by value; it touches no page state.
Derive<clan::ClanLists> ClanPage::listsOfReply() const {
    const int64_t signedIn = app->session.userId;
    const std::string coSuffix = std::string(" (") + tr("kata.roleCo") + ")";
    return [signedIn, coSuffix](const Json& parsed) {
        const Json& reply = unwrappedReply(parsed);
        return clan::deriveClanLists(reply, clan::playerUserId(reply, signedIn), coSuffix);
    };
}

void ClanPage::refreshLists() {
    const int64_t me = playerUserId();
    // Runs on the calling thread, so it costs time only when the lists no longer match the
    // snapshot or the player.
    if (!clan::derivedFrom(lists, snapshot, me)) lists = listsOfReply()(snapshot);
}

void ClanPage::fetchReinforcements() {
    if (reinforceRequest) return;
    reinforceRequest = getParsedAsync(app->config.api_base + "clan_reinforce.php?action=list");
}

void ClanPage::donateReinforcement(const std::string& key) {
    if (reinforceRequest || key.empty()) return;
    // Looks up with find, so a card without input yields an empty text and adds no entry to the
    // map.
    auto textOf = [&](const std::unordered_map<std::string, std::string>& inputs) {
        auto it = inputs.find(key);
        return it == inputs.end() ? std::string() : it->second;
    };
    const double gold = clan::parseAmount(textOf(goldInputs));
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. An input of 12.9 gives 12, and 3000000000 gives 2147483647.
    const double sp = clan::parseAmount(textOf(spInputs));
    // Truncated toward zero; amounts beyond 32 bits are held at its ends rather than wrapped.
    const int32_t spCount = sp >= 2147483647.0 ? 2147483647 : sp <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(sp);
    reinforceRequest = postJsonParsedAsync(app->config.api_base + "clan_reinforce.php",
                                           clan::donationBody(key, gold, spCount));
}

void ClanPage::pollReinforcements() {
    if (!reinforceRequest || !tasks::ready(*reinforceRequest)) return;
    JsonReply fetched = take(reinforceRequest);
    const HttpResponse& response = fetched.http;
    Json reply = std::move(fetched.json);
    if (!reply.is_object()) {
        logWarn("clan_reinforce.php: keine lesbare Antwort (HTTP " + std::to_string(response.status) + ")");
        reinforceData = Json{{"failed", true}};
        // Also counted for a failure, so that a layout made from the earlier reply is not taken as
        // current.
        ++reinforceReplies;
        message = trText("Verstärken nicht ladbar.");
        messageOk = false;
        return;
    }
    const bool hasList = reply.contains("reinforcements");
    if (!hasList) reply["failed"] = true;
    reinforceData = std::move(reply);
    ++reinforceReplies;
    // The server's text wins. The default appears only when the reply has neither "ok" nor a list;
    // a plain list without a message leaves the earlier message standing.
    const std::string text = stringAt(reinforceData, "message");
    if (!text.empty()) {
        message = text;
        messageOk = boolAt(reinforceData, "ok");
    } else if (!boolAt(reinforceData, "ok") && !hasList) {
        message = trText("Verstärken nicht ladbar.");
        messageOk = false;
    }
}
