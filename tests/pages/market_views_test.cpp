// The market's views in the headless UI at zoom 1, page origin (10, 10), width 760: merchant
// buttons and the confirmation kinds, the auction cards' bids and the own-auction dialog, drag and
// drop between depot and belt, and the gladiator market's purchase gate. What a click sends is
// read back from the fake web back end.
#include "pages/long_lists.h"
#include "tests/pages/market_fixture.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>

namespace {

// Merchant row 0 (no message bar): the buy button ends 8 px left of the row's right edge (756).
const ImVec2 kBuyNew(630 + 59, 209);   // "JETZT ERWERBEN", 118 wide
// Both buy buttons end at x = 748: 638 + 110 here and 630 + 118 above. The second number in each
// sum moves the click to the button's middle.
const ImVec2 kBuyAgain(638 + 55, 209); // "ERNEUT KAUFEN", 110 wide
// Lies left of the buy button, which starts at x = 630, so a click here cannot land on a purchase.
const ImVec2 kHaggle(458 + 84, 209);

// Depot (category "items"): slot k of the grid, the info panel's buttons, belt slot k (0-based).
ImVec2 depotSlot(int k) { return ImVec2(18 + float(k % 7) * 52 + 24, 212 + float(k / 7) * 54 + 24); }
// k counts from 0, but the form the page sends counts from 1: a drop on beltSlot(1), at (210,
// 470), is sent as slot 2.
ImVec2 beltSlot(int k) { return ImVec2(124 + float(k) * 60 + 26, 444 + 26); }
// Both points lie right of the grid, whose seventh column ends at x = 18 + 6 * 52 + 48 = 378. What
// they hit depends on the selected slot.
const ImVec2 kDepotBuy(575 + 50, 248 + 12);
const ImVec2 kTrash(497 + 60, 348 + 11);

// A single offer is always row 0, and without a message text nothing pushes the row down, so the
// button positions above hold.
std::string offerSnapshot(const std::string& offer) {
    return R"({"ok":true,"items":[)" + offer + "]}";
}

// Adds mouse gestures to the market fixture. The io fields are written directly and a frame is
// drawn after each change, because ImGui notices presses, moves and releases only from one frame
// to the next.
class MarketViews : public MarketTest {
protected:
    void SetUp() override {
        MarketTest::SetUp();
        servePost(R"({"ok":true})");
    }

