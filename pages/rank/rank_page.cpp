#include "pages/rank/rank_page.h"

#include "pages/page_common.h"

RankPage::RankPage(App& a) : app(a) {}
RankPage::~RankPage() = default;
void RankPage::activate() { ++activations; }
float RankPage::draw(ImVec2 origin, float width) { return drawPagePanel(origin, width, "RANGLISTE"); }

