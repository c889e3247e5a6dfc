/*
 * Tests the SVG front end layer by layer: the XML reader and writer, edits on a node tree,
 * expansion of use references, gradient, clip and compositing helpers, filter limits, and then
 * whole documents through rasterizeSvg. The tree tests parse a literal into an SvgNode, change it
 * in place and compare the text it writes back, so they depend on the writer as well. The raster
 * tests hand over a complete document and look at success, size and single pixels. Expansion needs
 * an order of calls: parse, copy the tree, index the ids of the copy, then expand the tree itself
 * with a node budget.
 */
#include "ui/svg.h"

#include "image_test_support.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

using imgtest::pixelAt;

namespace {

// The reader gets a bare pointer and a length, so text has to outlive it; here both last for the
// call.
bool parse(const std::string& text, SvgNode& root) {
    SvgXmlReader reader{text.data(), text.size(), 0};
    return reader.parseDocument(root);
}

// Expectations must be spelled in the writer's form: attributes in double quotes unless the value
// holds one, and elements without content closed as <g/>.
std::string written(const SvgNode& node) {
    std::string out;
    node.write(out);
    return out;
}

// Builds depth groups around a single rect. nested(2) is <svg><g><g><rect/></g></g></svg>, so with
// the root counted as depth 0 the rect sits at depth 3, one more than the argument.
std::string nested(int depth) {
    std::string open = "<svg>";
    std::string close = "</svg>";
    for (int i = 0; i < depth; ++i) {
        open += "<g>";
        close = "</g>" + close;
    }
    return open + "<rect/>" + close;
}

// px starts empty and at() uses w as the row length, so a test asserts ok before it looks at a
// pixel.
struct Raster {
    bool ok = false;
    int w = 0;
    int h = 0;
    std::vector<unsigned char> px;
    std::vector<int> at(int x, int y) const { return pixelAt(px, w, x, y); }
};

// maxSize is the length the longer side is scaled to, up as well as down. With the default, a 100
// by 100 document maps one unit to one pixel, so test coordinates can be read straight from the
// markup; a 10 by 10 document is enlarged tenfold.
Raster raster(const std::string& svg, int maxSize = 100) {
    Raster r;
    r.ok = rasterizeSvg(svg.data(), svg.size(), maxSize, r.w, r.h, r.px);
    return r;
}

// A channel may be off by 2, which absorbs rounding: half opacity is 127.5 and may come out as 127
// or 128.
void expectColour(const std::vector<int>& got, const std::vector<int>& want, const std::string& where) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 2) << where << " channel " << c;
}

const std::vector<int> kRed{255, 0, 0, 255};
const std::vector<int> kBlue{0, 0, 255, 255};
const std::vector<int> kGreen{0, 128, 0, 255};
// Pixels nothing was drawn on are expected to be zero in their colour channels too, not just in
// alpha.
const std::vector<int> kClear{0, 0, 0, 0};

} // namespace

// The prolog, doctype and comments are dropped, while CDATA, entities such as &amp; and repeated
// attributes come back as they were. An unquoted value is accepted, and an attribute without a
// value becomes an empty one.
TEST(SvgReader, ReadsAndWritesBackTheTree) {
    struct Case {
        std::string in;
        std::string out; // written root
    };
    const Case cases[] = {
        {"<?xml version='1.0'?><!-- c --><!DOCTYPE svg><svg a=\"1\" b='2'><g/></svg>", "<svg a=\"1\" b=\"2\"><g/></svg>"},
        {"<svg t='say \"hi\"'/>", "<svg t='say \"hi\"'/>"},
        {"<svg a=x b c = \"y\"/>", "<svg a=\"x\" b=\"\" c=\"y\"/>"},
        {"<svg><style><![CDATA[ a>b ]]></style>text&amp;<!-- gone --></svg>",
         "<svg><style><![CDATA[ a>b ]]></style>text&amp;</svg>"},
        {"<svg><g></h></svg>", "<svg><g/></svg>"}, // closing names are not compared
        {"<svg a=\"1\" a=\"2\"/>", "<svg a=\"1\" a=\"2\"/>"},
    };
    for (const Case& c : cases) {
        SvgNode root;
        ASSERT_TRUE(parse(c.in, root)) << c.in;
        EXPECT_EQ(written(root), c.out) << c.in;
    }
}