    // Presses at a and releases at b, moving in steps while the button is held.
    void drag(ImVec2 a, ImVec2 b) {
        ImGuiIO& io = ImGui::GetIO();
        // One frame with the button up makes the source hovered before the press. From
        // depotSlot(0) at (42, 236) to beltSlot(1) at (210, 470), each of the eight steps moves 21
        // by 29.25 px, enough for ImGui to start a drag.
        io.MousePos = a;
        drawPage();
        io.MouseDown[0] = true;
        drawPage();
        for (int i = 1; i <= 8; ++i) {
            io.MousePos = ImVec2(a.x + (b.x - a.x) * float(i) / 8, a.y + (b.y - a.y) * float(i) / 8);
            drawPage();
        }
        // ImGui delivers a payload only to a target that already accepted it in the frame before
        // the release, so the pointer rests on b for one more frame.
        drawPage();
        io.MouseDown[0] = false;
        drawPage();
        drawPage();
        // ImGui takes this position as no mouse, so later frames hover nothing.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    void doubleClick(ImVec2 pos) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        // The leading frame with the button up sets the hover, then two presses follow at the same
        // spot. ImGui counts them as a double click if they fall within its double-click time.
        for (bool down : {false, true, false, true, false}) {
            io.MouseDown[0] = down;
            drawPage();
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    // Clicks and, when something was sent, waits for its reply and the reload.
    void clickAndSettle(ImVec2 pos) {
        clickAt(pos);
        // A failing ASSERT leaves only this helper. The calling test goes on, so its own checks
        // must still make sense.
        ASSERT_TRUE(settleDrawn());
    }
};

TEST_F(MarketViews, MerchantButtonsByOfferState) {
    page->category = "silber_waffen";
    // The owned offer has can_buy set and still must send nothing, so ownership outweighs it
    // unless buy_again is set as well. Beside "buy again" the haggle position must be dead too.
    struct Case {
        const char* name;
        const char* offer;
        ImVec2 where;
        Form sent;           // empty: nothing is sent
        bool auctionOpened;  // the haggle button switches to the auction house
    } cases[] = {
        {"buy", R"({"id":151,"can_buy":true})", kBuyNew, {{"action", "buy"}, {"item_id", "151"}, {"amount", "1"}}, false},
        {"buy again", R"({"id":105,"owned":true,"buy_again":true,"can_buy":true})", kBuyAgain,
         {{"action", "buy"}, {"item_id", "105"}, {"amount", "1"}}, false},
        {"no haggle beside buy again", R"({"id":105,"owned":true,"buy_again":true,"can_buy":true})", kHaggle, {}, false},
        {"owned", R"({"id":153,"owned":true,"can_buy":true})", kBuyNew, {}, false},
        {"not for sale", R"({"id":9,"can_buy":false})", kBuyNew, {}, false},
        {"haggle", R"({"id":151,"can_buy":true})", kHaggle, {}, true},
    };
    for (const Case& c : cases) {
        // The haggle case switches the page to the auction house, so the merchant view is restored
        // before each case.
        page->showAuction = false;
        show(offerSnapshot(c.offer));
        // Posts add up over the whole test, so each case compares with the count taken just before
        // its click.
        const size_t before = posts();
        clickAndSettle(c.where);
        if (c.sent.empty()) {
            EXPECT_EQ(posts(), before) << c.name;
        } else {
            ASSERT_EQ(posts(), before + 1) << c.name;
            EXPECT_EQ(lastForm(), c.sent) << c.name;
        }
        EXPECT_EQ(page->showAuction, c.auctionOpened) << c.name;
        EXPECT_FALSE(page->confirmOpen) << c.name;
    }
}

TEST_F(MarketViews, ConfirmationKinds) {
    page->category = "gold_waffen";
    // A confirmed purchase carries one field more than a plain one, named after the kind:
    // confirm_repurchase or confirm_gold_drop. The gate only informs, so it opens although can_buy
    // is false.
    struct Case {
        const char* name;
        const char* offer;
        const char* button;  // pressed in the dialog
        Form sent;           // empty: nothing is sent
    } cases[] = {
        {"repurchase", R"({"id":113,"can_buy":true,"confirm":"repurchase","confirm_title":"Rückkauf","confirm_text":"Sicher?"})",
         "Bestätigen", {{"action", "buy"}, {"item_id", "113"}, {"amount", "1"}, {"confirm_repurchase", "1"}}},
        {"gold drop", R"({"id":102,"can_buy":true,"confirm":"gold_drop","confirm_text":"Ablegen?"})", "Bestätigen",
         {{"action", "buy"}, {"item_id", "102"}, {"amount", "1"}, {"confirm_gold_drop", "1"}}},
        {"cancelled", R"({"id":102,"can_buy":true,"confirm":"gold_drop"})", "Abbrechen", {}},
        {"gate opens even when not for sale", R"({"id":104,"can_buy":false,"confirm":"gate","confirm_text":"Ab Stufe 20."})",
         "Schließen", {}},
    };
    for (const Case& c : cases) {
        show(offerSnapshot(c.offer));
        const size_t before = posts();
        // The first click may only open the dialog. The count is checked before the dialog's
        // button is pressed, so a purchase sent too early shows up here.
        clickAt(kBuyNew);
        ASSERT_TRUE(page->confirmOpen) << c.name;
        EXPECT_EQ(posts(), before) << c.name;
        ImVec2 confirm;
        // The notice-only dialog has no way to confirm.
        EXPECT_EQ(findInPopup("##markt-confirm", "Bestätigen", confirm), std::string(c.button) != "Schließen") << c.name;
        ImVec2 button;
        ASSERT_TRUE(findInPopup("##markt-confirm", c.button, button)) << c.name;
        clickAndSettle(button);
        EXPECT_FALSE(page->confirmOpen) << c.name;
        if (c.sent.empty()) {
            EXPECT_EQ(posts(), before) << c.name;
        } else {
            ASSERT_EQ(posts(), before + 1) << c.name;
            EXPECT_EQ(lastForm(), c.sent) << c.name;
        }
    }
}

// The confirmation's text wraps to the dialog, which its title and buttons size: a long text makes
// it no wider than they need.
TEST_F(MarketViews, ConfirmationTextWrapsToTheDialog) {
    page->category = "gold_waffen";
    std::string text;
    // 40 times 23 characters makes 920, far more than one line of the dialog can hold.
    for (int i = 0; i < 40; ++i) text += "Wirklich zurückkaufen? ";
    show(offerSnapshot(R"({"id":113,"can_buy":true,"confirm":"repurchase","confirm_title":"Rückkauf","confirm_text":")" +
                       text + R"("})"));
    clickAt(kBuyNew);
    ASSERT_TRUE(page->confirmOpen);
    ImVec2 cancel;
    ASSERT_TRUE(findInPopup("##markt-confirm", "Abbrechen", cancel));
    float fontSize = 0, oneLine = 0;
    // Font size and text width can be asked only inside a frame, so both are taken while the page
    // is drawn once more.
    frame([&] {
        page->draw(ImVec2(kX, kY), kWidth);
        fontSize = ImGui::GetFontSize();
        oneLine = ImGui::CalcTextSize(text.c_str()).x;
    });
    ImGuiWindow* w = ImGui::FindWindowByName("##markt-confirm");
    ASSERT_TRUE(w);
    // The three checks belong together: a narrow window alone could also come from missing text,
    // so the content must be tall and the unwrapped text must be wider than the window.
    EXPECT_LT(w->Size.x, 20 * fontSize) << "title and buttons set the width, not the text";
    EXPECT_GT(w->ContentSize.y, 10 * fontSize) << "the text runs over many lines";
    EXPECT_GT(oneLine, w->Size.x);
}

TEST_F(MarketViews, ConfirmIgnoredWhileBusy) {
    page->category = "gold_waffen";
    show(offerSnapshot(R"({"id":113,"can_buy":true,"confirm":"repurchase"})"));
    clickAt(kBuyNew);
    ImVec2 button;
    ASSERT_TRUE(findInPopup("##markt-confirm", "Bestätigen", button));
    // The dialog is open before the fetch starts, so the click on its button meets a page that is
    // waiting for this reply.
    web.on("GET", kGetPath, fakes::Reply{200, R"({"ok":true})", "application/json", 300});
    page->fetch();
    const size_t before = posts();
    clickAt(button);
    // The click is dropped rather than kept for later: the dialog stays open, and the player can
    // confirm again once the page is idle.
    EXPECT_TRUE(page->confirmOpen);
    EXPECT_EQ(posts(), before);
    ASSERT_TRUE(settleDrawn());
}

// Slot 0 can be dragged, slot 1 has nothing left in the depot, slot 2 is disabled and slot 3 has
// no inventory id. On the belt, places 1 and 3 are filled and place 2 is empty, marked by inv_id
// 0.
const char* const kDepot = R"({"ok":true,
  "depot":[{"id":201,"inv_id":2001,"name":"Heiltrank","desc":"d","depot":3,"belt":1,"price":150},
           {"id":202,"inv_id":2002,"name":"Nur Leiste","desc":"d","depot":0,"belt":2,"price":10},
           {"id":203,"inv_id":2003,"name":"Gesperrt","desc":"d","depot":4,"disabled":true,"price":10},
           {"id":204,"inv_id":0,"name":"Neu","desc":"d","depot":0,"price":35,"gold":true}],
  "belt":[{"inv_id":2001,"qty":1,"name":"Heiltrank"},{"inv_id":0},{"inv_id":2002,"qty":2,"name":"Nur Leiste"}]})";

