/*
 * Turns SVG text into straight RGBA pixels: the text is parsed into a tree of SvgNode, the tree is
 * rewritten and checked against limits, then written back to text that librsvg draws on a cairo
 * surface. The steps depend on their order: references are expanded first, so that the filter
 * check and the clip path index see the copied elements too. Children of the root that name a
 * known clip path are drawn as separate layers with a mask and merged in compositeLayer; without
 * such children the whole tree is drawn once. All layers share the canvas that the first
 * rasterisation settled. Text that the reader cannot parse goes to the renderer as it is, unless
 * it mentions references or filters.
 */
#include "ui/svg.h"

#include "ui/image_decode.h"

#include "app/lazy_library.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A document with more clipped layers than this is refused: each layer is two full rasterisations,
// so a hostile file could otherwise keep a worker busy for minutes.
constexpr int kSvgMaxClipLayers = 256;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Unlike std::isalpha this does not depend on the locale and is defined for negative char values,
// which the bytes of UTF-8 text can be.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text nodes count as well as elements, and the node itself is included, so the result is at least
// 1. expandUse uses it as the price of copying a subtree.
size_t countNodes(const SvgNode& node) {
    size_t n = 1;
    for (const SvgNode& child : node.children) n += countNodes(child);
    return n;
}

// Writes the tag without its end: the caller adds ">" or "/>" depending on whether content
// follows. Values go out as they were read, so the quote sign has to be chosen to suit them: a
// value holding only double quotes is wrapped in single ones, and one without double quotes in
// double ones.
void writeElementOpen(const SvgNode& node, std::string& out) {
    out += '<';
    out += node.name;
    for (const auto& [key, value] : node.attributes) {
        out += ' ';
        out += key;
        out += '=';
        const bool hasDouble = value.find('"') != std::string::npos;
        const bool hasSingle = value.find('\'') != std::string::npos;
        if (hasDouble && !hasSingle) {
            out += '\'';
            out += value;
            out += '\'';
        } else if (hasDouble) {
            // Both quote characters (possible only in an unquoted source value): escape so the
            // attribute cannot end early and turn the rest into markup.
            out += '"';
            // Just the double quote needs replacing, because it is the sign that wraps this value;
            // entities already in the value stay as they are.
            for (char c : value) {
                if (c == '"') out += "&quot;";
                else out += c;
            }
            out += '"';
        } else {
            out += '"';
            out += value;
            out += '"';
        }
    }
}

// The SVG renderer is opened when the first picture needs it: it brings dozens of libraries with
// it that would otherwise be loaded before the first frame.
namespace rsvg {

// The one list of library functions used here. It is expanded twice, once into the names given to
// the library set and once into the callable wrappers, so a function added here gets both and the
// two cannot drift apart.
#define VRL_RSVG_FUNCTIONS(X)                                                                                      \
    X(cairo_create) X(cairo_destroy) X(cairo_image_surface_create) X(cairo_image_surface_get_data)                 \
    X(cairo_image_surface_get_stride) X(cairo_status) X(cairo_surface_destroy) X(cairo_surface_flush)              \
    X(cairo_surface_status) X(g_error_free) X(g_object_unref) X(rsvg_handle_get_intrinsic_dimensions)              \
    X(rsvg_handle_get_intrinsic_size_in_pixels) X(rsvg_handle_new_from_data) X(rsvg_handle_render_document)        \
    X(rsvg_handle_set_dpi)

// The set is a function-local static: it is built on the first call, exactly once even when
// several threads arrive together.
LazyLibraries& libraries() {
#define VRL_RSVG_NAME(name) #name,
    static LazyLibraries set("SVG-Renderer",
                             {"libglib-2.0.so.0", "libgobject-2.0.so.0", "libcairo.so.2", "librsvg-2.so.2"},
                             {VRL_RSVG_FUNCTIONS(VRL_RSVG_NAME)});
#undef VRL_RSVG_NAME
    return set;
}

// Each wrapper has the name of the C function and takes its pointer type from the library's
// header, so calls through rsvg:: are checked against the real signature. It is handed the
// function libraries itself, not the set that function returns.
#define VRL_RSVG_DECLARE(name) const LazyFn<decltype(&::name)> name{libraries, #name};
VRL_RSVG_FUNCTIONS(VRL_RSVG_DECLARE)
#undef VRL_RSVG_DECLARE

} // namespace rsvg

// The deleters go through the lazily loaded functions too, so objects held by them must be created
// after the libraries were loaded, as rasterizeSvgFragment does.
struct RsvgHandleDeleter {
    void operator()(RsvgHandle* h) const { rsvg::g_object_unref(h); }
};
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { rsvg::cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { rsvg::cairo_destroy(c); }
};