// Covers input with no element, constructs cut off before their end, and misplaced characters such
// as a blank after the opening bracket or between slash and bracket. A closing tag with the wrong
// name is accepted by the reader, but a missing one is not.
TEST(SvgReader, RejectsMalformedDocuments) {
    const char* bad[] = {"",         "   ",          "<!-- open",      "<?xml",          "<svg",
                         "<svg a='1", "<svg / >",     "<svg>text",      "<svg><g></svg",  "<svg><![CDATA[ x",
                         "< svg/>",  "<svg =1/>",    "<svg><!-- x</svg>"};
    for (const char* text : bad) {
        SvgNode root;
        EXPECT_FALSE(parse(text, root)) << text;
    }
}

// One more group pushes the rect a level past the limit, and then the whole document fails instead
// of losing just that branch.
TEST(SvgReader, NestingDepthLimit) {
    SvgNode root;
    EXPECT_TRUE(parse(nested(kSvgMaxElementDepth - 1), root)); // the rect sits at depth 64
    EXPECT_FALSE(parse(nested(kSvgMaxElementDepth), root));
}

// setAttribute changes the first attribute of that name where it stands and appends a name it does
// not find; removeAttribute takes out every one of that name. So setting fill to green leaves the
// later blue, and removing fill drops both.
TEST(SvgNodeEdit, AttributeHelpers) {
    SvgNode n;
    n.name = "rect";
    n.attributes = {{"fill", "red"}, {"x", "1"}, {"fill", "blue"}};
    n.setAttribute("fill", "green");
    n.setAttribute("y", "2");
    EXPECT_EQ(written(n), "<rect fill=\"green\" x=\"1\" fill=\"blue\" y=\"2\"/>");
    n.removeAttribute("fill");
    EXPECT_EQ(written(n), "<rect x=\"1\" y=\"2\"/>");
    // A value holding both quote characters cannot end its attribute early.
    n.setAttribute("t", "a\"b'c");
    // With both kinds of quote in a value, double quotes delimit it and just those are escaped, so
    // the apostrophe stays. A value with double quotes alone is delimited by single ones instead.
    EXPECT_EQ(written(n), "<rect x=\"1\" y=\"2\" t=\"a&quot;b'c\"/>");
}

// Each use that finds its target becomes a g holding a copy of it. The copy loses its id, and the
// use loses its id, href, x, y and width while fill is kept. The offset goes after an existing
// transform, so in "scale(2) translate(0 1)" the shift of 1 is itself scaled to 2. A missing
// coordinate counts as 0, and a use whose target does not exist disappears.
TEST(SvgUse, ExpandsReferenceIntoTranslatedGroup) {
    SvgNode root;
    ASSERT_TRUE(parse("<svg><circle id=\"c\" r=\"3\"/><use href=\"#c\" x=\"5\" fill=\"red\" id=\"u\" width=\"9\"/>"
                      "<use xlink:href=\"#c\" transform=\"scale(2)\" y=\"1\"/><use href=\"#nope\"/></svg>",
                      root));
    std::map<std::string, const SvgNode*> ids;
    const SvgNode original = root; // the index must not see the tree it expands change
    // ids holds pointers to nodes of the copy, so the copy has to stay alive and unmoved until the
    // expansion is done.
    original.indexIds(ids);
    size_t budget = kSvgUseNodeBudget;
    ASSERT_TRUE(root.expandUse(ids, 0, budget));
    EXPECT_EQ(written(root), "<svg><circle id=\"c\" r=\"3\"/>"
                             "<g fill=\"red\" transform=\"translate(5 0)\"><circle r=\"3\"/></g>"
                             "<g transform=\"scale(2) translate(0 1)\"><circle r=\"3\"/></g></svg>");
}

TEST(SvgUse, SymbolBecomesGroup) {
    SvgNode root;
    ASSERT_TRUE(parse("<svg><symbol id=\"s\"><rect/></symbol><use href=\"#s\"/></svg>", root));
    std::map<std::string, const SvgNode*> ids;
    const SvgNode original = root; // the index must not see the tree it expands change
    original.indexIds(ids);
    size_t budget = kSvgUseNodeBudget;
    ASSERT_TRUE(root.expandUse(ids, 0, budget));
    // Child 0 is still the symbol's definition. In child 1 the outer g stands for the use and the
    // inner one for the symbol.
    EXPECT_EQ(written(root.children[1]), "<g><g><rect/></g></g>");
}