TEST_F(MarketViews, DepotAndBeltDragAndDrop) {
    page->category = "items";
    show(kDepot);
    // Slot 0 in the form means back to the depot, whichever depot slot the drop lands on, filled
    // or empty. Belt places are sent as 1 and up, so beltSlot(8) becomes 9 although the reply
    // lists only three places. Dropping on the starting point sends nothing.
    struct Case {
        const char* name;
        ImVec2 from, to;
        Form sent; // empty: nothing is sent
    } cases[] = {
        {"depot to belt slot 2", depotSlot(0), beltSlot(1),
         {{"ajax_action", "update_slot"}, {"inventory_id", "2001"}, {"slot", "2"}}},
        {"belt to another belt slot", beltSlot(2), beltSlot(8),
         {{"ajax_action", "update_slot"}, {"inventory_id", "2002"}, {"slot", "9"}}},
        {"belt onto its own slot", beltSlot(0), beltSlot(0), {}},
        {"belt to an empty depot slot", beltSlot(0), depotSlot(20),
         {{"ajax_action", "update_slot"}, {"inventory_id", "2001"}, {"slot", "0"}}},
        {"belt to a filled depot slot", beltSlot(2), depotSlot(1),
         {{"ajax_action", "update_slot"}, {"inventory_id", "2002"}, {"slot", "0"}}},
        {"depot to depot", depotSlot(0), depotSlot(9),
         {{"ajax_action", "update_slot"}, {"inventory_id", "2001"}, {"slot", "0"}}},
        {"nothing left in the depot", depotSlot(1), beltSlot(4), {}},
        {"disabled", depotSlot(2), beltSlot(4), {}},
        {"not in the inventory", depotSlot(3), beltSlot(4), {}},
        {"empty belt slot", beltSlot(1), depotSlot(5), {}},
    };
    for (const Case& c : cases) {
        const size_t before = posts();
        drag(c.from, c.to);
        // The post and the reload after it must finish before the next gesture, or the next case
        // would start on a busy page.
        ASSERT_TRUE(settleDrawn()) << c.name;
        if (c.sent.empty()) {
            EXPECT_EQ(posts(), before) << c.name;
        } else {
            ASSERT_EQ(posts(), before + 1) << c.name;
            EXPECT_EQ(lastForm(), c.sent) << c.name;
        }
        // The reload brought back the same depot and belt.
        show(kDepot);
    }
}