// Gives the size in pixels, or false when neither absolute lengths nor a view box yield one. Zero,
// negative and non-finite sizes are refused here because the caller divides by the longer side.
bool documentSize(RsvgHandle* handle, double& width, double& height) {
    width = 0;
    height = 0;
    if (!rsvg::rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        // No absolute width and height: the view box gives the size, as it would for a browser.
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength w{}, h{};
        RsvgRectangle viewBox{};
        rsvg::rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
        if (!hasViewBox) return false;
        width = viewBox.width;
        height = viewBox.height;
    }
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

// An element's name without its namespace prefix.
std::string_view localName(std::string_view name) {
    // The last colon counts: "svg:use" gives "use", and a name without a colon comes back whole.
    // The result is a view into the argument, which must outlive it.
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A filter primitive: "fe" and a capital letter (feGaussianBlur, feTurbulence ...).
bool isFilterPrimitive(std::string_view local) {
    return local.size() > 2 && local[0] == 'f' && local[1] == 'e' && local[2] >= 'A' && local[2] <= 'Z';
}

// True when the text has an element whose name (with or without a namespace prefix) matches.
template <class Match>
bool mentionsElement(const std::string& text, Match match) {
    // A plain text scan that needs no well-formed document, so it also works where the reader
    // failed. It looks inside comments and CDATA as well and may therefore report an element that
    // is not really there. A closing tag gives an empty name, since the scan stops at its slash.
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && !isSpace(text[end]) && text[end] != '>' && text[end] != '/') ++end;
        if (match(localName(std::string_view(text.data() + at + 1, end - at - 1)))) return true;
    }
    return false;
}

bool mentionsUse(const std::string& text) {
    return mentionsElement(text, [](std::string_view n) { return n == "use"; });
}

bool mentionsFilter(const std::string& text) {
    return mentionsElement(text, [](std::string_view n) { return n == "filter" || isFilterPrimitive(n); });
}

// Elements in the text: every '<' that opens one (not a closing tag, comment or declaration).
size_t elementCount(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        // A '<' as the very last character is treated like a closing tag and not counted. One
        // inside a comment or an attribute value does count, so the number can be higher than that
        // of the real elements.
        const char next = at + 1 < text.size() ? text[at + 1] : '/';
        if (next != '/' && next != '!' && next != '?') ++n;
    }
    return n;
}

// The numbers of an attribute value separated by blanks or commas; false when one is no number.
bool numbersOf(const std::string& value, std::vector<double>& out) {
    // "3, 5" gives {3, 5}. An empty or blank value gives false, and so does "3 x", though out then
    // already holds the 3; callers must look at the result before the numbers.
    out.clear();
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end) {
        while (p < end && (isSpace(*p) || *p == ',')) ++p;
        if (p == end) break;
        // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over
        // first.
        if (*p == '+') ++p;
        double number = 0;
        const auto parsed = std::from_chars(p, end, number);
        if (parsed.ec != std::errc()) return false;
        out.push_back(number);
        p = parsed.ptr;
    }
    return !out.empty();
}

// Totals over one whole walk of the tree; boundFilters multiplies users by primitives to estimate
// the drawing work.
struct FilterCount {
    size_t elements = 0;
    size_t primitives = 0;
    size_t users = 0;
    bool styleSheetFilters = false;
};

// Clamps what can be clamped and returns the first reason to refuse the document, if any.
std::string walkFilters(SvgNode& node, FilterCount& count) {
    // Walks depth first and adds to the shared count. An empty result means nothing was refused;
    // otherwise the text names the offending attribute and the walk ends at once, leaving the
    // counts incomplete. Text nodes have no name and are not counted.
    if (node.name.empty()) return {};
    ++count.elements;
    const std::string_view local = localName(node.name);
    std::vector<double> numbers;
    if (isFilterPrimitive(local)) {
        ++count.primitives;
        if (local == "feTurbulence") {
            const std::string* octaves = node.attribute("numOctaves");
            // Too many octaves are lowered in the tree itself, so the text written from it later
            // carries the lower number. A value that does not parse is left alone.
            if (octaves && numbersOf(*octaves, numbers) && numbers[0] > kSvgMaxTurbulenceOctaves)
                node.setAttribute("numOctaves", std::to_string(kSvgMaxTurbulenceOctaves));
        } else if (local == "feConvolveMatrix") {
            const std::string* order = node.attribute("order");
            // One or two numbers may be given, and each is checked. The negated comparison also
            // refuses NaN, which from_chars can return and which would pass a plain "greater than"
            // test.
            if (order && numbersOf(*order, numbers))
                for (double o : numbers)
                    if (!(o <= kSvgMaxConvolveOrder)) return "feConvolveMatrix order=\"" + *order + "\"";
        }
    }
    const std::string* filter = node.attribute("filter");
    const std::string* style = node.attribute("style");
    // A style attribute counts as soon as the word "filter" occurs in it, whatever its value, so
    // this can count too many users. An element with both attributes counts once.
    if ((filter && *filter != "none") || (style && style->find("filter") != std::string::npos)) ++count.users;
    // Style rules are not matched to elements; the mere word in the sheet's text is noted, and
    // boundFilters then takes every element for a user.
    if (local == "style")
        for (const SvgNode& child : node.children)
            if (child.text.find("filter") != std::string::npos) count.styleSheetFilters = true;
    for (SvgNode& child : node.children) {
        std::string refused = walkFilters(child, count);
        if (!refused.empty()) return refused;
    }
    return {};
}

} // namespace