// Each expansion wraps a g around a fresh copy of the same use. Reaching the depth limit is no
// failure: the call answers true and leaves the innermost use in place.
TEST(SvgUse, SelfReferenceStopsAtDepthLimit) {
    SvgNode root;
    ASSERT_TRUE(parse("<svg><use id=\"u\" href=\"#u\"/></svg>", root));
    std::map<std::string, const SvgNode*> ids;
    const SvgNode original = root; // the index must not see the tree it expands change
    original.indexIds(ids);
    size_t budget = kSvgUseNodeBudget;
    ASSERT_TRUE(root.expandUse(ids, 0, budget));
    const SvgNode* node = &root.children[0];
    int groups = 0;
    while (node->name == "g") {
        ++groups;
        // Keeps the next line from reading a child that does not exist.
        ASSERT_EQ(node->children.size(), 1u);
        node = &node->children[0];
    }
    // The first expansion happens at depth 0, hence the extra one: a limit of 3 would allow depths
    // 0, 1, 2 and 3, which makes four groups.
    EXPECT_EQ(groups, kSvgMaxUseDepth + 1);
    EXPECT_EQ(node->name, "use");
}

namespace {

// Ten references per level, sixteen levels deep: 10^16 copies if expanded naively.
std::string useBomb(const std::string& prefix) {
    // Only the root and the use elements take the prefix. The others rely on the default
    // namespace, which is bound to the same URI, so to a namespace-aware parser the prefixed
    // document means the same as the plain one.
    std::string svg = "<" + prefix + "svg xmlns='http://www.w3.org/2000/svg' xmlns:s='http://www.w3.org/2000/svg' "
                      "xmlns:xlink='http://www.w3.org/1999/xlink' width='10' height='10'><defs>"
                      "<rect id='l0' width='1' height='1'/>";
    for (int level = 1; level <= 16; ++level) {
        svg += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i) svg += "<" + prefix + "use xlink:href='#l" + std::to_string(level - 1) + "'/>";
        svg += "</g>";
    }
    // A single use outside the defs sets off the whole chain, since definitions alone draw
    // nothing.
    return svg + "</defs><" + prefix + "use xlink:href='#l16'/></" + prefix + "svg>";
}

} // namespace

// The text itself is small, about 180 elements, so reading it succeeds; the cost appears only on
// expansion. Running out of budget makes expandUse answer false, unlike the depth limit.
TEST(SvgUse, FanOutBombIsRefused) {
    const std::string svg = useBomb("");
    SvgNode root;
    ASSERT_TRUE(parse(svg, root));
    std::map<std::string, const SvgNode*> ids;
    const SvgNode original = root; // the index must not see the tree it expands change
    original.indexIds(ids);
    size_t budget = kSvgUseNodeBudget;
    EXPECT_FALSE(root.expandUse(ids, 0, budget));
    EXPECT_FALSE(raster(svg).ok);
}

// Documents the reader gives up on go to the rasteriser unchanged, which would expand the
// references without any budget.
TEST(SvgUse, BombTheReaderCannotReadIsRefused) {
    std::string deep = useBomb("");
    const size_t body = deep.find("<defs>");
    // Makes room for 70 opening tags of three characters each, which the loop then writes over the
    // blanks at offsets 0, 3, 6 and so on. Seventy groups are more than the reader's depth limit
    // allows.
    deep.insert(body, std::string(70 * 3, ' '));
    for (int i = 0; i < 70; ++i) deep.replace(body + size_t(i) * 3, 3, "<g>");
    // The matching closing tags go before the last </svg>, so the document stays well formed and
    // its depth is the reason the reader gives up.
    deep.insert(deep.rfind("</svg>"), [] {
        std::string close;
        for (int i = 0; i < 70; ++i) close += "</g>";
        return close;
    }());
    EXPECT_FALSE(raster(deep).ok);
    EXPECT_FALSE(raster(useBomb("s:")).ok);
}

// A plain decimal is multiplied by 100 and written with at most six significant digits, so
// 0.1234567 gives 12.3457%. A leading blank or plus sign is dropped. Text with a unit, an exponent
// or no digits is returned as it came.
TEST(SvgGradient, FractionsBecomePercentages) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"1", "100%"},     {"0.25", "25%"}, {"0", "0%"},     {"100%", "100%"}, {"1px", "1px"},
                          {"-0.5", "-50%"},  {" .5", "50%"},  {"+1", "100%"},  {"", ""},         {"1e-1", "1e-1"},
                          {"0.1234567", "12.3457%"},          {"x", "x"},      {"-", "-"}};
    for (const Case& c : cases) EXPECT_EQ(fractionToPercent(c.in), c.out) << c.in;
}

