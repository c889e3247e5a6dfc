#include "pages/league/league_page.h"

#include "pages/page_common.h"

LeaguePage::LeaguePage(App& a) : app(a) {}
LeaguePage::~LeaguePage() = default;
void LeaguePage::activate(const std::string& query) { lastQuery = query; }
float LeaguePage::draw(ImVec2 origin, float width) { return drawPagePanel(origin, width, "KAMPFPLÄTZE"); }