// Returns the first match or null. The pointer leads into the attribute list, so adding or
// removing attributes on this node can leave it dangling.
const std::string* SvgNode::attribute(const std::string& key) const {
    for (const auto& [k, v] : attributes) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Replaces the first attribute of that name in place, keeping its position, or appends a new one.
void SvgNode::setAttribute(const std::string& key, const std::string& value) {
    for (auto& [k, v] : attributes) {
        if (k == key) {
            v = value;
            return;
        }
    }
    attributes.emplace_back(key, value);
}

// Removes every attribute of that name; the reader keeps duplicates, so there can be more than
// one.
void SvgNode::removeAttribute(const std::string& key) {
    std::erase_if(attributes, [&](const auto& a) { return a.first == key; });
}

// An empty name marks a text node, whose text goes out unchanged. As the reader stores text and
// values without decoding entities, no escaping is needed on the way back.
void SvgNode::write(std::string& out) const {
    if (name.empty()) {
        out += text;
        return;
    }
    writeElementOpen(*this, out);
    if (children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const SvgNode& child : children) child.write(out);
    out += "</";
    out += name;
    out += '>';
}

// The map holds pointers into this tree, so the tree must outlive it and must not be changed while
// the map is in use.
void SvgNode::indexIds(std::map<std::string, const SvgNode*>& ids) const {
    if (!name.empty()) {
        const std::string* id = attribute("id");
        if (id && !id->empty()) ids.emplace(*id, this); // the first element of an id keeps it
    }
    for (const SvgNode& child : children) child.indexIds(ids);
}

// Replaces each "use" below this node by a group that holds a copy of what it refers to. The ids
// must point into a different tree than the one being rewritten. False means that the budget ran
// out, and the tree is then only partly expanded.
bool SvgNode::expandUse(const std::map<std::string, const SvgNode*>& ids, int depth, size_t& budget) {
    // Depth grows with each expansion inside an expansion, not with ordinary nesting of elements,
    // so a reference that leads back to itself stops here if the budget has not ended it before.
    if (depth > kSvgMaxUseDepth) return true;
    for (SvgNode& child : children) {
        if (child.name != "use") {
            if (!child.expandUse(ids, depth, budget)) return false;
            continue;
        }
        const std::string ref = hrefRef(child);
        auto target = ref.empty() ? ids.end() : ids.find(ref);
        if (target == ids.end()) {
            // A reference that is missing, external or unknown leaves an empty text node, which
            // writes nothing. Assigning instead of erasing keeps the loop over children valid.
            child = SvgNode{};
            continue;
        }
        // Each expansion copies the referenced subtree; a few references that each fan out to
        // many more grow exponentially with depth, so the copies share one budget.
        const size_t cost = countNodes(*target->second) + 1;
        // The extra 1 pays for the group around the copy: a target of one group with three shapes
        // and no text between them costs 5. Comparing before subtracting keeps the unsigned budget
        // from wrapping round.
        if (cost > budget) return false;
        budget -= cost;

        SvgNode group;
        group.name = "g";
        // These attributes belong to the reference, not to a group: x and y return as a
        // translation below, and the rest is dropped. Everything else, such as fill or transform,
        // is carried over so that the copy inherits it.
        static const char* const dropped[] = {"href", "xlink:href", "width", "height", "id", "x", "y"};
        for (const auto& attr : child.attributes) {
            if (std::find_if(std::begin(dropped), std::end(dropped),
                             [&](const char* d) { return attr.first == d; }) == std::end(dropped))
                group.attributes.push_back(attr);
        }
        const std::string* x = child.attribute("x");
        const std::string* y = child.attribute("y");
        if (x || y) {
            // The element's own transform comes first and the offset last, so the offset is
            // applied in the transformed coordinates: transform "scale(2)" with x 10 gives
            // "scale(2) translate(10 0)". This overwrites the plain transform copied above.
            const std::string* own = child.attribute("transform");
            std::string transform = own ? *own + " " : std::string();
            transform += "translate(" + (x ? *x : std::string("0")) + " " + (y ? *y : std::string("0")) + ")";
            group.setAttribute("transform", transform);
        }
        SvgNode copy = *target->second;
        // The copy loses its id so that the id is not repeated in the tree. A symbol draws nothing
        // by itself and would stay invisible, so it becomes a group.
        copy.removeAttribute("id");
        if (copy.name == "symbol") copy.name = "g";
        group.children.push_back(std::move(copy));
        // The copy may contain references or be one itself, so the group is expanded before it
        // takes the place of the element. That assignment ends the life of the attributes x, y and
        // own point to.
        if (!group.expandUse(ids, depth + 1, budget)) return false;
        child = std::move(group);
    }
    return true;
}

// A missing or empty gradientUnits counts as bounding box units, which is the default in SVG.
bool SvgNode::usesBoundingBoxUnits() const {
    const std::string* units = attribute("gradientUnits");
    return !units || units->empty() || *units == "objectBoundingBox";
}

// Rewrites plain fractions as percentages, which mean the same in bounding box units: x2="0.5"
// becomes x2="50%". Gradients in user space are left alone, as their numbers are lengths there.
void SvgNode::normalizeGradient() {
    if ((name == "linearGradient" || name == "radialGradient") && usesBoundingBoxUnits()) {
        static const char* const linear[] = {"x1", "y1", "x2", "y2"};
        static const char* const radial[] = {"cx", "cy", "r", "fx", "fy"};
        const bool isLinear = name == "linearGradient";
        for (auto& [key, value] : attributes) {
            const bool listed = isLinear ? std::find(std::begin(linear), std::end(linear), key) != std::end(linear)
                                         : std::find(std::begin(radial), std::end(radial), key) != std::end(radial);
            if (listed) value = fractionToPercent(value);
        }
    }
    for (SvgNode& child : children) child.normalizeGradient();
}

// Makes the shape and everything in it fully opaque without a stroke. The colour does not matter,
// since compositeLayer reads nothing but the alpha of a mask. The style attribute has to go
// because its properties would win over the attributes set here.
void SvgNode::toMaskShape() {
    if (name.empty()) return;
    setAttribute("fill", "#000000");
    setAttribute("fill-opacity", "1");
    setAttribute("opacity", "1");
    setAttribute("stroke", "none");
    removeAttribute("style");
    removeAttribute("clip-path");
    for (SvgNode& child : children) child.toMaskShape();
}

// Text nodes count as non-rendering too, so blanks between elements do not become layers. Callers
// that collect definitions must test for an empty name as well.
bool SvgNode::isNonRendering() const {
    static const char* const names[] = {"defs",           "title",    "desc", "style",  "metadata", "linearGradient",
                                        "radialGradient", "clipPath", "mask", "filter", "symbol",   "pattern"};
    if (name.empty()) return true;
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Also reads attribute names and unquoted values. It stops on the delimiter without consuming it;
// an empty result means that a delimiter or the end of the text came at once, which parseElement
// takes as malformed for names.
std::string SvgXmlReader::readName() {
    const size_t start = pos;
    while (pos < size) {
        const char c = text[pos];
        if (isSpace(c) || c == '=' || c == '>' || c == '/') break;
        ++pos;
    }
    return std::string(text + start, pos - start);
}

namespace {

// Compares without moving the position. The length is checked first, so nothing beyond size is
// read and the text needs no terminating zero.
bool startsAt(const SvgXmlReader& r, const char* token) {
    const size_t n = std::strlen(token);
    return r.pos + n <= r.size && std::memcmp(r.text + r.pos, token, n) == 0;
}

// Moves past the next occurrence of token; false when there is none.
bool skipPast(SvgXmlReader& r, const char* token) {
    const size_t n = std::strlen(token);
    const std::string_view rest(r.text + r.pos, r.size - r.pos);
    const size_t at = rest.find(std::string_view(token, n));
    if (at == std::string_view::npos) return false;
    r.pos += at + n;
    return true;
}

void skipSpace(SvgXmlReader& r) {
    while (r.pos < r.size && isSpace(r.text[r.pos])) ++r.pos;
}

} // namespace

// Skips whatever precedes the root element and parses that element; text after it is not looked
// at. False when there is no element or a construct is not closed.
bool SvgXmlReader::parseDocument(SvgNode& root) {
    while (true) {
        skipSpace(*this);
        if (pos >= size) return false;
        if (startsAt(*this, "<?")) {
            pos += 2;
            if (!skipPast(*this, "?>")) return false;
        } else if (startsAt(*this, "<!--")) {
            pos += 4;
            if (!skipPast(*this, "-->")) return false;
        } else if (startsAt(*this, "<!")) {
            pos += 2;
            if (!skipPast(*this, ">")) return false;
        } else if (text[pos] == '<') {
            return parseElement(root, 0);
        } else {
            // Stray characters are passed one at a time. This also gets over the end of a document
            // type with inner declarations: the skip above stops at the first '>', and the
            // remaining "]>" is passed here.
            ++pos;
        }
    }
}

// Expects the position on '<' and leaves it just behind the element. On false the node may be
// partly filled and must not be used. The depth limit bounds this recursion and with it those that
// later walk the tree.
bool SvgXmlReader::parseElement(SvgNode& node, int depth) {
    if (depth > kSvgMaxElementDepth) return false;
    if (pos >= size || text[pos] != '<') return false;
    ++pos;
    node.name = readName();
    if (node.name.empty()) return false;
    while (true) {
        skipSpace(*this);
        if (pos >= size) return false;
        const char c = text[pos];
        if (c == '/') {
            if (pos + 1 < size && text[pos + 1] == '>') {
                pos += 2;
                return true;
            }
            return false;
        }
        if (c == '>') {
            ++pos;
            break;
        }
        std::string key = readName();
        if (key.empty()) return false;
        std::string value;
        skipSpace(*this);
        // An attribute without "=" is kept with an empty value.
        if (pos < size && text[pos] == '=') {
            ++pos;
            skipSpace(*this);
            if (pos < size && (text[pos] == '"' || text[pos] == '\'')) {
                const char quote = text[pos++];
                const char* end = static_cast<const char*>(std::memchr(text + pos, quote, size - pos));
                if (!end) return false;
                // The value is taken byte for byte between its quotes, entities undecoded, which
                // is what lets writeElementOpen put it out again unchanged.
                value.assign(text + pos, end);
                pos = size_t(end - text) + 1;
            } else {
                value = readName();
            }
        }
        node.attributes.emplace_back(std::move(key), std::move(value));
    }

    while (pos < size) {
        if (startsAt(*this, "</")) {
            // The result of the skip is that of the element: false when the text ends inside the
            // closing tag.
            return skipPast(*this, ">");
        }
        if (startsAt(*this, "<!--")) {
            pos += 4;
            if (!skipPast(*this, "-->")) return false;
            continue;
        }
        if (startsAt(*this, "<![CDATA[")) {
            // The section is stored with its opening and closing marks as a text node, so writing
            // it back restores it exactly. Comments, by contrast, are dropped.
            const size_t start = pos;
            if (!skipPast(*this, "]]>")) return false;
            SvgNode cdata;
            cdata.text.assign(text + start, pos - start);
            node.children.push_back(std::move(cdata));
            continue;
        }
        if (text[pos] == '<') {
            SvgNode child;
            if (!parseElement(child, depth + 1)) return false;
            node.children.push_back(std::move(child));
            continue;
        }
        const char* lt = static_cast<const char*>(std::memchr(text + pos, '<', size - pos));
        // Without another '<' the element can have no closing tag, so the document is cut short.
        if (!lt) return false;
        SvgNode textNode;
        textNode.text.assign(text + pos, lt);
        node.children.push_back(std::move(textNode));
        pos = size_t(lt - text);
    }
    return false;
}

// Stores copies, so the elements may be removed from the tree afterwards. The first clip path of
// an id wins, and the inside of a clip path is not searched.
void indexClipPaths(const SvgNode& node, std::map<std::string, SvgNode>& clips) {
    if (node.name == "clipPath") {
        const std::string* id = node.attribute("id");
        if (id && !id->empty() && clips.find(*id) == clips.end()) clips.emplace(*id, node);
        return;
    }
    for (const SvgNode& child : node.children) indexClipPaths(child, clips);
}

// "url(#a)" gives "a"; the 5 is the length of "url(#". An empty result means no reference to an id
// was found.
std::string clipPathRef(const std::string& value) {
    if (value.size() <= 4) return {};
    const size_t start = value.find("url(#");
    if (start == std::string::npos) return {};
    const size_t end = value.find(')', start + 5);
    if (end == std::string::npos) return {};
    return value.substr(start + 5, end - start - 5);
}

// href wins over xlink:href even when its value is unusable. "#a" gives "a"; a lone "#" or a
// reference to another document gives an empty string.
std::string hrefRef(const SvgNode& node) {
    const std::string* href = node.attribute("href");
    if (!href) href = node.attribute("xlink:href");
    if (!href || href->size() <= 1 || (*href)[0] != '#') return {};
    return href->substr(1);
}

// "0.5" gives "50%" and "0.333333333" gives "33.3333%". A value that has a percent sign or any
// letter, be it a unit or an exponent, comes back unchanged, as does one that is no number.
std::string fractionToPercent(const std::string& value) {
    for (char c : value) {
        if (c == '%' || isAsciiLetter(c)) return value;
    }
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end && isSpace(*p)) ++p;
    if (p < end && *p == '+') ++p;
    double number = 0;
    const auto parsed = std::from_chars(p, end, number);
    if (parsed.ec != std::errc()) return value;
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, number * 100, std::chars_format::general, 6);
    if (printed.ec != std::errc()) return value;
    return std::string(buffer, printed.ptr) + "%";
}

