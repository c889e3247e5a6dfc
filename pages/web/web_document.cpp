#include "pages/web/web_document.h"

#include "app/http.h"
#include "app/json_reply.h"
#include "app/json_texts.h"
#include "pages/page_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

namespace webdoc {

// Documents are read with the market form of the lenient readers. The reply's own messages are
// status lines, cut as every page's are.
using market_json::stringAt;

std::string text(const Json& obj, const char* key) { return wholeStringAt(obj, key); }

bool flag(const Json& obj, const char* key) { return boolAt(obj, key); }

double number(const Json& obj, const char* key, double def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end()) return def;
    if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number()) return it->get<double>();
    return def; // a string or container here is outside the format: read as absent
}

bool has(const Json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

Type typeOf(const Json& element) {
    if (!element.is_object()) return Type::None;
    static const std::pair<const char*, Type> names[] = {
        {"text", Type::Text}, {"h", Type::Heading},  {"hr", Type::Rule},     {"img", Type::Image},
        {"a", Type::Link},    {"box", Type::Box},    {"table", Type::Table}, {"form", Type::Form},
        {"in", Type::Input},  {"sel", Type::Select}, {"btn", Type::Button}};
    const std::string t = text(element, "t");
    for (const auto& [name, type] : names)
        if (t == name) return type;
    return Type::None;
}

namespace {

void collectText(const Json& element, int level, std::string& out) {
    if (!element.is_object() || level >= kWebDocumentMaxLevel) return;
    if (typeOf(element) == Type::Text) {
        for (const Json& run : jsonArray(element, "r")) out += text(run, "x");
    }
    // A text run's "c" is a colour, never children; jsonArray ignores anything but an array.
    for (const Json& child : jsonArray(element, "c")) collectText(child, level + 1, out);
}

} // namespace

std::string wholeText(const Json& element) {
    std::string out;
    collectText(element, 1, out);
    return out;
}

bool allText(const Json& children) {
    if (!children.is_array() || children.empty()) return false;
    for (const Json& child : children)
        if (typeOf(child) != Type::Text) return false;
    return true;
}

std::string pillLabel(const Json& children) {
    std::string label;
    if (!children.is_array()) return label;
    for (const Json& child : children)
        for (const Json& run : jsonArray(child, "r")) label += text(run, "x");
    std::replace(label.begin(), label.end(), '\n', ' ');
    return label;
}

int tableColumns(const Json& rows) {
    size_t longest = 1;
    if (rows.is_array())
        for (const Json& row : rows)
            if (row.is_array()) longest = std::max(longest, row.size());
    return int(std::min<size_t>(longest, kWebTableMaxColumns));
}

int blockCount(const Json& children) {
    int blocks = 0;
    if (!children.is_array()) return 0;
    for (const Json& child : children) {
        const Type t = typeOf(child);
        if (t == Type::Box || t == Type::Form || t == Type::Table) ++blocks;
    }
    return blocks;
}

bool isGrid(const Json& children) {
    const int blocks = blockCount(children);
    return blocks >= 2 && size_t(2 * blocks) >= children.size();
}

int gridColumns(float width, int blocks, float scale) {
    const float gap = 8.0f * scale;
    const float fit = (width + gap) / (230.0f * scale + gap);
    // A NaN or absurd width from a broken layout still gives a sane count.
    int columns = std::isfinite(fit) && fit > 0 ? int(std::min(fit, 1.0e6f)) : 1;
    columns = std::min(columns, blocks);
    return std::max(columns, 1);
}

float flowWidth(const Json& child, float width, float scale, float (*measure)(const std::string&)) {
    switch (typeOf(child)) {
    case Type::Button: return 24.0f * scale + measure(text(child, "label"));
    case Type::Image: return has(child, "w") ? float(number(child, "w", 0)) * scale : 64.0f * scale;
    case Type::Input:
    case Type::Select: return 170.0f * scale;
    case Type::Link:
    case Type::Text: return std::min(width, 28.0f * scale + measure(wholeText(child)));
    case Type::Box: return std::min(220.0f * scale, width);
    default: return width;
    }
}

Size imageSize(const Json& element, int texW, int texH, float width, float scale) {
    float w = has(element, "w") ? float(number(element, "w", 0)) * scale : 0.0f;
    float h = has(element, "h") ? float(number(element, "h", 0)) * scale : 0.0f;
    if (!std::isfinite(w)) w = 0;
    if (!std::isfinite(h)) h = 0;
    const float aspect = float(texW) / float(std::max(texH, 1));
    if (w <= 0 && h <= 0) {
        h = std::min(110.0f * scale, float(texH) * scale);
        w = h * aspect;
    } else if (w <= 0) {
        w = h * aspect;
    } else if (h <= 0) {
        h = aspect > 0 ? w / aspect : 0;
    }
    if (w > width && w > 0) return {width, h * width / w};
    return {w, h};
}

std::string hiddenValue(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Invalid UTF-8 never reaches here (the parser refuses it), so dump cannot throw; replace
    // keeps that true should the document ever come from elsewhere.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply readReply(const HttpResponse& response) {
    Reply r;
    if (!response.error.empty()) {
        r.kind = Reply::TransportError;
        r.error = response.error;
        return r;
    }
    if (response.body.size() > kWebDocumentMaxBytes) {
        r.kind = Reply::TooLarge;
        return r;
    }
    Json whole(Json::value_t::discarded);
    Json reply = jsonParse(response.body, false, nullptr, &whole);
    // A form's values go back as they came, also with marks piled on a letter that a drawn text drops.
    restoreWholeMembers(reply, whole, {"v", "hid"});
    if (reply.is_discarded()) {
        r.kind = Reply::NotJson;
        return r;
    }
    // The document is walked every frame: a wide list is cut here, once.
    jsonCapArrays(reply, kReplyMaxArrayLength, "client/page.php");
    // A reply that is JSON but no object has no "ok": a refusal like any other.
    if (!reply.is_object() || !jsonBooleanOr(reply, "ok")) {
        r.kind = Reply::Refused;
        r.error = reply.is_object() && reply.contains("message") ? stringAt(reply, "message") : std::string();
        if (r.error.empty()) r.error = "Seite nicht verfügbar.";
        return r;
    }
    if (auto it = reply.find("redirect"); it != reply.end() && it->is_string()) {
        r.kind = Reply::Redirect;
        r.target = it->get<std::string>();
        return r;
    }
    if (auto it = reply.find("json"); it != reply.end()) {
        r.kind = Reply::ActionResult;
        const Json& result = *it;
        r.failed = result.is_object() && result.contains("ok") && !boolAt(result, "ok");
        // A missing message shows the default text; an empty one shows none.
        const bool hasMessage = result.is_object() && result.contains("message") && !result["message"].is_null();
        const std::string message = hasMessage ? stringAt(result, "message") : r.failed ? "Fehlgeschlagen." : "Erledigt.";
        r.message = stripTags(message);
        return r;
    }
    r.kind = Reply::Document;
    if (auto it = reply.find("doc"); it != reply.end() && it->is_array()) r.doc = *it;
    return r;
}

} // namespace webdoc

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t opaque(int r, int g, int b) { return 0xff000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); }