TEST_F(MarketViews, PayloadOfAnotherSizeIsIgnored) {
    page->category = "items";
    show(kDepot);
    // A foreign drag source with a payload of the same type but 8 bytes.
    ImGuiIO& io = ImGui::GetIO();
    // The drag starts at a free spot on the page and ends on an empty belt place.
    const ImVec2 a(700, 560), b = beltSlot(4);
    // The page and the foreign button are drawn in the same frame, so the belt can see the drag.
    // ImGui copies the payload, so the local id may go out of scope. 2001 is a real inventory id,
    // which leaves the size as the reason for refusal.
    auto body = [&] {
        page->draw(ImVec2(kX, kY), kWidth);
        ImGui::SetCursorScreenPos(ImVec2(a.x - 10, a.y - 10));
        ImGui::InvisibleButton("foreign", ImVec2(20, 20));
        if (ImGui::BeginDragDropSource()) {
            const int64_t id = 2001;
            ImGui::SetDragDropPayload("VRL_INV", &id, sizeof id);
            ImGui::EndDragDropSource();
        }
    };
    io.MousePos = a;
    frame(body);
    io.MouseDown[0] = true;
    frame(body);
    for (int i = 1; i <= 8; ++i) {
        io.MousePos = ImVec2(a.x + (b.x - a.x) * float(i) / 8, a.y + (b.y - a.y) * float(i) / 8);
        frame(body);
    }
    io.MouseDown[0] = false;
    frame(body);
    frame(body);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // Both are checked because a request still on its way might not have been counted as a post
    // yet.
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(posts(), 0u);
}

TEST_F(MarketViews, DoubleClickEmptiesABeltSlot) {
    page->category = "items";
    show(kDepot);
    // The absolute counts below work because this test has sent nothing before.
    doubleClick(beltSlot(1)); // empty: nothing
    ASSERT_TRUE(settleDrawn());
    EXPECT_EQ(posts(), 0u);
    doubleClick(beltSlot(2));
    ASSERT_TRUE(settleDrawn());
    ASSERT_EQ(posts(), 1u);
    EXPECT_EQ(lastForm(), (Form{{"ajax_action", "update_slot"}, {"inventory_id", "2002"}, {"slot", "0"}}));
}

TEST_F(MarketViews, DepotInfoPanelBuysAndDisposes) {
    page->category = "items";
    show(kDepot);
    // The typed amount is read as a 32-bit number and then held between 1 and 10000. Text that
    // does not parse counts as 1, so "3000000000" buys one while "99999" buys 10000. The dispose
    // case has to stay last, because the checks after the loop use the dialog it leaves open.
    struct Case {
        const char* name;
        int slot;
        const char* amount;
        ImVec2 where;
        Form sent;
        bool confirm;
    } cases[] = {
        {"buy the typed amount", 0, "7", kDepotBuy, {{"action", "buy"}, {"item_id", "201"}, {"amount", "7"}}, false},
        {"letters buy one", 0, "abc", kDepotBuy, {{"action", "buy"}, {"item_id", "201"}, {"amount", "1"}}, false},
        {"capped at 10000", 0, "99999", kDepotBuy, {{"action", "buy"}, {"item_id", "201"}, {"amount", "10000"}}, false},
        {"zero buys one", 0, "0", kDepotBuy, {{"action", "buy"}, {"item_id", "201"}, {"amount", "1"}}, false},
        {"beyond 32 bits does not parse: one", 0, "3000000000", kDepotBuy,
         {{"action", "buy"}, {"item_id", "201"}, {"amount", "1"}}, false},
        {"belt only: no buy row", 1, "1", kDepotBuy, {}, false},
        {"disabled: no buy row", 2, "1", kDepotBuy, {}, false},
        {"never owned: nothing to dispose of", 3, "1", kTrash, {}, false},
        {"dispose asks first", 1, "1", kTrash, {}, true},
    };
    for (const Case& c : cases) {
        page->amountText = c.amount;
        // Selecting a slot brings up its panel, so this click comes first. Posts are counted only
        // afterwards, to measure the panel's button alone.
        clickAndSettle(depotSlot(c.slot));
        ASSERT_EQ(page->selectedDepotSlot, c.slot) << c.name;
        const size_t before = posts();
        clickAndSettle(c.where);
        EXPECT_EQ(page->confirmOpen, c.confirm) << c.name;
        if (c.sent.empty()) {
            EXPECT_EQ(posts(), before) << c.name;
        } else {
            ASSERT_EQ(posts(), before + 1) << c.name;
            EXPECT_EQ(lastForm(), c.sent) << c.name;
        }
        show(kDepot);
    }
    // The dispose confirmation posts its stored form unchanged.
    EXPECT_EQ(page->confirmTitle, "Entsorgen");
    // The dialog has survived the reload at the end of the loop. The text names slot 1's item, and
    // the form sent below carries that item's inventory id.
    EXPECT_EQ(page->confirmText, "Nur Leiste wirklich dauerhaft entsorgen?");
    ImVec2 button;
    ASSERT_TRUE(findInPopup("##markt-confirm", "Bestätigen", button));
    clickAndSettle(button);
    EXPECT_EQ(lastForm(), (Form{{"ajax_action", "delete_inventory_item"}, {"inventory_id", "2002"}}));
    // A click on an empty slot keeps the selection.
    clickAndSettle(depotSlot(15));
    // Slot 15 is past the four entries, so slot 1 from the last case stays selected.
    EXPECT_EQ(page->selectedDepotSlot, 1);
}

