/*
 * Turns the news reply into a board and draws its lists as scrolling columns. parseNews starts
 * from the default board and overwrites what the document supplies, while readItems caps the
 * number and length of the entries. drawNewsBoard then wraps each entry's text once per width and
 * font size, keeping the lines in the entry's mutable fields, so drawing writes to items it
 * receives as const.
 */
#include "launcher/news_board.h"

#include "app/http.h"
#include "app/json_read.h"
#include "app/log.h"
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "ui/fonts.h"

#include <algorithm>

namespace {


// text cut to at most max bytes at a character boundary, marked with an ellipsis when cut.
std::string capped(std::string text, size_t max) {
    if (text.size() <= max) return text;
    // text[n] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back,
    // so no character is split: "aé" (61 C3 A9) with max 2 steps from A9 to C3 and gives "a…". The
    // ellipsis adds three bytes on top of max.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text + "\xE2\x80\xA6";
}

// A missing key or a value that is no array leaves out as it was. Entries that are not objects are
// skipped and do not count towards the cap.
void readItems(const Json& doc, const char* key, std::vector<NewsItem>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) return;
    for (const Json& e : *it) {
        if (!e.is_object()) continue;
        // Tested before adding, so exactly 5000 objects pass without a warning and the 5001st ends
        // the loop. The logged total is the array's size, skipped entries included.
        if (out.size() >= kNewsMaxItems) {
            logWarn(std::string("[launcher] News: ") + key + " hat " + std::to_string(it->size()) + " Einträge, nur " +
                    std::to_string(kNewsMaxItems) + " übernommen");
            break;
        }
        out.push_back(NewsItem{capped(jsonString(e, "title"), kNewsTitleBytes), capped(jsonString(e, "date"), kNewsDateBytes),
                               capped(jsonString(e, "body"), kNewsBodyBytes)});
    }
}

} // namespace

NewsBoard defaultNewsBoard() { return NewsBoard{}; }

std::string newsUrl(const std::string& apiBase, const std::string& language) {
    return apiBase + "client/launcher.php?action=news&lang=" + Http::urlEncode(language);
}

// A body that yields no object gives the default board with error set and loaded still false.
// Otherwise each default text is passed as the fallback for its own key.
NewsBoard parseNews(const std::string& body) {
    NewsBoard board = defaultNewsBoard();
    Json doc = jsonParse(body);
    if (!doc.is_object()) {
        logWarn("[launcher] News: keine gültige Antwort (" + std::to_string(body.size()) + " Bytes)");
        board.error = "News nicht ladbar.";
        return board;
    }
    board.title = jsonString(doc, "title", board.title);
    board.lead = jsonString(doc, "lead", board.lead);
    board.newsHeading = jsonString(doc, "news_h", board.newsHeading);
    board.changelogHeading = jsonString(doc, "changelog_h", board.changelogHeading);
    board.banner = jsonString(doc, "banner", board.banner);
    board.seal = jsonString(doc, "seal", board.seal);
    readItems(doc, "news", board.news);
    readItems(doc, "changelog", board.changelog);
    board.loaded = true;
    return board;
}

