// The market drawn through the real OpenGL renderer with downloaded pictures: the merchant, the
// auction house, the depot with the belt and the gladiator market. Pixels are read back where a
// fault would show, and each frame is saved beside the test binary as a PNG to look at. Needs a
// display (xvfb-run).
#include "app/assets.h"
#include "shell/app.h"
#include "pages/market/market_page.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include "tests/fakes/fake_web.h"
#include "tests/fakes/market_pictures.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// Builds a market page against a local web server and an off-screen OpenGL context, then judges
// the drawn picture by counting pixels near expected colours. The JSON builders supply the
// replies, and the handler in SetUp picks one by the request's view and cat. A test calls show(),
// which opens the route, draws frames until data and pictures have arrived, and returns the
// pixels. The rectangles checked are in window pixels and depend on these sizes and on the page
// origin: the page spans x from 20 to 980.
constexpr int kMarketWidth = 1000, kMarketHeight = 760;
constexpr float kOriginX = 20, kOriginY = 20, kPageWidth = 960;

// Written as 0xRRGGBB. Shape and colour together give a picture's path, so the replies, SetUp and
// the wait lists must use the same pairs.
const uint32_t kSword = 0xE8B830, kShield = 0x8A6A40, kPotion = 0xC02828;

// One offer for each state of a row: for sale at a reduced price, owned, and owned but open to
// another purchase. Only this reply carries a doppler text, and only the merchant test adds the
// message bar's 27 px to its offsets.
std::string offers() {
    using fakes::ItemShape;
    return std::string(R"({"ok":true,"silver":5000,"gold":90,"doppler":"Doppelte Treuepunkte bis Sonntag!","items":[)") +
           R"({"id":1,"name":"Goldener Gladius","image":")" + fakes::itemPicturePath(ItemShape::Sword, kSword) +
           R"(","desc":"Eine Klinge, die im Sand der Arena glänzt.","stars":5,"stars_lit":3,"gold":true,"strength":48,"range":2,"price":1200,"price_base":1500,"can_buy":true},)" +
           R"({"id":2,"name":"Rundschild","image":")" + fakes::itemPicturePath(ItemShape::Shield, kShield) +
           R"(","desc":"Aus Eichenholz.","stars":3,"stars_lit":3,"defense":20,"price":2600,"owned":true},)" +
           R"({"id":3,"name":"Zweiter Schild","image":")" + fakes::itemPicturePath(ItemShape::Shield, kShield) +
           R"(","desc":"Noch einmal.","stars":2,"stars_lit":1,"defense":12,"price":900,"owned":true,"buy_again":true,"can_buy":true}]})";
}

// Entry i has i % 5 pieces in the depot, so entries 0, 5, 10, 15 and 20 have none there. Entry 0
// has its 4 pieces on the belt, which must agree with the belt list's inv_id 2000 and qty 4.
std::string depot() {
    using fakes::ItemShape;
    const std::string potion = fakes::itemPicturePath(ItemShape::Potion, kPotion);
    std::string entries;
    for (int i = 0; i < 22; ++i) {
        if (i) entries += ",";
        entries += R"({"id":)" + std::to_string(200 + i) + R"(,"inv_id":)" + std::to_string(2000 + i) +
                   R"(,"name":"Heiltrank )" + std::to_string(i + 1) + R"(","desc":"Stellt Lebenspunkte wieder her.","image":")" +
                   potion + R"(","depot":)" + std::to_string(i % 5) + R"(,"belt":)" + std::to_string(i == 0 ? 4 : 0) +
                   R"(,"price":150,"price_base":200})";
    }
    return R"({"ok":true,"depot":[)" + entries + R"(],"belt":[{"inv_id":2000,"qty":4,"name":"Heiltrank 1","image":")" +
           potion + R"("}]})";
}