// Without gradientUnits the bounding box applies, so the first gradient is rewritten as well. Its
// cx stays, as a linear gradient has no such coordinate. In userSpaceOnUse, x2='1' is a length of
// one unit, and turning it into 100% would change the picture.
TEST(SvgGradient, OnlyBoundingBoxGradientsAreRewritten) {
    SvgNode root;
    ASSERT_TRUE(parse("<svg><defs><linearGradient id='a' x2='1' y1='0.5' cx='1'/>"
                      "<radialGradient id='b' gradientUnits='objectBoundingBox' cx='.5' r='1px'/>"
                      "<linearGradient id='c' gradientUnits='userSpaceOnUse' x2='1'/></defs></svg>",
                      root));
    // Called on the root, it also reaches gradients nested inside defs.
    root.normalizeGradient();
    EXPECT_EQ(written(root), "<svg><defs><linearGradient id=\"a\" x2=\"100%\" y1=\"50%\" cx=\"1\"/>"
                             "<radialGradient id=\"b\" gradientUnits=\"objectBoundingBox\" cx=\"50%\" r=\"1px\"/>"
                             "<linearGradient id=\"c\" gradientUnits=\"userSpaceOnUse\" x2=\"1\"/></defs></svg>");
}

// An empty result from clipPathRef means there is no usable reference; a missing closing bracket
// counts as that. toMaskShape reduces a subtree to its geometry: style and clip-path go, and
// everything is filled opaque black without a stroke, because a clip region does not depend on how
// its shapes are painted.
TEST(SvgClip, ReferencesAndMaskShapes) {
    EXPECT_EQ(clipPathRef("url(#c1)"), "c1");
    EXPECT_EQ(clipPathRef(" url(#c1) "), "c1");
    EXPECT_EQ(clipPathRef("url(#c1"), "");
    EXPECT_EQ(clipPathRef("none"), "");

    SvgNode shape;
    ASSERT_TRUE(parse("<g style='fill:red' clip-path='url(#x)'><path fill='red' stroke='blue'/>t</g>", shape));
    shape.toMaskShape();
    // The path had fill and stroke already, so these keep their places and the two opacities
    // follow; on the group, stroke is new and comes last.
    EXPECT_EQ(written(shape), "<g fill=\"#000000\" fill-opacity=\"1\" opacity=\"1\" stroke=\"none\">"
                              "<path fill=\"#000000\" stroke=\"none\" fill-opacity=\"1\" opacity=\"1\"/>t</g>");
}

// The accumulator holds premultiplied floats, the layer straight-alpha bytes. With a = 128/255,
// about 0.502, red becomes 0.502, blue 1 - 0.502 = 0.498, and alpha 0.502 + 0.498 = 1.
TEST(SvgComposite, SourceOverInPremultipliedForm) {
    std::vector<float> acc{0, 0, 1, 1};            // opaque blue
    const std::vector<unsigned char> red{255, 0, 0, 128};
    // Of a mask only the alpha byte counts; 255 lets the layer through in full.
    const std::vector<unsigned char> halfMask{0, 0, 0, 255};
    compositeLayer(acc, red, &halfMask);
    const float a = 128 / 255.0f;
    EXPECT_NEAR(acc[0], a, 1e-5);
    EXPECT_NEAR(acc[2], 1 - a, 1e-5);
    EXPECT_NEAR(acc[3], 1, 1e-5);
    const std::vector<unsigned char> noMask{0, 0, 0, 0};
    // Zero mask alpha keeps even an opaque green layer out of the result.
    compositeLayer(acc, {0, 255, 0, 255}, &noMask);
    EXPECT_NEAR(acc[1], 0, 1e-6);
}