// A decimal integer at text[pos]; -1 when there are no digits. Values are capped at 255 (above it
// the colour is outside the syntax; the brightest valid colour stands in).
int readInt(const std::string& text, size_t& pos) {
    size_t start = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = std::min(value * 10 + (text[pos] - '0'), 100000L);
        ++pos;
    }
    if (pos == start) return -1;
    return int(std::min(value, 255L));
}

} // namespace

uint32_t parseCssColor(const std::string& colour, uint32_t fallback) {
    int r = -1, g = -1, b = -1;
    if (colour.size() == 4 && colour[0] == '#') {
        int d[3];
        for (int i = 0; i < 3; ++i) d[i] = hexDigit(colour[size_t(i) + 1]);
        if (d[0] >= 0 && d[1] >= 0 && d[2] >= 0) r = d[0] * 17, g = d[1] * 17, b = d[2] * 17;
    } else if (colour.size() >= 7 && colour[0] == '#') {
        uint32_t value = 0;
        int read = 0;
        for (size_t i = 1; i < 7; ++i) {
            const int d = hexDigit(colour[i]);
            if (d < 0) break;
            value = value << 4 | uint32_t(d);
            ++read;
        }
        // Fewer than six digits read as the shorter hex number, as a hex scan would.
        if (read > 0) r = int(value >> 16 & 0xff), g = int(value >> 8 & 0xff), b = int(value & 0xff);
    } else if (colour.size() >= 3 && colour.compare(0, 3, "rgb") == 0) {
        size_t pos = colour.find('(');
        if (pos != std::string::npos) {
            ++pos;
            int* parts[3] = {&r, &g, &b};
            for (int i = 0; i < 3; ++i) {
                if (i > 0) {
                    if (pos >= colour.size() || colour[pos] != ',') break;
                    ++pos;
                    if (pos < colour.size() && colour[pos] == ' ') ++pos;
                }
                *parts[i] = readInt(colour, pos);
                if (*parts[i] < 0) break;
            }
        }
    } else {
        static const std::pair<const char*, uint32_t> names[] = {
            {"white", opaque(255, 255, 255)}, {"red", opaque(255, 64, 64)},     {"green", opaque(64, 208, 64)},
            {"lime", opaque(0, 255, 0)},      {"yellow", opaque(255, 255, 64)}, {"gold", opaque(255, 215, 0)},
            {"orange", opaque(255, 165, 0)},  {"gray", opaque(153, 153, 153)},  {"grey", opaque(153, 153, 153)},
            {"silver", opaque(192, 192, 192)}, {"cyan", opaque(64, 255, 255)},  {"aqua", opaque(64, 255, 255)}};
        for (const auto& [name, value] : names)
            if (colour == name) return value;
        return fallback;
    }
    if (r < 0) return fallback;
    // Unread green or blue count as -1 in the brightness test, and as 0 in the colour.
    const double luminance = (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
    if (luminance < 0.28) return fallback;
    return opaque(r, std::max(g, 0), std::max(b, 0));
}

bool isCardClass(const std::string& classList) {
    if (classList.empty()) return false;
    static const std::regex* pattern = [] () -> const std::regex* {
        try {
            return new std::regex("(^|[\\s_-])(card|panel|item|entry|tile|offer|product|slot|box|row-item|shop-row)([\\s_-]|$)",
                                  std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            return nullptr;
        }
    }();
    if (!pattern) return false;
    // The regex engine recurses per character; class lists are short, longer ones are no card.
    if (classList.size() > 512) return false;
    return std::regex_search(classList, *pattern);
}

std::string stripTags(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inTag = false;
    for (char c : text) {
        if (inTag) {
            if (c == '>') inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else if (c != '>') {
            out += c;
        }
    }
    return out;
}