// Ids run from 11 to 15 and the picture numbers from 1 to 5. Only the first gladiator is owned, so
// its frame can be told from its neighbours' in one picture.
std::string gladiators() {
    std::string list;
    for (int i = 0; i < 5; ++i) {
        if (i) list += ",";
        list += R"({"id":)" + std::to_string(11 + i) + R"(,"name":"Gladiator )" + std::to_string(i + 1) +
                R"(","image":"assets/images/market/gladiator-)" + std::to_string(i + 1) +
                R"(.webp","ability":"Schildwall: halbiert den Schaden.","owned":)" + (i == 0 ? "true" : "false") + "}";
    }
    return R"({"ok":true,"gladiator_price":250000,"gladiators":[)" + list + "]}";
}

// A gold auction led by "Du", a plain one and a player's auction that has run out. The countdown
// of 3725 seconds is 1 h 2 min 5 s.
std::string auctions() {
    using fakes::ItemShape;
    return std::string(R"({"ok":true,"countdown_sec":3725,"recipes_enabled":true,"leads":["Goldenes Kurzschwert"],"auctions":[)") +
           R"({"id":1,"name":"Goldenes Kurzschwert","image":")" + fakes::itemPicturePath(ItemShape::Sword, kSword) +
           R"(","gold":true,"seconds_left":45,"bidder":"Du","amount":1,"start":400},)" +
           R"({"id":2,"name":"Großer Heiltrank","image":")" + fakes::itemPicturePath(ItemShape::Potion, kPotion) +
           R"(","seconds_left":300,"bidder":"Varro","amount":10},)" +
           R"({"id":3,"name":"Rezept: Flammenschwert","player":true,"gold":true,"seller":"Tertia","own":false,"seconds_left":0,"bidder":"Noch niemand","start":1500000}]})";
}