// The longer side becomes maxSize and the other follows in proportion: 10 by 40 at 236 is scaled
// by 5.9 to 59 by 236. Missing or percentage sizes fall back on the viewBox. A side that would
// round to nothing, here 0.01 times 0.1, is kept at one pixel.
TEST(SvgRaster, SizesFromTheLongerSide) {
    struct Case {
        std::string attrs;
        int maxSize, w, h;
    };
    const Case cases[] = {
        {"width='200' height='100'", 100, 100, 50},
        {"width='10' height='40'", 236, 59, 236},
        {"viewBox='0 0 30 10'", 90, 90, 30},
        {"width='100%' height='100%' viewBox='0 0 8 8'", 16, 16, 16},
        {"width='1000' height='0.01'", 100, 100, 1},
    };
    for (const Case& c : cases) {
        const Raster r = raster("<svg xmlns='http://www.w3.org/2000/svg' " + c.attrs + "/>", c.maxSize);
        ASSERT_TRUE(r.ok) << c.attrs;
        EXPECT_EQ(r.w, c.w) << c.attrs;
        EXPECT_EQ(r.h, c.h) << c.attrs;
    }
}

// Half-opaque red keeps its full 255 in the red channel; premultiplied output would have 128
// there.
TEST(SvgRaster, StraightAlphaOutput) {
    const Raster r = raster("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                            "<rect width='50' height='100' fill='#ff0000' fill-opacity='0.5'/></svg>");
    ASSERT_TRUE(r.ok);
    expectColour(r.at(25, 50), {255, 0, 0, 128}, "half red");
    expectColour(r.at(75, 50), kClear, "nothing drawn");
}

TEST(SvgRaster, UseAndGradientsRender) {
    const Raster r = raster(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'>"
        "<defs><linearGradient id='g' x2='1'><stop offset='0' stop-color='#000'/>"
        "<stop offset='1' stop-color='#fff'/></linearGradient>"
        "<rect id='r' width='40' height='40' fill='#0000ff'/></defs>"
        "<use xlink:href='#r' x='60'/><rect y='60' width='100' height='40' fill='url(#g)'/></svg>");
    ASSERT_TRUE(r.ok);
    // The use shifts the rect to x 60 to 100. The point (20, 20) lies where the definition would
    // show if defs were drawn.
    expectColour(r.at(80, 20), kBlue, "used rect moved right");
    expectColour(r.at(20, 20), kClear, "original stays a definition");
    // The ramp runs from black to white over the full width, so x = 5 is near 14 and x = 95 near
    // 243; the bounds leave room for interpolation. If x2='1' were taken as one unit, the left end
    // would be white already.
    EXPECT_LT(r.at(5, 80)[0], 40);
    EXPECT_GT(r.at(95, 80)[0], 215);
}

// The second child is clipped by a circle; the third, unclipped, is drawn over both.
TEST(SvgRaster, ClippedChildIsMaskedLayer) {
    // The clip circle has no fill and a red stroke, yet its whole disc must clip, since only its
    // geometry matters.
    const Raster r = raster("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                            "<clipPath id='c'><circle cx='50' cy='50' r='20' fill='none' stroke='red'/></clipPath>"
                            "<rect width='100' height='100' fill='#0000ff'/>"
                            "<rect width='100' height='100' fill='#ff0000' clip-path='url(#c)'/>"
                            "<rect x='45' y='45' width='10' height='10' fill='#008000'/></svg>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.w, 100);
    // (40, 50) is 10 from the centre of a circle of radius 20, (5, 5) is far outside it, and (50,
    // 50) lies in the green square, which shows only if document order survives the split into
    // layers.
    expectColour(r.at(40, 50), kRed, "inside the circle");
    expectColour(r.at(5, 5), kBlue, "outside the circle");
    expectColour(r.at(50, 50), kGreen, "drawn over both");
}

// The 300 rects share one clipPath but each is a clipped child of its own. Past the limit the
// whole document is refused instead of being drawn with layers left out.
TEST(SvgRaster, TooManyClipLayersAreRefused) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                      "<clipPath id='c'><rect width='5' height='5'/></clipPath>";
    for (int i = 0; i < 300; ++i) svg += "<rect width='10' height='10' clip-path='url(#c)'/>";
    EXPECT_FALSE(raster(svg + "</svg>").ok);
}

// Being unreadable for the front end is not by itself a reason to refuse: neither document carries
// references, filters or entity declarations.
TEST(SvgRaster, DocumentsTheFrontEndCannotReadGoToTheRasteriserUnchanged) {
    // A prefixed root name and nesting past the reader's limit both still render.
    const Raster prefixed = raster("<?xml version='1.0'?><!-- x --><s:svg xmlns:s='http://www.w3.org/2000/svg' "
                                   "width='10' height='10'><s:rect width='10' height='10' fill='#f00'/></s:svg>");
    ASSERT_TRUE(prefixed.ok);
    expectColour(prefixed.at(5, 5), kRed, "prefixed root");

    std::string deep = nested(kSvgMaxElementDepth + 4);
    // Replaces the five characters of the bare <svg> tag, as the rasteriser needs a namespace and
    // a size. The rect, seven characters long, is then given a size and colour that can be
    // checked.
    deep.replace(0, 5, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>");
    deep.replace(deep.find("<rect/>"), 7, "<rect width='10' height='10' fill='#f00'/>");
    const Raster r = raster(deep);
    ASSERT_TRUE(r.ok);
    expectColour(r.at(5, 5), kRed, "deep");
}

// In the last document each entity is ten times the one before: a is 10 characters, b 100, and h
// 10^8, so the text element would grow to 4 * 10^8 characters.
TEST(SvgRaster, HostileOrBrokenDocumentsFail) {
    const std::string cases[] = {
        "",
        "garbage",
        "<svg xmlns='http://www.w3.org/2000/svg'/>",                          // no size at all
        "<svg xmlns='http://www.w3.org/2000/svg' width='-5' height='5'/>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='nan' height='5'/>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect",
        // An entity expansion bomb handed on unchanged because the front end cannot read the root.
        "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
        "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
        "<s xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>&h;&h;&h;&h;</text></s>",
    };
    for (const std::string& svg : cases) {
        const Raster r = raster(svg);
        EXPECT_FALSE(r.ok) << svg.substr(0, 60);
    }
}

// The XML library expands entities before anything of ours could weigh them (and leaks what a
// refused bomb allocated): a document that declares any is refused before it gets there, without
// a line (what the player hears of a refused picture is its caller's business).
TEST(SvgRaster, EntityDeclarationsNeverReachTheRasteriser) {
    // The entity expands to just three letters, so the refusal rests on the declaration being
    // there and not on how large it would grow.
    const std::string harmless = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY c 'red'>]>"
                                 "<s xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                 "<rect width='4' height='4' fill='&c;'/></s>";
    // Capturing stderr itself also catches a line that a library prints on its own.
    testing::internal::CaptureStderr();
    const Raster r = raster(harmless);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(log, "");
}

// Filters whose cost grows with a number in the document: octave counts are clamped (nothing
// past ten octaves shows in 8 bits), and what cannot be clamped without changing the picture is
// refused, naming the reason to the caller and logging nothing.
TEST(SvgFilters, CostlyFiltersAreClampedOrRefused) {
    auto doc = [](const std::string& body) {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>" + body + "</svg>";
    };
    auto primitives = [](int n) {
        std::string out = "<filter id='f'>";
        for (int i = 0; i < n; ++i) out += "<feOffset dx='1'/>";
        return out + "</filter>";
    };
    auto users = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "<rect width='4' height='4' filter='url(#f)'/>";
        return out;
    };
    // svg goes through both boundFilters and the full rasteriser path; refused and octaves say
    // what each has to show.
    struct Case {
        const char* what;
        std::string svg;
        std::string refused; // start of the reason; empty: drawn
        std::string octaves; // numOctaves after the front end, when there is one
    };
    // Passes are the number of filtered elements times the primitives in their filter: 128 rects
    // with 2 primitives reach the limit of 256, and 129 make 258. When a style sheet sets a
    // filter, elements count although they carry no filter attribute, so 130 rects with 2
    // primitives are too many.
    const Case cases[] = {
        {"a billion octaves", doc("<filter id='f'><feTurbulence baseFrequency='0.05' numOctaves='1000000000'/></filter>" + users(1)), "", "10"},
        {"ten octaves stay", doc("<filter id='f'><feTurbulence numOctaves='10'/></filter>" + users(1)), "", "10"},
        {"three octaves stay", doc("<filter id='f'><feTurbulence numOctaves='3'/></filter>" + users(1)), "", "3"},
        {"large convolution", doc("<filter id='f'><feConvolveMatrix order='10' kernelMatrix='1'/></filter>" + users(1)),
         "feConvolveMatrix order=\"10\"", ""},
        {"small convolution", doc("<filter id='f'><feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0'/></filter>" + users(1)), "", ""},
        {"primitives at the limit", doc(primitives(int(kSvgMaxFilterPrimitives)) + users(1)), "", ""},
        {"one primitive too many", doc(primitives(int(kSvgMaxFilterPrimitives) + 1) + users(1)), "zu viele Filterelemente (33)", ""},
        {"passes at the limit", doc(primitives(2) + users(int(kSvgMaxFilterPasses / 2))), "", ""},
        {"one pass too many", doc(primitives(2) + users(int(kSvgMaxFilterPasses / 2) + 1)), "zu viele Filteranwendungen (129 x 2)", ""},
        {"a style sheet may filter every element",
         doc("<style>rect{filter:url(#f)}</style>" + primitives(2) + std::string(200, ' ') + [] {
             std::string r;
             for (int i = 0; i < 130; ++i) r += "<rect width='1' height='1'/>";
             return r;
         }()),
         "zu viele Filteranwendungen", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SvgNode root;
        ASSERT_TRUE(parse(c.svg, root));
        // boundFilters clamps octaves in the tree it is given and returns the reason for a
        // refusal, or an empty string when the document may be drawn.
        const std::string refused = boundFilters(root);
        EXPECT_EQ(refused.substr(0, c.refused.size()), c.refused);
        // With no refusal expected, the prefix comparison above compares two empty strings and
        // passes whatever came back, so emptiness is checked separately.
        EXPECT_EQ(refused.empty(), c.refused.empty()) << refused;
        if (!c.octaves.empty()) {
            const std::string text = written(root);
            EXPECT_NE(text.find("numOctaves=\"" + c.octaves + "\""), std::string::npos) << text;
        }
        testsupport::LogCapture log;
        // Starts again from the text and not from the tree bounded above, so it shows that the
        // full path applies the same limits by itself.
        const Raster r = raster(c.svg, 16);
        EXPECT_EQ(r.ok, c.refused.empty());
        EXPECT_EQ(log.text(), "");
    }
}

// A document the reader cannot take goes to the rasteriser unchanged, so it may carry no filter;
// it is refused without a line.
TEST(SvgFilters, DocumentsTheReaderCannotTakeCarryNoFilters) {
    testsupport::LogCapture log;
    // In a document the reader can take, this octave count is clamped and the picture drawn. Here
    // there is no tree to clamp it in, so the filter's presence alone leads to refusal.
    EXPECT_FALSE(raster("<s:svg xmlns:s='http://www.w3.org/2000/svg' width='10' height='10'><s:filter id='f'>"
                        "<s:feTurbulence numOctaves='1000000000'/></s:filter>"
                        "<s:rect width='10' height='10' filter='url(#f)'/></s:svg>")
                     .ok);
    EXPECT_EQ(log.text(), "");
}

// Limits that hold before anything is read: size and element count, each just past its limit;
// refused without a line.
TEST(SvgRaster, OversizedDocumentsAreRefusedBeforeTheyAreRead) {
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>";
    std::string many = head;
    // The root counts as an element too, so this many groups make one more than allowed.
    for (size_t i = 0; i < kSvgMaxElements; ++i) many += "<g/>";
    many += "</svg>";
    // The 6 is the length of "</svg>", which makes the text exactly kSvgMaxBytes long; the blank
    // added in the loop takes it one byte over. Padding with blanks keeps the element count at
    // one, so size alone decides.
    const std::string large = head + std::string(kSvgMaxBytes - head.size() - 6, ' ') + "</svg>";
    for (const std::string& svg : {many, large + " "}) {
        testsupport::LogCapture log;
        EXPECT_FALSE(raster(svg).ok);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_TRUE(raster(large).ok); // at the size limit itself
}

// The file on disk is a real PNG, so a blank pixel means it was not loaded and not that it failed
// to decode. The reference is skipped and the rest of the document still renders.
TEST(SvgRaster, LocalFilesAreNeverRead) {
    testsupport::TempFolder dir;
    const std::string png = imgtest::encodePng(imgtest::quadrantImage(4, 4), 4, 4);
    testsupport::writeText(dir / "secret.png", png);
    const Raster r = raster("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='10' height='10'><image width='10' height='10' xlink:href='file://" +
                            (dir / "secret.png").string() + "'/></svg>");
    ASSERT_TRUE(r.ok);
    expectColour(r.at(5, 5), kClear, "external image not loaded");
}