void drawNewsBoard(const char* id, const std::string& title, const std::vector<NewsItem>& items, ImVec2 a, ImVec2 b,
                   const std::string& emptyText) {
    const float s = launcherScale();
    const LauncherFonts& fonts = launcherFonts();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, rgb(0x1A1008, 0xB7 / 255.0f));

    pushLauncherFont(fonts.bold, 10);
    const float h = ImGui::GetFontSize() + 9 * s;
    dl->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + h), rgb(0x6A5420), rgb(0x6A5420), rgb(0x3A2810), rgb(0x3A2810));
    dl->AddLine(ImVec2(a.x, a.y + h - 0.5f), ImVec2(b.x, a.y + h - 0.5f), rgb(0xC9A962), 1.0f);
    drawSpacedText(dl, ImVec2(a.x + 10 * s, a.y + 5 * s), rgb(0xF0D48A), toUpperLatin(title), 0.06f);
    popFont();
    dl->AddRect(a, b, rgb(0x8A6840), 0.0f, 0, 1.0f);

    // The child starts below the header and one pixel inside the frame, so the border drawn above
    // stays visible. Its size is held at 1 or more because ImGui reads zero or negative sizes as
    // relative to the space left.
    ImGui::SetCursorScreenPos(ImVec2(a.x + 1, a.y + h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * s, 8 * s));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImVec2 size(std::max(b.x - a.x - 2, 1.0f), std::max(b.y - a.y - h - 1, 1.0f));
    ImGui::BeginChild(id, size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // The child's own list clips to the column; dl belongs to the surrounding window and would
    // draw over its edges.
    ImDrawList* cdl = ImGui::GetWindowDrawList();
    const float w = ImGui::GetContentRegionAvail().x;
    // Only the lines in view are drawn: a long list costs a frame no more than a short one.
    const float clipTop = cdl->GetClipRectMin().y, clipBottom = cdl->GetClipRectMax().y;
    auto visible = [&](float top, float height) { return top + height >= clipTop && top <= clipBottom; };

    if (items.empty()) {
        pushLauncherFont(fonts.regular, 11);
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(0x8A7A68));
        ImGui::TextUnformatted(emptyText.c_str());
        ImGui::PopStyleColor();
        popFont();
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const NewsItem& item = items[i];
        const ImVec2 start = ImGui::GetCursorScreenPos();
        float y = start.y + 6 * s;

        pushLauncherFont(fonts.bold, 11);
        float tfs = ImGui::GetFontSize();
        // The start values -1 and 0 make the first draw wrap. Wrapping also runs for entries out
        // of view, since their line count decides their height.
        if (item.wrappedWidth != w || item.wrappedTitlePx != tfs) {
            item.titleLines = wrapText(toUpperLatin(item.title), w);
            item.wrappedTitlePx = tfs;
            item.wrappedBodyPx = 0; // the body is wrapped again for the new width below
        }
        const std::vector<std::string>& titleLines = item.titleLines;
        for (const std::string& line : titleLines) {
            if (visible(y, tfs)) drawSpacedText(cdl, ImVec2(start.x, y), rgb(0xC9A962), line, 0.04f);
            // Advances for hidden lines too, otherwise everything below would shift while
            // scrolling.
            y += 1.25f * tfs;
        }
        // The date and the body follow where the pen stands after the title's last line.
        const float d = y;
        popFont();

        pushLauncherFont(fonts.regular, 10);
        cdl->AddText(ImVec2(start.x, d + 2 * s), rgb(0x8A7A68), item.date.c_str());
        popFont();

        pushLauncherFont(fonts.regular, 11);
        const float fs = ImGui::GetFontSize();
        const float lh = 1.5f * fs;
        if (item.wrappedWidth != w || item.wrappedBodyPx != fs) {
            item.bodyLines = wrapText(item.body, w);
            item.wrappedBodyPx = fs;
        }
        // Stored only after both comparisons, so title and body are each checked against the old
        // width.
        item.wrappedWidth = w;
        const std::vector<std::string>& bodyLines = item.bodyLines;
        // Leaves room for the date line even when the date is empty: at scale 1 the body starts 2
        // + 12.5 + 5 = 19.5 pixels below d.
        const float bodyTop = d + 2 * s + 1.25f * (10 * s) + 5 * s;
        for (size_t l = 0; l < bodyLines.size(); ++l) {
            // Centres the glyphs in their line: a font size of 11 gives a line height of 16.5 and
            // an offset of 2.75.
            const float ly = bodyTop + float(l) * lh + (lh - fs) / 2;
            if (visible(ly, fs)) cdl->AddText(ImVec2(start.x, ly), rgb(0xD4C4A0), bodyLines[l].c_str());
        }
        popFont();
        float end = bodyTop + float(bodyLines.size()) * lh;
        if (i + 1 == items.size()) {
            end += 2 * s;
        } else {
            end += 8 * s;
            cdl->AddLine(ImVec2(start.x, end - 0.5f), ImVec2(start.x + w, end - 0.5f), rgb(0x3A2418), 1.0f);
        }
        // Draw list calls do not move ImGui's cursor. This reserves the entry's height, which
        // places the next entry and gives the child its scroll range.
        ImGui::Dummy(ImVec2(std::max(w, 1.0f), std::max(end - start.y, 1.0f)));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}
