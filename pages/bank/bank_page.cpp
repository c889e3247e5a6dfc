// The bank page's requests and replies: the bank fetch and its actions, the pack checkout, and the
// hand-off of an accepted checkout address to the browser.
#include "pages/bank/bank_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "platform/process.h"
#include "ui/translate.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>

using bank_json::intAt;
using bank_json::stringAt;

namespace {

// Every checkout page the bank opens lies under this address (the development server's checkout).
constexpr std::string_view kCheckoutPrefix = "https://localhost/vrl-kasse/";
static_assert(kCheckoutPrefix.size() == 28 && kCheckoutPrefix.back() == '/');

// A failed fetch waits this long before the next one, doubling up to the limit.
constexpr double kFirstRetrySec = 5.0;
constexpr double kLongestRetrySec = 60.0;

double uiClock() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// How long xdg-open may take to say whether it opened the page: on a busy machine one that finds no
// browser takes several seconds to give up. One still running then has started a browser in the
// foreground, which holds it until the browser is closed.
constexpr std::chrono::seconds kBrowserStartWait{30};

platform::UrlOpening openInBrowser(const std::string& url) { return platform::startOpeningUrl(url, kBrowserStartWait); }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool printableUrlByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 33 && b <= 126 && c != '\\' && c != '@';
}

} // namespace

std::string siteRoot(const std::string& apiBase) {
    const std::string marker = "/public/api/";
    if (apiBase.size() < marker.size()) return apiBase;
    const size_t at = apiBase.find(marker);
    return at == std::string::npos ? apiBase : apiBase.substr(0, at + 1);
}

bool isHexColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool checkoutUrlAccepted(bool success, const std::string& url) {
    if (!success) return false;
    if (!std::all_of(url.begin(), url.end(), printableUrlByte)) return false;
    if (url.size() <= kCheckoutPrefix.size()) return false;
    for (size_t i = 0; i < kCheckoutPrefix.size(); ++i)
        if (foldAscii(url[i]) != kCheckoutPrefix[i]) return false;
    return true;
}

BankPage::BankPage(AppContext& a) : app(&a), openCheckout(openInBrowser), clock(uiClock) {}

BankPage::~BankPage() = default;

void BankPage::activate() {
    if (loaded || busy()) return;
    // A failed fetch is not repeated every frame.
    if (retryAt > 0 && clock() < retryAt) return;
    request({});
}

void BankPage::request(const FormFields& fields) {
    if (busy()) return;
    replyIsCheckout = false;
    FormFields sent = fields;
    sent.emplace_back("client_snapshot", "1");
    const std::string lang = app->config.language.empty() ? std::string("de") : app->config.language;
    const std::string url =
        app->config.api_base + "client/page.php?page=bank&client_snapshot=1&lang=" + Http::urlEncode(lang);
    reply = sent.size() == 1 ? getParsedAsync(url) : postFormParsedAsync(url, sent);
}

void BankPage::buyPack(const std::string& endpoint, int packId) {
    if (busy() || packId <= 0) return;
    replyIsCheckout = true;
    reply = postFormParsedAsync(siteRoot(app->config.api_base) + endpoint,
                                {{"ajax", "1"}, {"pack_id", std::to_string(packId)}, {"widerruf_verzicht", "1"}});
}

void BankPage::pollReplies() {
    if (!reply || !tasks::ready(*reply)) {
        finishOpening();
        return;
    }
    JsonReply fetched;
    try {
        fetched = reply->get();
    } catch (const std::exception& e) {
        fetched.http.error = e.what();
    }
    reply.reset();
    const bool checkout = replyIsCheckout;
    replyIsCheckout = false;
    const HttpResponse& response = fetched.http;
    const Json& parsed = fetched.json;
    if (parsed.is_discarded()) {
        logWarn("Bank: keine JSON-Antwort (HTTP " + std::to_string(response.status) + ")");
        error = trTextString("Bank nicht ladbar (HTTP ") + std::to_string(response.status) + ")";
    } else if (checkout) {
        handOffCheckout(parsed);
    } else {
        applyBankReply(parsed);
    }
    // Until a snapshot is in, a failed fetch is tried again later, each time waiting longer.
    if (!loaded && !checkout) {
        retryDelay = retryDelay <= 0 ? kFirstRetrySec : std::min(retryDelay * 2, kLongestRetrySec);
        retryAt = clock() + retryDelay;
    } else if (loaded) {
        retryDelay = 0;
        retryAt = 0;
    }
    finishOpening(); // an opener that answers at once settles in the same frame
}

void BankPage::applyBankReply(const Json& parsed) {
    const Json r = unwrapReply(parsed);
    const auto fail = [&] {
        error = stringAt(r, "message");
        if (error.empty()) error = trTextString("Bank nicht ladbar.");
    };
    if (!r.is_object()) return fail();
    if (r.contains("redirect")) {
        error = trTextString("Anmeldung nötig.");
        return;
    }
    if (!boolAt(r, "ok")) return fail();

    error.clear();
    snapshot = r;
    ++replyCount;
    loaded = true;
    happyRemaining = 0;
    happyReceivedAt = 0;
    const auto happy = r.find("happy");
    if (happy != r.end() && happy->is_object() && boolAt(*happy, "active")) {
        happyRemaining = std::max(intAt(*happy, "remaining_seconds"), 0);
        happyReceivedAt = clock();
    }
    const std::string message = stringAt(r, "message");
    if (!message.empty()) {
        notice = message;
        noticeIsSuccess = boolAt(r, "success");
    }
    const auto balance = r.find("balance");
    if (balance != r.end() && balance->is_object() && balance->contains("name_color")) {
        const std::string colour = stringAt(*balance, "name_color");
        if (isHexColor(colour)) {
            app->session.nameColor = colour;
            if (nameColorText == "#ffffff" || nameColorPending) nameColorText = colour;
        } else if (nameColorPending) {
            app->session.nameColor.clear();
            nameColorText = "#ffffff";
        }
        app->session.nameColorSet = true;
        nameColorPending = false;
    }
}

void BankPage::handOffCheckout(const Json& parsed) {
    // Opened as it came: a cut address would lead to another page or none.
    const std::string url = wholeStringAt(parsed, "checkout_url", stringAt);
    const bool success = boolAt(parsed, "success");
    if (checkoutUrlAccepted(success, url)) {
        opening = openCheckout ? openCheckout(url) : platform::UrlOpening(platform::UrlOpening::State::Failed);
        return;
    }
    if (success) logWarn("Bank: Adresse der Zahlungsseite abgelehnt");
    const std::string message = success ? std::string() : stringAt(parsed, "message");
    notice = message.empty() ? trTextString("Zahlung konnte nicht gestartet werden.") : message;
    noticeIsSuccess = false;
}

void BankPage::finishOpening() {
    if (!opening) return;
    const platform::UrlOpening::State state = opening->poll();
    if (state == platform::UrlOpening::State::Running) return;
    const bool started = state == platform::UrlOpening::State::Started;
    if (!started) logWarn("Bank: Zahlungsseite nicht geöffnet (" + opening->reason() + ")");
    opening.reset();
    // Success only when a browser was started; otherwise the checkout did not start, and the
    // waiver box keeps its tick for another try.
    noticeIsSuccess = started;
    if (!started) {
        notice = trTextString("Zahlung konnte nicht gestartet werden.");
        return;
    }
    notice = trTextString("Zahlungsseite wurde geöffnet.");
    consent = false;
}
