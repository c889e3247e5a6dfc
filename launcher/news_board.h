#pragma once
// The news board: news and changelog columns from one JSON document per language.
#include <imgui.h>

#include <string>
#include <vector>

struct NewsItem {
    std::string title;
    std::string date;
    std::string body;
    // Wrapped when the column's width or the font changes, not every frame.
    mutable float wrappedWidth = -1, wrappedTitlePx = 0, wrappedBodyPx = 0;
    mutable std::vector<std::string> titleLines, bodyLines;
};

// Longest title, date and body kept of an item, and most items kept of a list: far beyond any
// news or changelog entry, reached only by a hostile reply. The rest is cut with an ellipsis.
constexpr size_t kNewsTitleBytes = 4096, kNewsDateBytes = 256, kNewsBodyBytes = 256 * 1024;
constexpr size_t kNewsMaxItems = 5000;

struct NewsBoard {
    std::string title = "News & Changelog";
    std::string lead = "Neuigkeiten und Änderungen — eine Tafel.";
    std::string newsHeading = "News";
    std::string changelogHeading = "Changelog";
    std::string banner = "assets/images/lager_bulletin_banner.webp";
    std::string seal = "assets/images/lager_bulletin_seal.webp";
    std::vector<NewsItem> news;
    std::vector<NewsItem> changelog;
    bool loaded = false;
    std::string error;
};

NewsBoard defaultNewsBoard();
std::string newsUrl(const std::string& apiBase, const std::string& language);
// Reads the news document (on the worker that fetched it); lists past their cap are cut with one
// log line each.
NewsBoard parseNews(const std::string& body);

// One scrolling column of items between a and b inside the current window.
void drawNewsBoard(const char* id, const std::string& title, const std::vector<NewsItem>& items, ImVec2 a, ImVec2 b,
                   const std::string& emptyText);