TEST_F(MarketViews, GladiatorPurchaseNeedsTheFullPrice) {
    page->category = "gladiatoren";
    // The fraction of the price is dropped: 199999.9 is sold for 199999. The comparison has a
    // little slack as well, since 0.0005 too little still buys while 0.01 too little does not.
    const char* snapshot = R"({"ok":true,"gladiator_price":199999.9,"gladiators":[
        {"id":11,"name":"A","owned":true},{"id":12,"name":"B"},{"id":13,"name":"C"},{"id":14,"name":"D"},{"id":15,"name":"E"}]})";
    // Card i of the first row: its button is 36 px above the card's bottom (148 + 280).
    auto buyButton = [](int i) { return ImVec2(10 + float(i) * 191.5f + 92, 428 - 23); };
    struct Case {
        const char* name;
        double silver;
        int card;
        bool sent;
    } cases[] = {
        {"exactly the price", 199999, 1, true},
        {"a fraction below still counts", 199998.9995, 2, true},
        {"one hundredth too little", 199998.99, 1, false},
        {"owned has no button", 1e9, 0, false},
    };
    for (const Case& c : cases) {
        show(snapshot);
        // Set after the snapshot is shown, so that the click meets exactly this balance.
        app->session.silver = c.silver;
        const size_t before = posts();
        // Card 0 is tried with a billion in silver, so only its being owned can stop the purchase.
        clickAndSettle(buyButton(c.card));
        EXPECT_EQ(posts(), before + (c.sent ? 1 : 0)) << c.name;
        if (c.sent)
            EXPECT_EQ(lastForm(), (Form{{"action", "buy_gladiator"}, {"char_id", std::to_string(11 + c.card)}})) << c.name;
    }
    // Five gladiators take two rows.
    show(snapshot);
    float bottom = 0;
    frame([&] {
        bottom = page->draw(ImVec2(kX, kY), kWidth);
    });
    // draw() returns a height measured from the page's origin. With kY at 10 this is 138 + 2 * 288
    // + 8 = 722. Four cards fit a row, as a fifth would start at 10 + 4 * 191.5 = 776, past the
    // page's right edge at 770.
    EXPECT_FLOAT_EQ(bottom, 148 - kY + 2 * (280 + 8) + 8);
}

// Auction 77 can be bid on, 78 is the player's own and 79 has ended. The two recipes share a name
// that contains "##", where ImGui ends the visible label, so only their place and inv_id tell them
// apart.
const char* const kAuctions = R"({"ok":true,"countdown_sec":3725,"recipes_enabled":true,"recipe_min_gold":1500000,
  "leads":["Helm"],
  "auctions":[{"id":77,"name":"Helm","seconds_left":4000,"bidder":"Du"},
              {"id":78,"name":"Eigenes","seconds_left":4000,"own":true},
              {"id":79,"name":"Vorbei","seconds_left":0}],
  "recipes":[{"name":"Rezept##A","qty":2,"inv_id":901},{"name":"Rezept##A","qty":1,"inv_id":902}]})";

TEST_F(MarketViews, BidsNeedAtLeastOne) {
    page->showAuction = true;
    show(kAuctions);
    // Card 0 below the leads line (list top 138).
    const ImVec2 bid(646 + 48, 138 + 26 + 12);
    // Only whole numbers from 1 to 2147483647 are sent. The depot's amount field falls back to 1
    // on bad text, but here nothing is sent, since a bid the player did not type would cost money.
    struct Case {
        const char* text;
        bool sent;
    } cases[] = {{"", false},          {"0", false},    {"-5", false},         {"abc", false},
                 {"3000000000", false}, // beyond 32 bits: not a number, so nothing the player did not type is bid
                 {"-3000000000", false}, {"1", true},    {"250", true},         {"2147483647", true}};
    for (const Case& c : cases) {
        // Bid texts are kept by auction id rather than by card, so they survive the reload after
        // each case.
        page->bidText(77) = c.text;
        const size_t before = posts();
        clickAndSettle(bid);
        ASSERT_EQ(posts(), before + (c.sent ? 1 : 0)) << c.text;
        if (c.sent)
            EXPECT_EQ(lastForm(), (Form{{"action", "bid"}, {"auction_id", "77"}, {"bid_amount", c.text},
                                        {"return_page", "auktionshaus"}}))
                << c.text;
        EXPECT_EQ(page->bidText(77), c.text) << "a sent bid keeps its text";
        show(kAuctions);
    }
    // Own and ended auctions have no bid controls: their cards ask for no bid text.
    EXPECT_EQ(page->bidTexts.count(78), 0u);
    EXPECT_EQ(page->bidTexts.count(79), 0u);
}

