#pragma once
// SVG to RGBA. The document is read into a small tree and rewritten into a form the rasteriser
// draws the way the artwork was made: `use` references expanded, gradient fractions written as
// percentages, and clipped elements drawn as separately masked layers that are composited here.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SvgNode {
    std::string name; // empty for a text node
    std::vector<std::pair<std::string, std::string>> attributes; // raw values, duplicates kept
    std::vector<SvgNode> children;
    std::string text; // text nodes only, verbatim

    const std::string* attribute(const std::string& key) const;
    void setAttribute(const std::string& key, const std::string& value);
    void removeAttribute(const std::string& key);

    void write(std::string& out) const;
    // Points at every element with an id (the first one of each id); the index must not outlive
    // this tree nor see it change, so expansion indexes an unchanged copy of the document.
    void indexIds(std::map<std::string, const SvgNode*>& ids) const;
    // Returns false when the expansion would grow past its node budget (a reference fan-out bomb);
    // the tree is then left partly expanded and must not be drawn.
    bool expandUse(const std::map<std::string, const SvgNode*>& ids, int depth, size_t& budget);
    void normalizeGradient();
    bool usesBoundingBoxUnits() const;
    void toMaskShape();
    bool isNonRendering() const;
};

struct SvgXmlReader {
    const char* text = nullptr;
    size_t size = 0;
    size_t pos = 0;

    bool parseDocument(SvgNode& root);
    bool parseElement(SvgNode& node, int depth);
    std::string readName();
};

struct SvgCanvas {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
};

// Deepest element nesting the reader accepts (the root is depth 0).
constexpr int kSvgMaxElementDepth = 64;
// Deepest chain of `use` references that is expanded.
constexpr int kSvgMaxUseDepth = 16;
// Most nodes that `use` expansion may add to one document; beyond it the document is refused.
constexpr size_t kSvgUseNodeBudget = 20000;
// Larger documents are refused before they are read: interface pictures are a few kilobytes to
// a few hundred, and the reader and the rasteriser each hold a tree of the whole document.
constexpr size_t kSvgMaxBytes = size_t(4) << 20;
// Most elements a document may have; drawing time and the rasteriser's memory grow with them.
constexpr size_t kSvgMaxElements = 10000;
// Filters are drawn by the rasteriser pixel by pixel over the filter region, and some cost grows
// with a number in the document: octave counts are clamped (octaves past ten change no 8-bit
// pixel), larger convolution kernels and documents beyond the other limits are refused.
constexpr int kSvgMaxTurbulenceOctaves = 10;
constexpr int kSvgMaxConvolveOrder = 9;
constexpr size_t kSvgMaxFilterPrimitives = 32;
// Filter primitives times the elements that may apply them: each application is a pass over
// up to the whole picture.
constexpr size_t kSvgMaxFilterPasses = 256;

// Clamps the filter attributes the rasteriser cannot bound in the tree and returns an empty text,
// or names what makes the document too costly to draw.
std::string boundFilters(SvgNode& root);

void indexClipPaths(const SvgNode& node, std::map<std::string, SvgNode>& clips);
std::string clipPathRef(const std::string& value);
std::string hrefRef(const SvgNode& node);
std::string fractionToPercent(const std::string& value);
// Source-over of a non-premultiplied RGBA layer (optionally masked by another layer's alpha) onto a
// premultiplied float accumulator of the same size.
void compositeLayer(std::vector<float>& accumulator, const std::vector<unsigned char>& layer,
                    const std::vector<unsigned char>* mask);

std::string serializeSvgFragment(const SvgNode& root, const std::vector<const SvgNode*>& defs,
                                 const std::vector<const SvgNode*>& nodes);
// Rasterises a complete SVG text. With fixed set, draws onto that canvas at its scale; otherwise
// picks the canvas from the document's size so the longer side is maxSize, and returns it.
bool rasterizeSvgFragment(const std::string& svg, const SvgCanvas* fixed, int maxSize, SvgCanvas& canvas,
                          std::vector<unsigned char>& pixels);

// The front end's entry: non-premultiplied RGBA with the longer side maxSize pixels.
bool rasterizeSvg(const char* text, size_t length, int maxSize, int& width, int& height,
                  std::vector<unsigned char>& pixels);