// TearDown also runs after a skipped or failed SetUp, so it has to cope with a page that was never
// made and a context that never opened.
class MarketRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        using fakes::ItemShape;
        fakes::writeMarketPictures(server.path().string(), {{ItemShape::Sword, kSword},
                                                            {ItemShape::Shield, kShield},
                                                            {ItemShape::Potion, kPotion}});
        // The hub's own pictures that the market draws on: tab and strip grounds, the merchant's icon.
        const auto put = [&](const char* rel, int w, int h, uint32_t from, uint32_t to) {
            // The bytes written are PNG although the names end in .webp. The folder has to exist
            // first because ofstream creates none.
            const std::filesystem::path path = server.path() / rel;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << fakes::encodePng(fakes::gradientImage(w, h, from, to), w, h);
        };
        put("assets/ostrel-reference/navigation-bg.webp", 256, 16, 0x6894B8, 0x9AC0D8);
        put("assets/ostrel-reference/button-normal.webp", 64, 16, 0x68554A, 0x40302A);
        put("assets/images/items/gold.webp", 32, 32, 0xB08020, 0xF0D060);
        web.serveFolder("", server.path().string());
        // The view is tested before the category, so an auction request gets the auctions whatever
        // cat it carries. Categories without a branch of their own, such as gold_waffen, get the
        // merchant's offers.
        web.onHandler("GET", "api/client/markt.php", [](const fakes::RecordedRequest& r) {
            if (r.param("view") == "auction") return fakes::Reply{200, auctions()};
            const std::string cat = r.param("cat");
            if (cat == "items") return fakes::Reply{200, depot()};
            if (cat == "gladiatoren") return fakes::Reply{200, gladiators()};
            return fakes::Reply{200, offers()};
        });
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = client.path().string();
        // The client folder is a separate temporary one into which this fixture writes nothing.
        // The pictures lie in the server folder and have to come over HTTP.
        assets::init(client.path().string(), web.baseUrl().c_str(), client.path().string());
        ASSERT_TRUE(gl.open(kMarketWidth, kMarketHeight));
        applyUiScale(1.0f);
        app = std::make_unique<App>(config);
        // The asset root points into the App's own config, so it must be reset before the App is
        // destroyed.
        setAssetRoot(&app->config);
        setUiZoom(1.0f);
        page = std::make_unique<MarketPage>(*app);
    }
    void TearDown() override {
        // The page goes first because it was built on the App. The textures are cleared while the
        // GL context still exists, and only when the UI came up, before gl.close() takes the
        // context away.
        page.reset();
        setAssetRoot(nullptr);
        if (gl.uiReady()) clearTextureCache();
        gl.close();
        assets::shutdown();
    }

    void renderFrame() {
        gl.newFrame();
        // Finished pictures become textures here, ahead of the drawing. show() relies on it:
        // without this call the drawId it waits for would stay unset.
        uploadDecodedTextures();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kMarketWidth), float(kMarketHeight)));
        ImGui::Begin("hub", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        page->draw(ImVec2(kOriginX, kOriginY), kPageWidth);
        ImGui::End();
        gl.render(0.02f, 0.03f, 0.05f);
    }

    // Opens a route and renders until its snapshot is shown and its pictures are decoded.
    std::vector<unsigned char> show(const std::string& query, const std::vector<std::string>& pictures,
                                    const char* file) {
        page->activate(query);
        auto end = testsupport::waitDeadline();
        // Running out of time does not fail here; the caller's checks do that. A picture is asked
        // for only once the page is loaded and idle, because the && chain stops at the first part
        // that is not ready.
        while (std::chrono::steady_clock::now() < end) {
            renderFrame();
            bool done = page->loaded && !page->busy();
            for (const std::string& p : pictures) done = done && getTexture(assetPath(p))->drawId;
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The last wait frame may have been the one that changed something, so a few more are
        // drawn before the pixels are read.
        for (int i = 0; i < 3; ++i) renderFrame();
        std::vector<unsigned char> px = gl.readRows();
        stbi_write_png(testsupport::besideBinary(file).c_str(), kMarketWidth, kMarketHeight, 4, px.data(), kMarketWidth * 4);
        return px;
    }

    // Pixels within a rectangle whose colour is near (r, g, b).
    static size_t pixelsNear(const std::vector<unsigned char>& px, int x0, int y0, int x1, int y1, int r, int g, int b,
                             int tolerance = 12) {
        // The rectangle is half open and cut to the picture, so x1 and y1 are not counted. Red,
        // green and blue must each lie within the tolerance; the fourth byte is ignored. Row 0 is
        // the top, as in UI coordinates.
        size_t n = 0;
        for (int y = std::max(0, y0); y < std::min(kMarketHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kMarketWidth, x1); ++x) {
                const unsigned char* p = &px[(size_t(y) * kMarketWidth + size_t(x)) * 4];
                if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++n;
            }
        return n;
    }

    // Members are destroyed in reverse order, so the page goes before the App it refers to, and
    // the server folder outlives the web server that reads it.
    testsupport::TempFolder server, client;
    fakes::FakeWeb web;
    testsupport::OffscreenGl gl;
    std::unique_ptr<App> app;
    std::unique_ptr<MarketPage> page;
};

TEST_F(MarketRender, MerchantShowsOffersWithPicturesAndPrices) {
    using fakes::ItemShape;
    const auto px = show("page=markt&cat=gold_waffen",
                         {fakes::itemPicturePath(ItemShape::Sword, kSword), fakes::itemPicturePath(ItemShape::Shield, kShield),
                          "assets/ostrel-reference/item-row.webp", "assets/ostrel-reference/navigation-bg.webp"},
                         "market_merchant.png");
    ASSERT_TRUE(page->loaded) << page->error;
    // The header's colour (0xff142131 is RGB 31,33,20) fills the band behind the title.
    EXPECT_GT(pixelsNear(px, 20, 20, 980, 98, 0x31, 0x21, 0x14, 3), 5000u) << "header";
    // The first row's slot shows the gold sword (its blade colour, lit, lies in the slot).
    const int rowTop = 20 + 82 + 24 + 27 + 32; // header, band, message bar, strip
    // rowTop is 185, so the slot searched is x 26 to 66 and y 193 to 241. The wide tolerance of 60
    // allows for the picture's shading.
    EXPECT_GT(pixelsNear(px, 26, rowTop + 8, 66, rowTop + 56, 0xFF, 0xE0, 0x3C, 60), 30u) << "sword picture";
    // The green of the owned mark in the second row.
    EXPECT_GT(pixelsNear(px, 700, rowTop + 81 + 50, 960, rowTop + 81 + 78, 0x8f, 0xd4, 0x8f, 40), 10u) << "IM BESITZ";
}

