#include "pages/bank/bank_page.h"

#include "pages/page_common.h"

BankPage::BankPage(App& a) : app(a) {}
BankPage::~BankPage() = default;
void BankPage::activate() { ++activations; }
float BankPage::draw(ImVec2 origin, float width) { return drawPagePanel(origin, width, "BANK"); }

