// Pure rules of the login screen: addresses, language cycle, text cuts, HTML messages, the captcha
// letters and the landing scene.
#include "app/config.h"
#include "screens/login_background.h"
#include "screens/login_screen.h"
#include "tests/fakes/temp_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testsupport::TempFolder;
using testsupport::writeText;

// The table fixes the cut rule: a path with /public/ is kept up to and including it, so
// /game/public/index.php loses only index.php. Without it the whole path goes and just scheme,
// host and port stay. The result ends in a slash in each row, even for an empty input, so page
// names can be appended directly.
TEST(LoginRules, SiteRootFromWebBase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://example.org/game/public/index.php", "https://example.org/game/public/"},
        {"https://example.org/public/", "https://example.org/public/"},
        {"https://example.org/game/", "https://example.org/"},
        {"https://example.org/game", "https://example.org/"},
        {"http://127.0.0.1:8780/", "http://127.0.0.1:8780/"},
        {"https://example.org", "https://example.org/"},
        {"", "/"},
        {"/", "/"},
        {"host", "host/"},
        {"/public/", "/public/"},
    };
    for (const Case& c : cases) EXPECT_EQ(siteRootFromWebBase(c.in), c.out) << c.in;
}

TEST(LoginRules, LanguageParameterAndCycle) {
    // The separator depends on the address: a query already there gets an ampersand, an address
    // without one gets a question mark. An empty code is sent as de.
    EXPECT_EQ(appendLangParam("https://x/index.php?page=hilfe", "tr"), "https://x/index.php?page=hilfe&lang=tr");
    EXPECT_EQ(appendLangParam("https://x/agb.php", ""), "https://x/agb.php?lang=de");
    struct Case {
        const char* code;
        int index;
        const char* next;
    };
    // The index counts from 1. Unknown, empty and upper-case codes count as de, giving index 1 and
    // en as the next language; the comparison is therefore case-sensitive.
    const Case cases[] = {{"de", 1, "en"}, {"en", 2, "es"}, {"es", 3, "tr"}, {"tr", 4, "fr"},
                          {"fr", 5, "de"}, {"ru", 1, "en"}, {"", 1, "en"},  {"EN", 1, "en"}};
    for (const Case& c : cases) {
        EXPECT_EQ(loginLanguageIndex(c.code), c.index) << c.code;
        // STREQ compares the text behind the two pointers; EXPECT_EQ would compare the addresses.
        EXPECT_STREQ(nextLoginLanguage(c.code), c.next) << c.code;
    }
}

TEST(LoginRules, TextIntoFixedBufferKeepsWholeCharacters) {
    struct Case {
        std::string text;
        size_t size;
        std::string out;
    };
    // The size includes the closing zero byte. Size 3 leaves 2 bytes for text, and "aü" needs 3,
    // so the ü is dropped as a whole instead of leaving half a character behind.
    const Case cases[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 4, "abc"},
        {"aü", 3, "a"},        // ü is two bytes; only "a" fits whole in 2 bytes
        {"aü", 4, "aü"},
        {"€€", 6, "€"},        // three bytes each
        {"x😀", 5, "x"},       // four-byte sequence does not fit in 4
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        // Filling with Z makes sure that each zero found later was written by copyToBuffer and was
        // not there before.
        std::vector<char> buffer(c.size, 'Z');
        copyToBuffer(buffer.data(), buffer.size(), c.text);
        EXPECT_EQ(std::string(buffer.data()), c.out) << c.text << " in " << c.size;
        // The last byte must be zero even when the text is shorter: "abc" in 8 bytes ends at index
        // 3, yet index 7 is checked too.
        EXPECT_EQ(buffer.back(), '\0');
    }
}

