/*
 * Takes one server page from request to reply to drawn document. draw first polls the running
 * request; a finished reply becomes an error text, a document, or the next step of a redirect or
 * action result. Loads and form posts share the one future in pending, so starting a request
 * replaces the one before. A GET form only leaves its query in pendingNavigation, which draw takes
 * up after walking the document. passwordNames goes along with the query so that log lines can
 * hide typed passwords.
 */
#include "pages/web/web_page.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_json.h"
#include "pages/web/web_document.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr ImU32 kErrorColour = 0xffb8b8ff;
constexpr ImU32 kDoneColour = 0xff7ad09a;
constexpr ImU32 kWaitColour = 0xff6080a0;
// Replies that ask for another request are followed this often in a row: enough for a form that
// redirects to a page that redirects once more, and a page that answers every visit with a
// redirect or an action result stops after a few requests instead of asking for ever.
constexpr int kMaxFollowedReplies = 5;

FetchedPage readFetched(const HttpResponse& response) { return {response.status, response.body.size(), webdoc::readReply(response)}; }

} // namespace

std::string safeQuery(const std::string& query) {
    // Blanks and control bytes would break the request line: they go percent-encoded. Everything
    // else, "#" too, goes as the page's query has it.
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(query.size());
    for (char c : query) {
        // As a signed char, a byte from 0x80 up would be negative, pass the test below and index
        // outside kHex. As unsigned, UTF-8 text goes through unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) {
            out += '%';
            // The high half comes first: a tab, 0x09, becomes "%09" and a blank "%20".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string getFormQuery(const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
    // Only the page is taken from the target: "page=market&tab=2" with a field sort=asc gives
    // "page=market&sort=asc". A field named page is skipped, so it cannot add a second one.
    std::string q = "page=" + queryParam(target, "page");
    for (const auto& [name, value] : fields) {
        if (name == "page") continue;
        q += "&" + Http::urlEncode(name) + "=" + Http::urlEncode(value);
    }
    return q;
}

WebPage::WebPage(AppContext& app, OpenNative openNative) : app(&app), openNative(std::move(openNative)) {}

WebPage::~WebPage() = default;

std::string WebPage::pageUrl(const std::string& q) const {
    return app->config.api_base + "client/page.php?" + safeQuery(q);
}

void WebPage::navigate(const std::string& q) {
    passwordNames.clear();
    load(q);
}

void WebPage::load(const std::string& q) {
    if (&q != &query) query = q;
    loaded = false;
    errorText.clear();
    document = Json::array();
    // The layouts are keyed by the addresses of elements in the document just replaced; a new
    // element could land on an old address and inherit its places.
    forgetLayout();
    textValues.clear();
    checkValues.clear();
    radioValues.clear();
    selectIndexes.clear();
    formPost = false;
    followedReplies = 0;
    // Replacing the future abandons the earlier request: its reply is never applied, and the
    // dropped future does not wait for it.
    pending = tasks::run([url = pageUrl(query), names = passwordNames] {
        SecretNamesScope hide(names);
        return readFetched(Http::get(url));
    });
}

void WebPage::reload() {
    if (query.empty()) return;
    load(query);
}

std::string WebPage::loggedQuery() const { return printableForLog(redactSecrets(query, passwordNames)); }

std::string WebPage::currentPage() const { return queryParam(query, "page"); }

void WebPage::poll() {
    if (!pending || !tasks::ready(*pending)) return;
    FetchedPage fetched;
    try {
        fetched = pending->get();
    } catch (...) {
        HttpResponse aborted;
        aborted.error = "Anfrage abgebrochen";
        fetched = readFetched(aborted);
    }
    // Emptied before onResponse, which may put a new request into pending; a reset afterwards
    // would throw that one away.
    pending.reset();
    onResponse(std::move(fetched), formPost);
}

void WebPage::onResponse(FetchedPage fetched, bool wasFormPost) {
    webdoc::Reply& reply = fetched.reply;
    switch (reply.kind) {
    case webdoc::Reply::TransportError:
        errorText = "Verbindung fehlgeschlagen: " + reply.error;
        return;
    case webdoc::Reply::TooLarge:
        errorText = "Seite zu groß (HTTP " + std::to_string(fetched.status) + ")";
        logWarn("client/page.php: Antwort zu groß (" + std::to_string(fetched.bytes) + " Bytes) für " + loggedQuery());
        return;
    case webdoc::Reply::NotJson:
        errorText = "Seite nicht ladbar (HTTP " + std::to_string(fetched.status) + ")";
        logWarn("client/page.php: keine JSON-Antwort für " + loggedQuery());
        return;
    case webdoc::Reply::Refused:
        errorText = reply.error;
        return;
    default:
        break;
    }
    // The error kinds have returned by now: a redirect, an action result or a document after a
    // POST counts as changed data.
    if (wasFormPost) dataChanged = true;
    switch (reply.kind) {
    case webdoc::Reply::Redirect: {
        if (!mayFollow()) return;
        // load sets the counter to 0, as for a step by the player, so it is saved here and put
        // back to keep the chain counted. It runs from 1 to 5, and the sixth such reply in a row
        // stops.
        const int followed = followedReplies;
        followRedirect(reply.target);
        followedReplies = followed;
        return;
    }
    case webdoc::Reply::ActionResult: {
        statusIsError = reply.failed;
        // Outlasts the reload below, because load leaves statusText alone: the message stands
        // above the reloaded page.
        statusText = reply.message;
        if (!mayFollow()) return;
        const int followed = followedReplies;
        reload();
        followedReplies = followed;
        return;
    }
    default:
        document = std::move(reply.doc);
        forgetLayout();
        loaded = true;
        return;
    }
}

bool WebPage::mayFollow() {
    if (followedReplies < kMaxFollowedReplies) {
        ++followedReplies;
        return true;
    }
    // Only the player's next step asks again.
    errorText = "Seite lädt sich endlos neu.";
    logWarn("client/page.php: nach " + std::to_string(kMaxFollowedReplies) + " Folgeanfragen ohne Seite angehalten für " +
            loggedQuery());
    return false;
}

void WebPage::followRedirect(const std::string& target) {
    // "page.php?page=x&id=3#top" is cut down to "page=x&id=3". A target without "?" or without a
    // page reloads the current query.
    std::string t = target.substr(0, target.find('#'));
    const size_t mark = t.find('?');
    const std::string q = mark == std::string::npos ? std::string() : t.substr(mark + 1);
    const std::string page = queryParam(q, "page");
    if (page.empty()) {
        reload();
        return;
    }
    if (page == "login") {
        errorText = "Sitzung abgelaufen — bitte neu einloggen.";
        loaded = false;
        return;
    }
    if (!openNativeHiding(q, passwordNames)) load(q);
}

bool WebPage::openNativeHiding(const std::string& q, const std::vector<std::string>& names) {
    if (!openNative) return false;
    SecretNamesScope hide(names);
    return openNative(q);
}

// Pairs go out by kind, not by place in the document: hidden values, texts, checkboxes, radio
// groups, selects, then the clicked button. The values come from the kept maps; form tells which
// entries to read.
void WebPage::submitForm(const FormContext& form) {
    std::vector<std::pair<std::string, std::string>> fields;
    auto add = [&](const std::string& name, const std::string& value) { fields.emplace_back(name, value); };
    static const Json kNoElement = Json::object();
    const Json& el = form.element ? *form.element : kNoElement;
    if (auto it = el.find("hid"); el.is_object() && it != el.end() && it->is_object())
        for (const auto& [name, value] : it->items()) add(name, webdoc::hiddenValue(value));
    for (const FormContext::Text& t : form.texts) {
        auto it = textValues.find(t.id);
        add(t.name, it == textValues.end() ? std::string() : it->second);
    }
    for (const FormContext::Check& c : form.checks) {
        auto it = checkValues.find(c.id);
        // An unticked box adds no pair, and a ticked one without a value sends "on", as browsers
        // do.
        if (it != checkValues.end() && it->second) add(c.name, c.value.empty() ? "on" : c.value);
    }
    for (const std::string& name : form.radios) {
        auto it = radioValues.find(form.key + "|" + name);
        if (it != radioValues.end()) add(name, it->second);
    }
    for (const FormContext::Select& s : form.selects) {
        auto values = form.selectValues.find(s.id);
        if (values == form.selectValues.end() || values->second.empty()) continue;
        auto it = selectIndexes.find(s.id);
        // A missing index counts as 0. The list is known to be non-empty here, so the upper bound
        // is at least 0.
        const int index = std::clamp(it == selectIndexes.end() ? 0 : it->second, 0, int(values->second.size()) - 1);
        add(s.name, values->second[size_t(index)]);
    }
    if (!form.submitName.empty()) add(form.submitName, form.submitValue);

    std::vector<std::string> secretNames;
    for (const FormContext::Text& t : form.texts)
        if (t.password) secretNames.push_back(t.name);

    const std::string target = webdoc::has(el, "q") ? webdoc::text(el, "q") : query;
    if (webdoc::text(el, "m") == "post") {
        statusText.clear();
        // Makes a successful reply set dataChanged. Unlike load, this branch leaves the document
        // in place, so the page stays on screen with the waiting line above it.
        formPost = true;
        followedReplies = 0;
        pending = Http::runWrite([url = pageUrl(target), fields, names = std::move(secretNames)] {
            SecretNamesScope hide(names);
            return readFetched(Http::postForm(url, fields));
        });
        return;
    }
    // Only noted here: the walk over document is still running and form.element points into it,
    // while load would replace it.
    pendingNavigation = getFormQuery(target, fields);
    pendingPasswordNames = std::move(secretNames);
}

void WebPage::draw(float width) {
    poll();
    const float s = uiScale();
    if (!errorText.empty()) {
        ImGui::Dummy(ImVec2(0, 14.0f * s));
        centeredText(errorText.c_str(), kErrorColour);
        ImGui::Dummy(ImVec2(0, 8.0f * s));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - 140.0f * s) / 2.0f, 0.0f));
        if (goldButton("ERNEUT LADEN", ImVec2(140.0f * s, 28.0f * s))) {
            errorText.clear();
            reload();
        }
        return;
    }
    if (loaded) {
        if (!statusText.empty()) {
            centeredText(statusText.c_str(), statusIsError ? kErrorColour : kDoneColour);
            ImGui::Dummy(ImVec2(0, 4.0f * s));
        }
        if (pending) centeredText("Bitte warten ...", kWaitColour, uiFonts().small);
        depth = 0;
        drawChildren(document, width);
        if (pendingNavigation) {
            std::string next = std::move(*pendingNavigation);
            pendingNavigation.reset();
            statusText.clear();
            if (!openNativeHiding(next, pendingPasswordNames)) {
                // Must be set before load, which copies passwordNames into its task. When a native
                // page took the query, this page keeps its own query and names.
                passwordNames = std::move(pendingPasswordNames);
                load(next);
            }
            pendingPasswordNames.clear();
        }
        return;
    }
    ImGui::Dummy(ImVec2(0, 14.0f * s));
    centeredText("Lade Seite ...", kWaitColour);
}