// Lays the layer over the accumulator, with the mask's alpha scaling the layer's. The layer holds
// straight colours, the accumulator premultiplied ones, so colours are multiplied by alpha on the
// way in: white at alpha 51 over nothing gives 0.2 in all four channels. A mask with too few
// pixels leaves the accumulator untouched.
void compositeLayer(std::vector<float>& accumulator, const std::vector<unsigned char>& layer,
                    const std::vector<unsigned char>* mask) {
    const size_t n = std::min(accumulator.size(), layer.size()) / 4;
    if (mask && mask->size() / 4 < n) return;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* src = &layer[i * 4];
        float alpha = src[3] / 255.0f;
        if (mask) alpha *= (*mask)[i * 4 + 3] / 255.0f;
        if (alpha <= 0) continue;
        float* dst = &accumulator[i * 4];
        for (int c = 0; c < 3; ++c) dst[c] = src[c] / 255.0f * alpha + (1 - alpha) * dst[c];
        dst[3] = alpha + (1 - alpha) * dst[3];
    }
}

// Builds a document with the root's own tag around the given nodes. Since every fragment keeps the
// root's attributes, size and view box are the same for all, and their pixels line up. Definitions
// come first, and none of the pointers may be null.
std::string serializeSvgFragment(const SvgNode& root, const std::vector<const SvgNode*>& defs,
                                 const std::vector<const SvgNode*>& nodes) {
    std::string out;
    writeElementOpen(root, out);
    if (defs.empty() && nodes.empty()) {
        out += "/>";
        return out;
    }
    out += '>';
    for (const SvgNode* def : defs) def->write(out);
    for (const SvgNode* node : nodes) node->write(out);
    out += "</";
    out += root.name;
    out += '>';
    return out;
}

