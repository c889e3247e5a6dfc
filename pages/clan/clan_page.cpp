#include "pages/clan/clan_page.h"

#include "pages/page_common.h"

ClanPage::ClanPage(App& a) : app(a) {}
ClanPage::~ClanPage() = default;
void ClanPage::activate() { ++activations; }
float ClanPage::draw(ImVec2 origin, float width) { return drawPagePanel(origin, width, "KATAKOMBEN"); }