TEST(LoginRules, HtmlMessageIsCutOutAndUnescaped) {
    struct Case {
        const char* html;
        const char* cls;
        const char* out;
    };
    // The third row fixes the order of replacement: the ampersand entity is resolved first, so
    // &amp;lt; becomes &lt; and then a plain less-than sign. A missing end tag, another class or
    // the class name outside a tag all give an empty text.
    const Case cases[] = {
        {R"(<p class="lc-support-ok">Gesendet &amp; gespeichert</p>)", "lc-support-ok", "Gesendet & gespeichert"},
        {R"(<div><p class="lc-support-error">&lt;b&gt; &quot;x&quot; &#039;y&#039;</p></div>)", "lc-support-error",
         "<b> \"x\" 'y'"},
        {R"(<p class="lc-support-error">a &amp;lt; b</p>)", "lc-support-error", "a < b"},
        {R"(<p class="lc-support-ok">no end)", "lc-support-ok", ""},
        {R"(<p class="other">x</p>)", "lc-support-ok", ""},
        {R"(lc-support-ok)", "lc-support-ok", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(extractHtmlMessage(c.html, c.cls), c.out) << c.html;
}

namespace {

struct Bounds {
    // The limits start inverted so that the first matching pixel sets all four. With a count of 0
    // they stay inverted and mean nothing, so callers check the count before using them.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int count = 0;
};

// Pixels that differ from the background colour and lean towards red.
Bounds reddish(const std::vector<unsigned char>& px, int w, int h) {
    Bounds b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes per pixel, row after row from the top; the cast keeps the index
            // arithmetic in size_t.
            const unsigned char* p = &px[(size_t(y) * w + x) * 4];
            // The 240 grey used as background fails on green and blue. A red edge pixel blended
            // over it has green 240 * (1 - coverage), so it counts from about 63 percent coverage,
            // and faint edges do not widen the box.
            if (p[0] > 120 && p[1] < 90 && p[2] < 90) {
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
                ++b.count;
            }
        }
    return b;
}

} // namespace

TEST(CaptchaText, LetterIsDrawnAtItsScaledPlaceInItsColourAndTheImageIsOpaque) {
    // Reference size 118×40, image 236×80: x 20, y 30 land at (40, 60), 48 pixels high.
    const int w = 236, h = 80;
    std::vector<unsigned char> px(size_t(w) * h * 4, 0);
    // Only the three colour bytes are set and alpha stays 0, so the opacity check at the end shows
    // that renderSvgText writes alpha for pixels without a letter as well.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 240;
    for (size_t i = 3; i < px.size(); i += 8) px[i] = 0; // half transparent before
    // The middle piece needs its own raw string delimiter: the bracket and quote that close the
    // rotate attribute would end a plain one.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 118 40">)"
                            R"svg(<text x="20" y="30" font-size="24" fill="#ff0000" transform="rotate(-12 20 30)">H</text>)svg"
                            R"(</svg>)";
    renderSvgText(svg, px.data(), w, h);
    Bounds b = reddish(px, w, h);
    // This must stop the test, because the limits below are still at their start values when
    // nothing was drawn.
    ASSERT_GT(b.count, 50);
    // The ranges leave room for the font's side space and the 12 degree tilt around the expected x
    // of 40.
    EXPECT_GE(b.minX, 36);
    EXPECT_LE(b.minX, 50);
    EXPECT_GE(b.maxY, 52);
    EXPECT_LE(b.maxY, 72);
    // A capital is lower than its 48 pixel font size, hence the range. A letter left at the
    // unscaled 24 pixels would stay below 28.
    EXPECT_GE(b.maxY - b.minY, 28);
    EXPECT_LE(b.maxY - b.minY, 50);
    // ASSERT stops at the first bad pixel; EXPECT could print up to 18880 failures.
    for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "pixel " << i / 4;
}

TEST(CaptchaText, ItemsWithoutALetterAndBrokenTagsDrawNothing) {
    const int w = 118, h = 40;
    // In order: blanks only, a text without its end tag, an opening tag that is not closed, a
    // coordinate that is no number with a huge font size, and no SVG at all.
    const std::string cases[] = {
        R"(<svg><text x="20" y="30" fill="#ff0000">   </text></svg>)",
        R"(<svg><text x="20" y="30" fill="#ff0000">A)",
        R"(<svg><text x="20" y="30" fill="#ff0000" A</svg>)",
        R"(<svg><text x="nan" y="30" font-size="1e30" fill="#ff0000">A</text></svg>)",
        "",
    };
    for (const std::string& svg : cases) {
        std::vector<unsigned char> px(size_t(w) * h * 4, 240);
        renderSvgText(svg, px.data(), w, h);
        EXPECT_EQ(reddish(px, w, h).count, 0) << svg;
    }
    renderSvgText("<svg><text>A</text></svg>", nullptr, w, h); // no buffer: nothing happens
}

TEST(CaptchaText, EntityIsNotDecodedAndWwwInTheTagKeepsTheReferenceSize) {
    // The scan for width skips to the first 'w' of the tag, here inside the namespace address, so
    // the reference stays 118×40 and x 59 lands at the middle of a 236-pixel image.
    const int w = 236, h = 80;
    std::vector<unsigned char> px(size_t(w) * h * 4, 240);
    // Were the width of 236 taken as the reference, the scale would be 1 and the character would
    // start near 59, outside the range checked below.
    renderSvgText(R"(<svg xmlns="http://www.w3.org/2000/svg" width="236" height="80">)"
                  R"(<text x="59" y="30" font-size="20" fill="#ff0000">&amp;</text></svg>)",
                  px.data(), w, h);
    Bounds b = reddish(px, w, h);
    ASSERT_GT(b.count, 20);
    EXPECT_GE(b.minX, 110);
    EXPECT_LE(b.minX, 130);
}

TEST(LandingScene, SameSeedSameFramesGiveTheSameScene) {
    BackdropRect r;
    r.pw = 1497.6f, r.ph = 842.4f, r.x0 = 1920 / 2.0f - r.pw / 2, r.y0 = 1080 / 2.0f - r.ph / 2 - 2;
    r.W = 1920, r.H = 1080, r.s = 1;
    // Each run builds a fresh scene and seeds it before the first step, so two runs can differ
    // only through the seed.
    auto run = [&](uint32_t seed) {
        LandingScene s;
        s.rngState = seed;
        for (int i = 0; i < 60 * 90; ++i) { // ninety seconds of frames
            // Every 97th frame, starting with the first, reports half a second, which is replaced
            // by 0.016. This mixes stalls into the run without shortening the ninety seconds
            // noticeably: 56 such frames lose about 0.04 s.
            float dt = sanitizeSceneDt(i % 97 == 0 ? 0.5f : 1.0f / 60);
            s.updateShake(dt, i / 60.0);
            s.step(dt, r);
        }
        return s;
    };
    LandingScene a = run(7), b = run(7), c = run(8);
    // With no particles the comparison loop below would pass without comparing anything.
    ASSERT_FALSE(a.particles.empty());
    EXPECT_EQ(a.particles.size(), b.particles.size());
    for (size_t i = 0; i < a.particles.size(); ++i) {
        // Exact equality is meant here: the same seed and the same frame times must repeat the
        // same arithmetic.
        EXPECT_EQ(a.particles[i].x, b.particles[i].x);
        EXPECT_EQ(a.particles[i].y, b.particles[i].y);
    }
    EXPECT_EQ(a.brokenSpots, b.brokenSpots);
    EXPECT_EQ(a.poolLevel, b.poolLevel);
    EXPECT_EQ(a.rngState, b.rngState);
    EXPECT_NE(a.rngState, c.rngState);

    // Ninety seconds crack at least four stones (one every 10 to 20 s), in table order, and fill the pool.
    ASSERT_GE(a.brokenSpots.size(), 4u);
    for (size_t i = 0; i < a.brokenSpots.size(); ++i) EXPECT_EQ(a.brokenSpots[i], int(i));
    // Nothing in the loop takes the sounds out, so one is still waiting for each broken stone.
    EXPECT_EQ(a.pendingStoneSounds, int(a.brokenSpots.size()));
    EXPECT_GT(a.poolLevel, 0.5f);
    EXPECT_LE(a.poolLevel, 1.0f);
    EXPECT_LE(a.particles.size(), 100u);
    EXPECT_LE(a.crackCount, 8);
}

TEST(LandingScene, FrameTimesAndEmissionBacklog) {
    struct Case {
        float in, out;
    };
    // Zero, negative and too long times become 0.016, while 0.1 itself still passes unchanged.
    for (const Case& c : {Case{0, 0.016f}, Case{-1, 0.016f}, Case{0.5f, 0.016f}, Case{0.05f, 0.05f}, Case{0.1f, 0.1f}})
        EXPECT_FLOAT_EQ(sanitizeSceneDt(c.in), c.out) << c.in;

    BackdropRect r;
    r.pw = 800, r.ph = 450, r.x0 = 0, r.y0 = 0, r.W = 800, r.H = 450, r.s = 1;
    LandingScene s;
    // A long stall with a full list: the accumulators keep the backlog...
    s.particles.resize(100, LoginParticle{400, 100, 0, 0, 0, 1000, 1, 0});
    s.step(0.1f, r);
    // Set by hand, the backlog has a known size whatever the step before left in the accumulators.
    s.moteAccA = 5.0f;
    s.moteAccB = 10.0f;
    s.particles.clear();
    // ...and release it in one frame, up to the caps (70 for the upper motes, 90 with the lower).
    s.step(0.016f, r);
    // The count is exact: more would mean the backlog broke through the cap, fewer that it was not
    // released in this one frame.
    EXPECT_EQ(s.particles.size(), 90u);
}

TEST(LandingScene, BladeFileValuesAreClampedAndWrongTypesIgnored) {
    LandingScene s;
    // Out-of-range numbers are pulled to 0 or 1, the string for tipX leaves its default of 0.428,
    // and the unknown key is no reason to refuse the file.
    EXPECT_TRUE(s.readBlade(R"({"hiltX":1.5,"hiltY":-2,"tipX":"0.1","poolY":0.5,"extra":true})"));
    EXPECT_FLOAT_EQ(s.hiltX, 1.0f);
    EXPECT_FLOAT_EQ(s.hiltY, 0.0f);
    EXPECT_FLOAT_EQ(s.tipX, 0.428f);
    EXPECT_FLOAT_EQ(s.poolY, 0.5f);
    // Valid JSON that is not an object is refused just like broken text.
    EXPECT_FALSE(s.readBlade("[1,2]"));
    EXPECT_FALSE(s.readBlade("{broken"));
    const std::string text = s.bladeJson();
    // The two comparisons pin the key order in the written text: hilt before pool before tip.
    EXPECT_LT(text.find("\"hiltX\""), text.find("\"poolX\""));
    EXPECT_LT(text.find("\"poolY\""), text.find("\"tipX\""));
    // A fresh scene starts from the defaults, so this shows that the clamped 1.0, not the 1.5
    // first read, is what gets written and read back.
    LandingScene back;
    EXPECT_TRUE(back.readBlade(text));
    EXPECT_FLOAT_EQ(back.hiltX, 1.0f);
    EXPECT_FLOAT_EQ(back.poolY, 0.5f);
}

TEST(LandingScene, PicturePathPrefersWhatExists) {
    TempFolder root;
    Config c;
    c.public_root = root.path().string();
    writeText(root / "assets/img/landing/ostrel/screen1.webp", "x");
    writeText(root / "assets/images/bg_login.png", "x");
    // Both requests name an extension that does not exist and get the file that does, in either
    // direction between png and webp.
    EXPECT_EQ(landingImagePath(c, "screen1.png"), (root / "assets/img/landing/ostrel/screen1.webp").string());
    EXPECT_EQ(landingImagePath(c, "bg_login.webp"), (root / "assets/images/bg_login.png").string());
    // When nothing matches, the requested name under assets/images comes back, so the caller gets
    // a path even though no file is there.
    EXPECT_EQ(landingImagePath(c, "nowhere.webp"), (root / "assets/images/nowhere.webp").string());
}