TEST_F(MarketRender, AuctionHouseShowsCardsAndTheRoundTime) {
    // No pictures are waited for, since the checks below look only at a frame and at text. Text
    // edges blend into the ground, so the round time gets a wider tolerance than the frame.
    const auto px = show("page=auktionshaus", {}, "market_auction.png");
    ASSERT_TRUE(page->showAuction);
    // The gold auction's frame (0xff27a2c9: RGB 201,162,39) outlines the first card.
    EXPECT_GT(pixelsNear(px, 20, 150, 980, 260, 0xc9, 0xa2, 0x27, 8), 200u) << "gold card frame";
    // The round time in 0xffa0d9f0 (RGB 240,217,160) at the view's top left.
    EXPECT_GT(pixelsNear(px, 20, 100, 300, 120, 0xf0, 0xd9, 0xa0, 40), 20u) << "round time";
}

TEST_F(MarketRender, DepotWithBelt) {
    using fakes::ItemShape;
    // This selection is meant to be lost: show() opens the route again and clears it, so the first
    // picture has to come out without an outline.
    page->activate("page=inventar");
    page->selectedDepotSlot = 0;
    const auto px = show("page=inventar", {fakes::itemPicturePath(ItemShape::Potion, kPotion)}, "market_depot.png");
    // The selection was cleared by the router; select the first item and draw again.
    page->selectedDepotSlot = 0;
    // The selection is plain page state, so redrawing is enough and no reply has to be awaited.
    for (int i = 0; i < 3; ++i) renderFrame();
    const auto selected = gl.readRows();
    stbi_write_png(testsupport::besideBinary("market_depot_selected.png").c_str(), kMarketWidth, kMarketHeight, 4, selected.data(), kMarketWidth * 4);
    // The potion picture (red) appears in the grid and on the belt.
    const int gridTop = 20 + 82 + 24 + 32;
    // gridTop is 158, so this searches y 218 to 378. The potion's base colour C02828 is 48 away
    // from F0 in red and 8 in the other channels, inside the tolerance of 60.
    EXPECT_GT(pixelsNear(px, 28, gridTop + 60, 400, gridTop + 220, 0xF0, 0x30, 0x30, 60), 200u) << "depot pictures";
    EXPECT_GT(pixelsNear(px, 20, 440, 980, 560, 0xF0, 0x30, 0x30, 60), 20u) << "belt picture";
    // The selected slot's outline (0xff90d0f0: RGB 240,208,144).
    EXPECT_GT(pixelsNear(selected, 20, gridTop, 400, gridTop + 130, 0xf0, 0xd0, 0x90, 10), 100u) << "selection";
    // The same rectangle and colour without a selection must give nothing, which proves that the
    // pixels counted above are the outline.
    EXPECT_EQ(pixelsNear(px, 20, gridTop, 400, gridTop + 130, 0xf0, 0xd0, 0x90, 10), 0u) << "no selection";
}

TEST_F(MarketRender, GladiatorMarket) {
    // More than the price of 250000, so the unowned gladiators are affordable.
    app->session.silver = 300000;
    const auto px = show("page=markt&cat=gladiatoren", {"assets/images/market/gladiator-2.webp"}, "market_gladiators.png");
    // The owned card's green frame, and the other cards' plain frames.
    const int top = 20 + 82 + 24 + 32;
    // The first card lies left of x = 260 and the other cards of the top row right of it. The
    // tight tolerance of 6 keeps blended colours out of the count.
    EXPECT_GT(pixelsNear(px, 20, top, 260, top + 282, 0x8f, 0xd4, 0x8f, 6), 300u) << "owned frame";
    EXPECT_GT(pixelsNear(px, 260, top, 980, top + 282, 0x6a, 0x40, 0x28, 6), 600u) << "plain frames";
}

} // namespace
