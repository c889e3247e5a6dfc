// Feeds arbitrary bytes as a page reply to the document reader and walks whatever document it
// accepts with every reader the drawing uses. Seeds: tests/pages/fixtures/malformed_docs.
#include "app/http.h"
#include "pages/web/web_document.h"

#include <cstdlib>

namespace {

// Recurses through an element's children and through its table cells, one level deeper each time.
// Lists start at level 1 and one at kWebDocumentMaxLevel is not entered, which bounds the
// recursion however deep the input nests.
void walk(const Json& list, int level) {
    if (!list.is_array() || level >= kWebDocumentMaxLevel) return;
    for (const Json& el : list) {
        const webdoc::Type type = webdoc::typeOf(el);
        if (type == webdoc::Type::None) continue;
        (void)webdoc::wholeText(el);
        (void)webdoc::number(el, "l", 3);
        (void)webdoc::flag(el, "row");
        (void)isCardClass(webdoc::text(el, "cls"));
        for (const Json& run : jsonArray(el, "r")) (void)parseCssColor(webdoc::text(run, "c"), kWebRunColour);
        const webdoc::Size size = webdoc::imageSize(el, 400, 200, 500, 1.5f);
        // The maximum width passed in was 500, so a wider picture is a finding; the 0.01 only
        // allows for float rounding.
        if (size.w > 500.0f + 0.01f) std::abort();
        const Json& children = jsonArray(el, "c");
        if (webdoc::isGrid(children) && webdoc::gridColumns(500, webdoc::blockCount(children), 1) < 1) std::abort();
        (void)webdoc::pillLabel(children);
        for (const auto& [key, value] : jsonObject(el, "hid").items()) (void)webdoc::hiddenValue(value);
        const Json& rows = jsonArray(el, "rows");
        // Asked of each element that has a type, table or not, so the count must stay at 1 or more
        // even where there are no rows.
        const int columns = webdoc::tableColumns(rows);
        if (columns < 1 || columns > kWebTableMaxColumns) std::abort();
        for (const Json& row : rows)
            if (row.is_array())
                for (const Json& cell : row) walk(jsonArray(cell, "c"), level + 1);
        walk(children, level + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpResponse response;
    // The status is fixed, so the fuzzer's bytes alone decide which kind of reply comes out.
    response.status = 200;
    response.body.assign(reinterpret_cast<const char*>(data), size);
    const webdoc::Reply reply = webdoc::readReply(response);
    if (reply.kind == webdoc::Reply::Document) walk(reply.doc, 1);
    (void)stripTags(response.body);
    return 0;
}
