#pragma once
// The hub page for everything without a native screen: fetches the server's document for a query
// from client/page.php, draws it with native widgets and carries out links, forms and redirects.
#include "app/http.h"
#include "app/json_read.h"
#include "pages/web/web_document.h"
#include "ui/row_view.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class AppContext;

// A page reply read on the worker that fetched it, so a large document never holds a frame.
struct FetchedPage {
    long status = 0;
    size_t bytes = 0; // the body's size
    webdoc::Reply reply;
};

// What one form element collects while it is drawn in one frame.
struct FormContext {
    struct Text {
        std::string name;
        uint32_t id = 0;
        bool password = false; // a password field: its value never reaches a log line
    };
    struct Check {
        uint32_t id = 0;
        std::string value;
        std::string name;
    };
    struct Select {
        std::string name;
        uint32_t id = 0;
    };

    const Json* element = nullptr;
    std::string key; // the form's UI identifier of "##form" in decimal; prefix of its radio group keys
    std::vector<Text> texts;
    std::vector<Check> checks;
    std::vector<std::string> radios;
    std::vector<Select> selects;
    std::map<uint32_t, std::vector<std::string>> selectValues;
    bool submit = false;
    std::string submitName;
    std::string submitValue;
};

class WebPage {
public:
    using OpenNative = std::function<bool(const std::string&)>;

    WebPage(AppContext& app, OpenNative openNative);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    void navigate(const std::string& query);
    void reload();
    std::string currentPage() const;
    void draw(float width);

    // A form POST has succeeded since the owner last looked; the owner clears it after each draw.
    bool dataChanged = false;

    // Read by the owner and by tests.
    const std::string& currentQuery() const { return query; }
    const std::string& error() const { return errorText; }
    const std::string& status() const { return statusText; }
    bool statusFailed() const { return statusIsError; }
    bool isLoaded() const { return loaded; }
    bool busy() const { return pending.has_value(); }
    const Json& currentDocument() const { return document; }

    // Element drawing: lists, one element and the element kinds.
    void drawChildren(const Json& list, float width);
    void drawElement(const Json& element, float width);
    void drawText(const Json& element, float width);
    void drawImg(const Json& element, float width);
    void drawLink(const Json& element, float width);
    void drawTable(const Json& element, float width);
    void drawForm(const Json& element, float width);
    void drawInput(const Json& element, float width);
    void drawSelect(const Json& element, float width);
    void drawBtn(const Json& element);

private:
    void poll();
    void onResponse(FetchedPage fetched, bool wasFormPost);
    bool mayFollow();
    void followRedirect(const std::string& target);
    // openNative(q) inside a scope that hides names: a native page the query opens makes its
    // requests hiding the fields that carried typed passwords. False when no native page took q.
    bool openNativeHiding(const std::string& q, const std::vector<std::string>& names);
    // Requests q as navigate does, keeping passwordNames: a reload or a redirect repeats the
    // values of the request that led to it.
    void load(const std::string& q);
    // The current query as a log line shows it: secrets and typed passwords as "***".
    std::string loggedQuery() const;
    void submitForm(const FormContext& form);
    // The fields of a form's whole subtree, in document order, as drawing them would register
    // them: a form sends the fields scrolled out of view too.
    void collectFields(const Json& list, FormContext& form);
    void collectField(const Json& element, FormContext& form);
    // The kept values of one field, made from the document the first time it is met.
    bool& keptCheck(uint32_t id, const Json& element);
    std::string& keptText(uint32_t id, const Json& element);
    int32_t& keptSelect(uint32_t id, const Json& options);
    void drawBox(const Json& element, float width);
    void drawHeading(const Json& element, float width);
    void drawRule(float width);
    std::string pageUrl(const std::string& q) const;

    AppContext* app;
    OpenNative openNative;
    std::string query;
    Json document = Json::array();
    bool loaded = false;
    std::string errorText;
    std::string statusText;
    bool statusIsError = false;
    std::optional<std::future<FetchedPage>> pending;
    bool formPost = false;
    // Requests made in a row because a reply asked for them (a redirect or an action result's
    // reload), since the player's last navigation or form.
    int followedReplies = 0;
    int32_t depth = 0;
    std::vector<FormContext*> formStack;
    // Where each element of a list and each row of a table began when last laid out, at the width
    // they were given: what is out of view keeps its place without being laid out again, and only
    // the rows in view are walked. A place is trusted once two layouts in a row agreed on it (a
    // table settles its columns in its second frame). Emptied with the document.
    struct ListLayout {
        bool settled = false;
        float width = 0;
        float extent = 0;        // the widest element, from the list's left edge
        std::vector<float> tops; // element i began tops[i] below the list; tops[n] is its end
        HeldRow held;            // the element holding the field in use
    };
    struct TableLayout {
        bool settled = false;
        std::vector<float> columnWidths; // the widths the rows were laid out in
        std::vector<float> extents;      // per column, the widest cell
        std::vector<float> tops;         // row r began tops[r] below row 0; tops[n] is the end
        HeldRow held;                    // the row holding the field in use
    };
    std::unordered_map<const Json*, ListLayout> listLayouts;
    std::unordered_map<const Json*, TableLayout> tableLayouts;
    void forgetLayout() {
        listLayouts.clear();
        tableLayouts.clear();
    }
    std::optional<std::string> pendingNavigation;
    // Names of the pairs of query (and of pendingNavigation) that password fields gave: their
    // values are hidden in every log line about these requests, whatever the fields are called.
    std::vector<std::string> passwordNames;
    std::vector<std::string> pendingPasswordNames;
    std::map<uint32_t, std::string> textValues;
    std::map<uint32_t, bool> checkValues;
    std::map<std::string, std::string> radioValues;
    std::map<uint32_t, int32_t> selectIndexes;
};

struct deleteWebPage {
    void operator()(WebPage* page) const { delete page; }
};
using WebPagePtr = std::unique_ptr<WebPage, deleteWebPage>;

// The query part of a request URL made safe: control characters are dropped and "#" and spaces
// are escaped, so text from the server can neither end the request line nor add a fragment.
std::string safeQuery(const std::string& query);
// The pairs of a GET form as the new page query: "page=" + the target's page, then every pair not
// named "page", URL-encoded.
std::string getFormQuery(const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& fields);