TEST_F(MarketViews, HistoryToggleAndOwnAuctionDialog) {
    page->showAuction = true;
    show(kAuctions);
    clickAndSettle(ImVec2(620 + 75, 92 + 12));
    EXPECT_TRUE(page->showHistory);
    // Toggling also loads again, and the request has to ask the server for the history.
    EXPECT_EQ(web.last(kGetPath)->param("history"), "1");
    show(kAuctions);
    clickAndSettle(ImVec2(620 + 75, 92 + 12));
    EXPECT_FALSE(page->showHistory);
    show(kAuctions);

    clickAt(ImVec2(464 + 75, 92 + 12));
    ASSERT_TRUE(page->startAuctionOpen);
    drawPage();
    // Opening the dialog fills in the reply's recipe_min_gold as the starting price.
    EXPECT_EQ(page->startPriceText, "1500000");
    // Two recipes of the same name are told apart by their place in the list.
    page->selectedRecipe = 7; // beyond the list: the last one
    // A price that parses is sent as typed, so the form below carries "5".
    page->startPriceText = "5";
    ImVec2 start;
    ASSERT_TRUE(findInPopup("##start-auction", "Auktion starten", start));
    clickAndSettle(start);
    EXPECT_FALSE(page->startAuctionOpen);
    EXPECT_EQ(lastForm(), (Form{{"action", "start_player_auction"}, {"player_auction_inv_id", "902"},
                                {"player_auction_start_price", "5"}, {"return_page", "auktionshaus"}}));

    show(kAuctions);
    clickAt(ImVec2(464 + 75, 92 + 12));
    // An index below the list falls back to the first recipe, inv_id 901, just as one past its end
    // falls back to the last.
    page->selectedRecipe = -3;
    // Text that is not a number is replaced by the reply's minimum of 1500000.
    page->startPriceText = "viel";
    ASSERT_TRUE(findInPopup("##start-auction", "Auktion starten", start));
    clickAndSettle(start);
    EXPECT_EQ(lastForm(), (Form{{"action", "start_player_auction"}, {"player_auction_inv_id", "901"},
                                {"player_auction_start_price", "1500000"}, {"return_page", "auktionshaus"}}));

    // A price beyond 32 bits does not parse either: the server's minimum goes instead.
    show(R"({"ok":true,"recipes_enabled":true,"recipe_min_gold":2000000,
             "recipes":[{"name":"Rezept","qty":1,"inv_id":903}]})");
    clickAt(ImVec2(464 + 75, 92 + 12));
    drawPage();
    // The reply shown now has another minimum, so the 2000000 in the form must come from it and
    // not from the earlier dialogs.
    page->startPriceText = "3000000000";
    ASSERT_TRUE(findInPopup("##start-auction", "Auktion starten", start));
    clickAndSettle(start);
    EXPECT_EQ(lastForm(), (Form{{"action", "start_player_auction"}, {"player_auction_inv_id", "903"},
                                {"player_auction_start_price", "2000000"}, {"return_page", "auktionshaus"}}));
}

TEST_F(MarketViews, AuctionTexts) {
    // Hours, minutes and seconds are all written, even when zero: 3725 is 3600 + 2 * 60 + 5.
    struct RoundCase {
        int seconds;
        const char* text;
    } rounds[] = {{3725, "Restzeit: 1h 2m 5s"}, {0, "Restzeit: 0h 0m 0s"}, {59, "Restzeit: 0h 0m 59s"}};
    for (const RoundCase& c : rounds) EXPECT_EQ(auctionRoundText(c.seconds), c.text);
    // Below two minutes the seconds are shown, and from 120 on whole minutes only, without turning
    // them into hours. Zero and negative times both read as ended.
    struct CardCase {
        int seconds;
        const char* text;
    } cards[] = {{45, "0m 45s"}, {119, "1m 59s"}, {120, "2 min"}, {0, "Beendet"}, {-3, "Beendet"}, {3600, "60 min"}};
    for (const CardCase& c : cards) EXPECT_EQ(auctionTimeText(c.seconds), c.text);
}

