#include "pages/market/market_page.h"

#include "pages/page_common.h"

#include <utility>

MarketPage::MarketPage(App& a) : app(a) {}
MarketPage::~MarketPage() = default;
void MarketPage::activate(const std::string& query) { lastQuery = query; }
float MarketPage::draw(ImVec2 origin, float width) { return drawPagePanel(origin, width, "MARKT"); }
bool MarketPage::takeCampRefresh() { return std::exchange(campRefreshWanted, false); }
