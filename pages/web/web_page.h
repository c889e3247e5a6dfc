#pragma once
#include <functional>
#include <string>

class App;

// Renderer of the pages the server describes as documents. Until it is built it shows the name of
// the page asked for.
class WebPage {
public:
    WebPage(App& app, std::function<bool(const std::string&)> openNative);
    ~WebPage();
    void navigate(const std::string& query);
    void draw(float width);
    // The "page" parameter of the current query.
    std::string currentPage() const;

    App& app;
    std::function<bool(const std::string&)> openNative;
    std::string query;
    // Set when an accepted form changed server data; the hub clears it and refreshes the camp.
    bool dataChanged = false;
};