// With fixed set, the size and scale are taken from it and maxSize is ignored; without it they
// follow from the document and maxSize. canvas and pixels are written on success alone, so a
// failed call leaves the caller's values as they were.
bool rasterizeSvgFragment(const std::string& svg, const SvgCanvas* fixed, int maxSize, SvgCanvas& canvas,
                          std::vector<unsigned char>& pixels) {
    // Entities expand inside the XML library, where a few hundred bytes can become gigabytes,
    // and no picture of ours declares any: such a document never reaches it.
    if (svg.find("<!ENTITY") != std::string::npos) return false;
    // Must come before any other call through rsvg::, the deleters included.
    if (!rsvg::libraries().load()) return false;
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, RsvgHandleDeleter> handle(
        rsvg::rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (error) rsvg::g_error_free(error);
    if (!handle) return false;
    rsvg::rsvg_handle_set_dpi(handle.get(), 96.0);

    double docWidth = 0;
    double docHeight = 0;
    if (!documentSize(handle.get(), docWidth, docHeight)) return false;

    SvgCanvas use;
    if (fixed) {
        use = *fixed;
    } else {
        const int longest = std::clamp(maxSize, 1, kMaxImageSide);
        // The longer side is fitted to maxSize, enlarging small pictures too: 200 x 100 with
        // maxSize 50 gives scale 0.25 and 50 x 25. Sides are cut to whole pixels but never below
        // 1, so 400 x 2 with maxSize 100 gives 100 x 1.
        use.scale = float(longest / std::max(docWidth, docHeight));
        use.width = std::max(int(std::min<double>(use.scale * docWidth, kMaxImageSide)), 1);
        use.height = std::max(int(std::min<double>(use.scale * docHeight, kMaxImageSide)), 1);
    }
    if (!imageSizeAllowed(use.width, use.height) || !std::isfinite(use.scale) || use.scale <= 0) return false;

    std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> surface(
        rsvg::cairo_image_surface_create(CAIRO_FORMAT_ARGB32, use.width, use.height));
    if (rsvg::cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        // The inner block destroys the drawing context before the surface is flushed and its
        // pixels are read.
        std::unique_ptr<cairo_t, CairoDeleter> cr(rsvg::cairo_create(surface.get()));
        if (rsvg::cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
        const RsvgRectangle viewport{0, 0, docWidth * use.scale, docHeight * use.scale};
        if (!rsvg::rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
            if (error) rsvg::g_error_free(error);
            return false;
        }
    }
    rsvg::cairo_surface_flush(surface.get());

    // Cairo keeps premultiplied native-endian ARGB words; callers get straight RGBA bytes.
    const unsigned char* data = rsvg::cairo_image_surface_get_data(surface.get());
    const int stride = rsvg::cairo_image_surface_get_stride(surface.get());
    // The product is formed in 64 bits, as width times height times 4 could overflow an int.
    std::vector<unsigned char> out(size_t(int64_t(use.width) * use.height * 4));
    for (int y = 0; y < use.height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        unsigned char* dst = &out[size_t(y) * size_t(use.width) * 4];
        for (int x = 0; x < use.width; ++x, dst += 4) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            if (a == 0) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            const uint32_t channel[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
            // Undoes the premultiplication with rounding: channel 64 at alpha 128 gives (64 * 255
            // + 64) / 128 = 128. The cap guards the byte against a channel larger than its alpha.
            for (int c = 0; c < 3; ++c) dst[c] = (unsigned char)std::min<uint32_t>(255, (channel[c] * 255 + a / 2) / a);
            dst[3] = (unsigned char)a;
        }
    }
    canvas = use;
    pixels = std::move(out);
    return true;
}

// Empty means the filters are acceptable; otherwise the text is the reason for refusing. The tree
// may change even so, because walkFilters lowers octave counts in it.
std::string boundFilters(SvgNode& root) {
    FilterCount count;
    std::string refused = walkFilters(root, count);
    if (!refused.empty()) return refused;
    if (count.primitives > kSvgMaxFilterPrimitives)
        return "zu viele Filterelemente (" + std::to_string(count.primitives) + ")";
    // A style sheet may give any element a filter.
    const size_t users = count.styleSheetFilters ? count.elements : count.users;
    // Each user may run each primitive, so 3 users and 4 primitives count as 12 passes. Without
    // any primitive the users do not matter.
    if (count.primitives > 0 && users * count.primitives > kSvgMaxFilterPasses)
        return "zu viele Filteranwendungen (" + std::to_string(users) + " x " + std::to_string(count.primitives) + ")";
    return {};
}

// Width, height and pixels are set together and on success alone. Length and element count are
// checked before the parser runs, so oversized input costs no more than a scan.
bool rasterizeSvg(const char* text, size_t length, int maxSize, int& width, int& height,
                  std::vector<unsigned char>& pixels) {
    if (!text || length == 0) return false;
    // Refusals are the result false alone: the caller decides what the player hears of them.
    if (length > kSvgMaxBytes) return false;
    const std::string source(text, length);
    if (elementCount(source) > kSvgMaxElements) return false;
    SvgCanvas canvas;

    SvgNode root;
    SvgXmlReader reader{source.data(), source.size(), 0};
    if (!reader.parseDocument(root) || root.name != "svg") {
        // The rasteriser would expand references itself, without the budget that guards ours; a
        // document too deep or too odd for the reader gets no references at all, and no filters,
        // whose cost only the reader's tree can bound.
        if (mentionsUse(source)) return false;
        if (mentionsFilter(source)) return false;
        std::vector<unsigned char> layer;
        if (!rasterizeSvgFragment(source, nullptr, maxSize, canvas, layer)) return false;
        width = canvas.width;
        height = canvas.height;
        pixels = std::move(layer);
        return true;
    }

    if (mentionsUse(source)) {
        // The index points into an unchanged copy: expansion rewrites the tree it walks.
        const SvgNode original = root;
        std::map<std::string, const SvgNode*> ids;
        original.indexIds(ids);
        size_t budget = kSvgUseNodeBudget;
        if (!root.expandUse(ids, 0, budget)) return false;
    }
    // Has to follow the expansion: an element with a filter that is referenced ten times counts as
    // ten further users.
    if (!boundFilters(root).empty()) return false;
    root.normalizeGradient();
    // Holds copies, which is why the clip paths can be taken out of the tree right after.
    std::map<std::string, SvgNode> clips;
    indexClipPaths(root, clips);
    std::erase_if(root.children, [](const SvgNode& c) {
        return c.name == "clipPath" || c.name == "mask" || c.name == "symbol" || c.name == "pattern";
    });

    // Null when the child has no clip-path or names an unknown one; such a child is then drawn
    // like any unclipped one.
    auto clipOf = [&](const SvgNode& child) -> const SvgNode* {
        const std::string* value = child.attribute("clip-path");
        if (!value) return nullptr;
        auto it = clips.find(clipPathRef(*value));
        return it == clips.end() ? nullptr : &it->second;
    };
    int clipLayers = 0;
    for (const SvgNode& child : root.children) {
        if (!child.isNonRendering() && clipOf(child)) ++clipLayers;
    }
    if (clipLayers == 0) {
        std::string whole;
        root.write(whole);
        std::vector<unsigned char> layer;
        if (!rasterizeSvgFragment(whole, nullptr, maxSize, canvas, layer)) return false;
        width = canvas.width;
        height = canvas.height;
        pixels = std::move(layer);
        return true;
    }
    if (clipLayers > kSvgMaxClipLayers) return false;

    // Pointers into root.children, valid because the tree is not changed from here on. Each
    // fragment carries these definitions so that gradients and style sheets still apply.
    std::vector<const SvgNode*> defs;
    for (const SvgNode& child : root.children) {
        if (child.isNonRendering() && !child.name.empty()) defs.push_back(&child);
    }
    std::vector<unsigned char> layer;
    // Drawn for its canvas: this pass settles the size and scale that every later layer gets as
    // fixed. Its pixels are not used.
    if (!rasterizeSvgFragment(serializeSvgFragment(root, defs, {}), nullptr, maxSize, canvas, layer)) return false;
    std::vector<float> accumulator(size_t(int64_t(canvas.width) * canvas.height * 4), 0.0f);

    // Neighbouring children without a clip are gathered and drawn in one go. With children A, B,
    // clipped C and D the layers are A and B together, then C, then D.
    std::vector<const SvgNode*> run;
    auto flush = [&] {
        if (run.empty()) return;
        SvgCanvas used;
        if (rasterizeSvgFragment(serializeSvgFragment(root, defs, run), &canvas, maxSize, used, layer))
            compositeLayer(accumulator, layer, nullptr);
        run.clear();
    };
    for (const SvgNode& child : root.children) {
        if (child.isNonRendering()) continue;
        const SvgNode* clip = clipOf(child);
        if (!clip) {
            run.push_back(&child);
            continue;
        }
        // What was gathered so far lies beneath the clipped child and must reach the accumulator
        // first, or the painting order would change.
        flush();
        // The mask applies the clip, so the renderer must not see the attribute; the change is
        // made on a copy because the tree is shared by all fragments. A child that fails to draw
        // is left out, and the others go on.
        SvgNode content = child;
        content.removeAttribute("clip-path");
        SvgCanvas used;
        if (!rasterizeSvgFragment(serializeSvgFragment(root, defs, {&content}), &canvas, maxSize, used, layer))
            continue;
        SvgNode mask;
        mask.name = "g";
        // The shapes are given the child's transform so that they land in the same coordinates as
        // the content they cut.
        if (const std::string* transform = child.attribute("transform")) mask.setAttribute("transform", *transform);
        for (const SvgNode& shape : clip->children) {
            if (shape.name.empty()) continue;
            mask.children.push_back(shape);
            mask.children.back().toMaskShape();
        }
        std::vector<unsigned char> maskPixels;
        if (rasterizeSvgFragment(serializeSvgFragment(root, defs, {&mask}), &canvas, maxSize, used, maskPixels))
            compositeLayer(accumulator, layer, &maskPixels);
    }
    // Draws the children after the last clipped one, which nothing in the loop has flushed.
    flush();

    std::vector<unsigned char> out(accumulator.size());
    // Divides the premultiplied colours by alpha to get straight ones: 0.2 in every channel gives
    // colour 255 and alpha 51. Pixels with no alpha are skipped, which avoids dividing by zero and
    // leaves them at the zeros the vector started with.
    for (size_t i = 0; i < accumulator.size(); i += 4) {
        const float a = accumulator[i + 3];
        if (a <= 0) continue;
        for (int c = 0; c < 3; ++c)
            out[i + c] = (unsigned char)(std::clamp(accumulator[i + c] / a, 0.0f, 1.0f) * 255 + 0.5f);
        out[i + 3] = (unsigned char)(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f);
    }
    width = canvas.width;
    height = canvas.height;
    pixels = std::move(out);
    return true;
}