TEST(MarketTexts, PriceStarsAndCuts) {
    // The old price appears only if it still differs after rounding: 1000.4 becomes 1.000 and is
    // left out, 1000.6 becomes 1.001 and is shown. A price that is not a JSON number counts as 0.
    struct PriceCase {
        const char* entry;
        const char* text;
    } prices[] = {
        {R"({"price":1200,"price_base":1500})", "1.200 Silber  statt 1.500"},
        {R"({"price":1000,"price_base":1000.4})", "1.000 Silber"},
        {R"({"price":1000,"price_base":1000.6,"gold":true})", "1.000 Gold  statt 1.001"},
        {R"({"price":"5"})", "0 Silber"},
        {R"({})", "0 Silber"},
    };
    for (const PriceCase& c : prices) EXPECT_EQ(priceText(Json::parse(c.entry)), c.text) << c.entry;
    // The lit stars are capped at the number of stars, so 9 lit of 3 gives three. Without a
    // positive star count the text is empty.
    struct StarCase {
        const char* entry;
        const char* text;
    } stars[] = {
        {R"({"stars":5,"stars_lit":2})", "★★☆☆☆"},
        {R"({"stars":3,"stars_lit":9})", "★★★"},
        {R"({"stars":0,"stars_lit":2})", ""},
        {R"({"stars":-1})", ""},
    };
    for (const StarCase& c : stars) EXPECT_EQ(starText(Json::parse(c.entry)), c.text) << c.entry;

    // Cuts never split a character: "ä" is two bytes.
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "\xC3\xA4";
    // Byte 107 would be the first half of the 54th "ä", so the cut falls back to 53 whole
    // characters, 106 bytes.
    EXPECT_EQ(cutUtf8(umlauts, 107).size(), 106u);
    EXPECT_EQ(cutUtf8(std::string(111, 'a'), 107), std::string(107, 'a'));
    EXPECT_EQ(cutUtf8("kurz", 107), "kurz");

    // Parsing skips leading blanks, takes a sign and stops at the first character that is not a
    // digit. No digits, or a value outside 32 bits, gives no number instead of a clamped one. The
    // lowest int is written as a difference because 2147483648 does not fit an int literal.
    struct NumberCase {
        const char* text;
        std::optional<int> value;
    } numbers[] = {{"7", 7},
                   {"abc", std::nullopt},
                   {"99999", 99999},
                   {"-4", -4},
                   {"", std::nullopt},
                   {"12abc", 12},
                   {" +3", 3},
                   {"2147483647", 2147483647},
                   {"-2147483648", -2147483647 - 1},
                   {"2147483648", std::nullopt},
                   {"99999999999999999999", std::nullopt}};
    for (const NumberCase& c : numbers) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

// Lists of thousands of rows (a reply keeps up to 5000) draw only what is in view: the frame's draw
// lists stay within their 16-bit indices, and the rows in view are still drawn.
TEST_F(MarketViews, LongListsDrawOnlyTheRowsInView) {
    // The same row 5000 times, so finding a row's colour does not depend on which rows are in
    // view.
    auto many = [](const std::string& key, const std::string& row) {
        std::string list;
        for (int i = 0; i < 5000; ++i) list += (i ? "," : "") + row;
        return R"({"ok":true,")" + key + R"(":[)" + list + "]}";
    };
    struct Case {
        const char* name;
        const char* category;
        bool auction, history;
        std::string body;
        ImU32 rowColour; // drawn by a row in view; 0: not looked for
    } cases[] = {
        {"merchant", "silber_waffen", false, false,
         many("items", R"({"id":5,"name":"Gladius mit einem langen Namen","desc":"Eine Klinge.","price":100,"can_buy":true})"),
         0xff18243a},
        {"auctions", "silber_waffen", true, false,
         many("auctions", R"({"id":7,"name":"Speer","seller":"Tertia","bidder":"Du","seconds_left":90,"amount":2})"),
         0xff18243a},
        {"last winners", "silber_waffen", true, true,
         many("history", R"({"when":"12:00","who":"Tertia","what":"Speer für 500 Silber"})"), 0},
        {"depot", "items", false, false,
         many("depot", R"({"id":201,"inv_id":2001,"name":"Heiltrank","desc":"d","depot":3,"price":150})"), 0},
        {"gladiators", "gladiatoren", false, false,
         many("gladiators", R"({"id":3,"name":"Varro","ability":"Schnell und zäh."})"), 0xff0e1624},
    };
    ImGui::GetIO().DisplaySize = ImVec2(800, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->category = c.category;
        page->showAuction = c.auction;
        page->showHistory = c.history;
        show(c.body);
        drawPage();
        drawPage();
        // An empty frame would also stay under the limit, so something must have been drawn at
        // all.
        EXPECT_GT(fullestDrawList(), 0);
        EXPECT_LT(fullestDrawList(), 65536);
        if (c.rowColour) {
            EXPECT_TRUE(frameHasColour(c.rowColour));
        }
    }
}

// A reply of half a million entries (five lists of 100,000, each entry as small as a server can
// send it and a named one last) lays out as many rows a frame in each view as a reply of a hundred
// entries a list does, and scrolling the view reaches the list's last entry.
TEST_F(MarketViews, HalfAMillionEntriesLayOutTheRowsOfAHundred) {
    // Each case adds its own list to one shared reply. Its last entry has a text of its own to
    // look for, because the entries before it are bare zeros.
    struct Case {
        const char* name;
        const char* category;
        bool auction, history;
        const char* list;
        const char* last;  // the list's last entry
        const char* child; // the scrolling region it is drawn in; none: the page scrolls
        ImU32 colour;      // and the colour of its text there
        const char* text;
    } cases[] = {
        {"auctions", "items", true, false, "auctions", R"({"name":"Letzte Auktion","seconds_left":90})", "##auctions",
         0xffc0e0f0, "Letzte Auktion"},
        {"last winners", "items", true, true, "history", R"({"when":"12:00","who":"Tertia","what":"Letzter Speer"})",
         "##auctions", 0xffc4dce8, "Letzter Speer"},
        {"depot", "items", false, false, "depot", R"({"name":"Trank","depot":7})", "##depot-grid", 0xffc0e0f0, "7"},
        {"merchant", "silber_waffen", false, false, "items", R"({"name":"Letzter Gladius","price":5})", "##markt-shop",
         0xffc0e0f0, "Letzter Gladius"},
        {"gladiators", "gladiatoren", false, false, "gladiators", R"({"name":"Letzter Varro"})", nullptr, 0xffc0e0f0,
         "Letzter Varro"},
    };
    ImGui::GetIO().DisplaySize = ImVec2(800, 1000);
    // Only switches the view and loads nothing, since the page already holds all the lists. Two
    // frames let the new layout settle before anything is measured.
    auto showView = [&](const Case& c) {
        page->category = c.category;
        page->showAuction = c.auction;
        page->showHistory = c.history;
        drawPage();
        drawPage();
    };
    size_t laidOut[2][std::size(cases)] = {};
    const size_t lengths[2] = {100, 100000};
    for (int pass = 0; pass < 2; ++pass) {
        std::string zeros;
        // One zero fewer than the length, because the named entry completes the list: 99 zeros and
        // one name make 100.
        for (size_t i = 0; i + 1 < lengths[pass]; ++i) zeros += "0,";
        std::string body = R"({"ok":true)";
        for (const Case& c : cases) body += std::string(",\"") + c.list + "\":[" + zeros + c.last + "]";
        show(body + "}");
        for (size_t k = 0; k < std::size(cases); ++k) {
            showView(cases[k]);
            // The row counter keeps running, so the difference around a single frame is what that
            // frame laid out.
            const size_t before = listRowsLaidOut();
            drawPage();
            laidOut[pass][k] = listRowsLaidOut() - before;
        }
    }
    auto shows = [](const ImDrawList* dl, ImU32 colour, const std::string& text) {
        for (const testsupport::DrawnLine& line : testsupport::drawnLines(dl, colour))
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        // Equal counts would also hold if no view laid out any rows, so the short list must give
        // more than zero.
        EXPECT_GT(laidOut[0][k], 0u);
        EXPECT_EQ(laidOut[1][k], laidOut[0][k]);
        // The page still holds the reply of the second pass, so the scrolling below runs over
        // 100,000 entries.
        showView(c);
        bool lastShown = false;
        if (c.child) {
            ImGuiWindow* region = nullptr;
            // ImGui builds a child window's name from its parent's name and its own, so the name
            // is searched for inside. Windows of views shown earlier stay in the list, and Active
            // leaves out those not drawn in the latest frame.
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::strstr(w->Name, c.child) && w->Active) region = w;
            ASSERT_NE(region, nullptr);
            region->Scroll.y = 1e9f; // the list's end: the next frame clamps it
            drawPage();
            drawPage();
            lastShown = shows(region->DrawList, c.colour, c.text);
        } else {
            // This view has no scrolling region, so the page itself is moved up. Its height is
            // measured first, then it is drawn with its end at y = 900, inside the display's 1000.
            float height = 0;
            frame([&] { height = page->draw(ImVec2(kX, kY), kWidth); });
            frame([&] {
                page->draw(ImVec2(kX, 900 - height), kWidth);
                lastShown = shows(ImGui::GetWindowDrawList(), c.colour, c.text);
            });
        }
        EXPECT_TRUE(lastShown);
    }
}

} // namespace
