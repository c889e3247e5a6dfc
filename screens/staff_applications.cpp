// The staff application dialog of the hub: apply as chat moderator or promoter with a message and
// a captcha; the form goes to the camp endpoint with the CSRF token fetched when it opened.
#include "app/json_read.h"
#include "app/log.h"
#include "app/server_text.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/page_common.h"
#include "platform/files.h"
#include "screens/main_frame.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The fixed texts and picture of one role. drawApplications picks one of the two constants below
// by applicationPromoter.
struct Role {
    const char* title;
    const char* icon;
    const char* placeholder;
    const char* value;
    const char* description;
};

const Role kModerator{
    "Chat-Moderator", "assets/images/chatmod_apply.png", "Warum möchtest du Chat-Moderator werden?", "chatmod",
    "Wenn du Interesse hast, dich als ehrenamtlicher Chat-Moderator zu bewerben, dann zögere nicht. Die "
    "Voraussetzungen dazu: Du darfst keine gelbe Karte auf deinem Account haben. Du musst bereit sein, dir einen "
    "weiteren Account zu erstellen, um dort den Chat-Mod-Rang zu bekommen. Du erklärst dich bereit, 2-3 Stunden am "
    "Tag und zu verschiedenen Uhrzeiten präsent zu sein. Du stehst neuen Spielern bei Fragen zum Spiel zur Seite. Du "
    "handelst stets neutral."};

const Role kPromoter{
    "Promoter", "assets/images/promoter_apply.png",
    "Deine Kanäle in den sozialen Medien und warum du Promoter werden möchtest", "promoter",
    "Bewerbe dich als Promoter. Deine Aufgabe als Promoter ist es, regelmäßig Videos, Screenshots und Livestreams zu "
    "machen. Sobald du ins Programm aufgenommen wirst, erhältst du den Titel \xE2\x80\x9EPromoter\xE2\x80\x9C. Mit "
    "diesem Titel steht dir ein lebenslanges Premium zur Verfügung sowie 50 % Rabatt statt 25 %. In diesem "
    "lebenslangen Premium-Paket ist alles enthalten. Außerdem bekommst du regelmäßig neue Gutschein-Codes, um neue "
    "Spieler anzuwerben. Diese kannst du in deinen Videos, in Beiträgen in den sozialen Medien oder in Livestreams "
    "verwenden. Schicke bei der Bewerbung am besten deine Kanäle in den sozialen Medien mit. Der Admin setzt sich "
    "dann mit dir in Verbindung und klärt alles Weitere mit dir."};

// Words are the runs between single spaces; a word wider than the width stands alone.
std::vector<std::string> wrapDescription(const std::string& text, float width) {
    // Greedy wrap: a line takes words until the next would exceed the width. Widths are measured
    // in the font in force, so the caller has to push the font it will draw with.
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    // The last word sets start to size + 1, which ends the loop. An empty text passes once with an
    // empty word and yields no lines.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const std::string joined = line.empty() ? word : line + " " + word;
        // Without the check for an empty line, a first word wider than the width would push a
        // blank line ahead of itself.
        if (!line.empty() && textWidth(joined) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = joined;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Server numbers arrive as 64 bits; one out of range sticks to the nearest limit, so 5000000000
// becomes 2147483647.
int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Draws a 28-unit-high button and returns whether it was clicked in this frame. The enabled flag
// goes to the hit area and dims the label; frame and background stay the same.
bool dialogButton(const char* id, ImVec2 pos, float width, const char* label, bool enabled) {
    const float z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + width, pos.y + 28 * z);
    const bool clicked = hitArea(id, pos, ImVec2(width, 28 * z), nullptr, enabled);
    fillGradientV(dl, pos, max, 0xFF0F264D, 0xFF09152B);
    dl->AddRect(pos, max, 0xFF62A9C9, 3 * z, 0, 2 * z);
    pushUiFont(12, true);
    drawTextCentered(dl, pos, max, enabled ? 0xFF78D8F0 : 0xFF40708A, label);
    popFont();
    return clicked;
}

} // namespace

std::string captchaCharacters(const std::string& svg) {
    // A captcha shows a handful of letters: what is read stays within the shown-text bound, however
    // much the reply holds, and is cut between letters.
    std::string out;
    size_t pos = 0;
    // pos never passes the end, because it is set just behind a closing tag that was found, so the
    // subtraction cannot wrap. The size test on out also keeps room below at 4 or more.
    while (svg.size() - pos >= 5 && out.size() <= kShownTextMaxBytes) {
        const size_t open = svg.find("<text", pos);
        if (open == std::string::npos) break;
        // Attributes are skipped by going on from the tag's '>': <text x="5">A</text><text
        // x="20">B</text> gives "AB". An element that is not closed ends the scan and keeps the
        // letters read so far.
        const size_t gt = svg.find('>', open);
        if (gt == std::string::npos) break;
        const size_t close = svg.find("</text>", gt);
        if (close == std::string::npos) break;
        // A few bytes past the bound, so that the cut below finds where the last letter ends.
        const size_t room = kShownTextMaxBytes + 4 - out.size();
        out.append(svg, gt + 1, std::min(close - gt - 1, room));
        pos = close + 7;
    }
    return out.size() > kShownTextMaxBytes ? shownText(out) : out;
}

std::vector<uint32_t> captchaGlyphEnds(const std::string& text) {
    std::vector<uint32_t> ends;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence. Stray continuation bytes (0x80 to 0xBF)
        // count as one byte, as ASCII does; bytes from 0xF8 up would fall into the three-byte
        // case, so the next line sets them back to one.
        size_t n = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xF8) n = 1;
        // Starting at 1 makes each round advance, even on broken input. "Aä" (41 C3 A4) gives the
        // ends 1 and 3; E2 82 followed by "A" gives 2 and 3, as the "A" is no continuation byte.
        size_t k = 1;
        while (k < n && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
        i += k; // a cut or broken sequence is one glyph of the bytes it has
        ends.push_back(static_cast<uint32_t>(i));
    }
    return ends;
}

// Starts the dialog on the moderator role with the session's name and id, which stand until the
// page reply brings its own. The message is not cleared, so a draft survives closing and
// reopening.
void MainFrame::openApplications() {
    applicationOpen = true;
    applicationStatus.clear();
    applicationPromoter = false;
    applicationUserName = app->session.username;
    applicationUserId = static_cast<int32_t>(app->session.userId);
    // A future is valid from the request until get() takes its result, so valid() means "still
    // under way" throughout this dialog. Reopening during a request waits for that one instead of
    // starting a second.
    if (!applicationPageReply.valid())
        applicationPageReply = getParsedAsync(app->config.api_base + "client/page.php?page=lager&client_chatmod=1");
    fetchApplicationCaptcha();
}

void MainFrame::fetchApplicationCaptcha() {
    // Returning before anything is cleared keeps an answer typed while the next captcha is still
    // loading.
    if (captchaReply.valid()) return;
    captchaAnswer.clear();
    // The picture takes precedence when drawing, so a path left over from the previous captcha
    // would hide one that arrives as text.
    captchaImagePath.clear();
    captchaText.clear();
    captchaGlyphs.clear();
    captchaReply = Http::getAsync(app->config.api_base + "chatmod_apply_captcha.php");
}

// Collects whichever replies have arrived, without waiting for the others. Each get() empties its
// future, which lets the same request be started again.
void MainFrame::pollApplication() {
    // The reply's content is not used; taking it just frees the future.
    if (tasks::ready(skinReply)) skinReply.get();

    if (tasks::ready(applicationPageReply)) {
        JsonReply fetched = applicationPageReply.get();
        Json reply = std::move(fetched.json);
        // A body that is not JSON is only logged. It then fails the object test below, so name, id
        // and token keep the values they had.
        if (reply.is_discarded())
            logWarn("Bewerbung: keine JSON-Antwort der Seite (HTTP " + std::to_string(fetched.http.status) + ")");
        else
            reply = unwrapReply(std::move(reply));
        if (reply.is_object()) {
            const std::string name = drawableText(jsonString(reply, "username"));
            if (!name.empty()) applicationUserName = name;
            // A missing id leaves the session's in place, and a number beyond 32 bits is clamped.
            if (reply.contains("user_id")) applicationUserId = toInt32(jsonInt(reply, "user_id", applicationUserId));
            applicationCsrf = jsonString(reply, "csrf");
        }
    }

    if (tasks::ready(captchaReply)) {
        HttpResponse r = captchaReply.get();
        // 0x89 is the first byte of the eight-byte PNG signature, hence the demand for at least
        // eight bytes. Any other body is read as SVG text; an empty one gives no letters and
        // leaves the captcha box blank.
        if (r.body.size() > 7 && static_cast<unsigned char>(r.body[0]) == 0x89) {
            // A fresh private file per captcha: the texture cache keys pictures by path.
            captchaCounter += 1;
            const auto path = platform::createPrivateTempFile("vrl-captcha-" + std::to_string(captchaCounter) + "-", ".png");
            if (path.empty() || !platform::writeFileAtomic(path, r.body)) logWarn("Captcha-Bild nicht speicherbar");
            captchaImagePath = path.string();
        } else {
            captchaText = captchaCharacters(r.body);
            // The ends are byte offsets into captchaText, so the two have to be replaced together;
            // drawing slices the text by them without checking.
            captchaGlyphs = captchaGlyphEnds(captchaText);
        }
    }

    if (tasks::ready(applicationSendReply)) {
        JsonReply fetched = applicationSendReply.get();
        Json reply = std::move(fetched.json);
        if (reply.is_discarded()) {
            logWarn("Bewerbung: keine JSON-Antwort beim Senden (HTTP " + std::to_string(fetched.http.status) + ")");
            applicationOk = false;
            applicationStatus = "Senden fehlgeschlagen";
        } else {
            reply = unwrapReply(std::move(reply));
            // Only an object with a true "ok" counts as success; the HTTP status is not consulted.
            // The server's message is shown either way, with a fixed text when it is empty.
            applicationOk = reply.is_object() && jsonBooleanOr(reply, "ok");
            applicationStatus = reply.is_object() ? drawableText(jsonString(reply, "message")) : std::string();
            if (applicationStatus.empty())
                applicationStatus = applicationOk ? "Bewerbung wurde gesendet." : "Senden fehlgeschlagen";
            // A refused application keeps its message, so that the user can try again with the new
            // captcha without retyping.
            if (applicationOk) applicationMessage.clear();
        }
        fetchApplicationCaptcha(); // a used captcha is never offered again
    }
}

void MainFrame::sendApplication() {
    // The token comes with the page reply requested on opening, so it is empty until that has
    // arrived. Reopening helps because openApplications requests the page again.
    if (applicationCsrf.empty()) {
        applicationOk = false;
        applicationStatus = "Bitte das Fenster neu öffnen und erneut senden.";
        return;
    }
    // Message and captcha answer go out as typed; the verdict comes with the reply, which
    // pollApplication turns into the status line. Storing the future here also disables the send
    // button until then.
    applicationSendReply = postFormParsedAsync(app->config.api_base + "client/page.php?page=lager&client_snapshot=1",
                                               {{"chatmod_apply", "1"},
                                                {"client_snapshot", "1"},
                                                {"chatmod_role", applicationPromoter ? "promoter" : "chatmod"},
                                                {"csrf_token", applicationCsrf},
                                                {"chatmod_message", applicationMessage},
                                                {"chatmod_captcha", captchaAnswer},
                                                {"hp_chatmod", ""}});
}

void MainFrame::drawApplications() {
    if (!applicationOpen) return;
    // Chosen once per frame, so a click on the other role further down changes title, description
    // and card height from the next frame on.
    const Role& role = applicationPromoter ? kPromoter : kModerator;
    const float z = uiZoom();
    const ImVec2 display = ImGui::GetIO().DisplaySize;

    // A region of the stage over its visible part, begun after everything else in it: it lies above
    // the pages' own scrolling regions and takes the pointer from the stage's controls, while the
    // windows drawn after the stage (the zoom widget) stay above it.
    const ImRect visible = ImGui::GetCurrentWindow()->InnerRect;
    ImGui::SetCursorScreenPos(visible.Min);
    ImGui::BeginChild("##bewerbung", visible.GetSize(), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
    ImGui::PushID("bewerbung");
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // At zoom 1 a 1280-wide display gives a card of 560 with 528 inside the padding, starting at x
    // 360; a 500-wide one gives 468, leaving 16 on either side.
    const float cw = std::min(display.x - 32 * z, 560 * z);
    const float p = 16 * z;
    const float iw = cw - 2 * p;
    // The same font as for drawing the description further down; wrapping in another would make
    // the lines too long or too short for the card.
    pushUiFont(13, false);
    const std::vector<std::string> lines = wrapDescription(role.description, iw);
    const float lh = fontSize() * 1.35f;
    popFont();
    const float tb = std::max(static_cast<float>(lines.size()) * lh, lh);
    // The 470 has to match the steps of y below: 96 down to the description, 6 after it, 42 for
    // the role row, 46 each for name and id, 110 for the message, 68 for the captcha and 28 for
    // the buttons make 442, which leaves 28 at the bottom. A new row needs its height added here
    // too.
    const float ch = 470 * z + tb + (applicationStatus.empty() ? 0 : 22 * z);
    const float x0 = std::floor((display.x - cw) / 2);
    // A card taller than the display would start above it: height 600 and card 800 give -100,
    // raised to 12, so the title stays visible and the lower end runs out of view.
    const float y0 = std::max(std::floor((display.y - ch) / 2), 12 * z);
    const ImVec2 cardMin(x0, y0), cardMax(x0 + cw, y0 + ch);

    dl->AddRectFilled(ImVec2(0, 0), display, 0xB8000000);
    // Card: the gradient clipped by the rounded outline.
    fillGradientV(dl, cardMin, cardMax, 0xFF14243A, 0xFF08101C);
    dl->AddRect(cardMin, cardMax, 0xFF62A9C9, 6 * z, 0, 2 * z);

    drawImageContain(dl, assetPath(role.icon), ImVec2(x0 + p, y0 + p), ImVec2(x0 + p + 72 * z, y0 + p + 72 * z), 0.5f);
    pushUiFont(18, true);
    dl->AddText(ImVec2(x0 + p + 84 * z, y0 + p + 22 * z), 0xFF78D8F0, role.title);
    popFont();

    float y = y0 + p + 80 * z;
    pushUiFont(13, false);
    for (const std::string& line : lines) {
        dl->AddText(ImVec2(x0 + p, y), 0xFFA0D5E8, line.c_str());
        y += lh;
    }
    popFont();
    // The card height reserves one line even for an empty description, so y has to move by as
    // much.
    if (lines.empty()) y += lh;
    y += 6 * z;
    if (!applicationStatus.empty()) {
        pushUiFont(13, true);
        dl->AddText(ImVec2(x0 + p, y), applicationOk ? 0xFFA1E3B7 : 0xFFA0A0F0, applicationStatus.c_str());
        popFont();
        y += 20 * z;
    }
    // Draws a caption at the current y and moves y below it, so the control that follows can use y
    // directly. It captures by reference and therefore has to be called in layout order.
    auto label = [&](const char* text) {
        pushUiFont(11, false);
        dl->AddText(ImVec2(x0 + p, y), 0xFF74A5C4, text);
        popFont();
        y += 16 * z;
    };
    label("BEWERBUNG FÜR");

    struct Choice {
        const char* id;
        const char* text;
        float dx;
        bool promoter;
    };
    for (const Choice& c : {Choice{"##role-mod", "Chat-Moderator", 0, false}, Choice{"##role-pro", "Promoter", 180, true}}) {
        // dx is unscaled. With hit areas 150 wide at offsets 0 and 180, the two choices stay 30
        // apart at any zoom.
        const float cx = x0 + p + c.dx * z;
        if (hitArea(c.id, ImVec2(cx, y), ImVec2(150 * z, 22 * z))) applicationPromoter = c.promoter;
        const ImVec2 centre(cx + 7 * z, y + 10 * z);
        dl->AddCircleFilled(centre, 7 * z, 0xFF070C12, 16);
        dl->AddCircle(centre, 7 * z, 0xFF62A9C9, 16, z);
        if (applicationPromoter == c.promoter) dl->AddCircleFilled(centre, 3.5f * z, 0xFFD9904A, 12);
        pushUiFont(14, false);
        dl->AddText(ImVec2(cx + 20 * z, y + 2 * z), 0xFFC4E6F3, c.text);
        popFont();
    }
    y += 26 * z;

    // These three colours, the three style variables and the font apply to all input fields down
    // to the captcha answer. The pops after it go by count, so another push here has to raise the
    // count there.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.071f, 0.047f, 0.027f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.541f, 0.416f, 0.196f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.953f, 0.902f, 0.769f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, z);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * z, 6 * z));
    pushUiFont(13, false);

    label("USERNAME");
    // InputText needs a string it could write to, so the read-only field gets a copy that lives
    // for this frame.
    std::string shownName = applicationUserName.empty() ? app->session.username : applicationUserName;
    ImGui::SetCursorScreenPos(ImVec2(x0 + p, y));
    ImGui::SetNextItemWidth(iw);
    ImGui::InputText("##user", &shownName, ImGuiInputTextFlags_ReadOnly);
    y += 30 * z;

    label("ID");
    // An id below 1 counts as unknown and shows the session's instead.
    std::string shownId = std::to_string(applicationUserId < 1 ? app->session.userId : applicationUserId);
    ImGui::SetCursorScreenPos(ImVec2(x0 + p, y));
    ImGui::SetNextItemWidth(iw);
    ImGui::InputText("##id", &shownId, ImGuiInputTextFlags_ReadOnly);
    y += 30 * z;

    label("NACHRICHT");
    ImGui::SetCursorScreenPos(ImVec2(x0 + p, y));
    ImGui::InputTextMultiline("##apply-msg", &applicationMessage, ImVec2(iw, 88 * z));
    // IsItemActive refers to the item submitted last, so this test has to follow the message field
    // directly. The hint's offset of 8 and 6 equals the frame padding, which puts it where typed
    // text begins.
    if (applicationMessage.empty() && !ImGui::IsItemActive()) {
        pushUiFont(14, false);
        dl->PushClipRect(ImVec2(x0 + p, y), ImVec2(x0 + p + iw, y + 88 * z), true);
        dl->AddText(ImVec2(x0 + p + 8 * z, y + 6 * z), 0xA074A5C4, role.placeholder);
        dl->PopClipRect();
        popFont();
    }
    y += 94 * z;

    label("CAPTCHA");
    const ImVec2 boxMin(x0 + p, y), boxMax(x0 + p + 118 * z, y + 40 * z);
    dl->AddRectFilled(boxMin, boxMax, 0xFFFFFFFF, 3 * z);
    // With neither picture nor letters, as while a captcha is loading, the white box stays empty.
    if (!captchaImagePath.empty()) {
        drawImageContain(dl, captchaImagePath, boxMin, boxMax, 0.5f);
    } else if (!captchaText.empty()) {
        pushUiFont(18, true);
        // Each letter one glyph, as far as the dialog's clip reaches: the ones past it show nowhere.
        const float right = dl->GetClipRectMax().x;
        const char* text = captchaText.data();
        uint32_t from = 0;
        for (size_t i = 0; i < captchaGlyphs.size(); ++i) {
            const float gx = x0 + p + 8 * z + 16 * z * static_cast<float>(i);
            if (gx >= right) break;
            // Each letter spans from the previous end to its own: ends 1 and 3 draw bytes 0 to 1,
            // then 1 to 3. The letters sit 16 apart, starting 8 inside the box.
            dl->AddText(ImVec2(gx, y + 8 * z), 0xFF923E24, text + from, text + captchaGlyphs[i]);
            from = captchaGlyphs[i];
        }
        popFont();
    }
    ImGui::SetCursorScreenPos(ImVec2(boxMax.x + 8 * z, y + 4 * z));
    ImGui::SetNextItemWidth(90 * z);
    ImGui::InputText("##apply-cap", &captchaAnswer);
    popFont();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);

    // Disabled while a captcha is loading, when fetchApplicationCaptcha would return without doing
    // anything.
    if (dialogButton("##cap-new", ImVec2(boxMax.x + 108 * z, y + 4 * z), 150 * z, "NEUES CAPTCHA", !captchaReply.valid()))
        fetchApplicationCaptcha();
    y += 52 * z;

    // Closing only drops the flag: the rest of this frame is still drawn, and replies under way
    // are still taken by pollApplication. Counted from the right padding, this button covers 230
    // to 120 and the next 110 to 0, a gap of 10.
    if (dialogButton("##apply-close", ImVec2(cardMax.x - p - 230 * z, y), 110 * z, "SCHLIESSEN", true))
        applicationOpen = false;
    // Disabled during a send, so that a second application cannot replace the future of the first.
    if (dialogButton("##apply-send", ImVec2(cardMax.x - p - 110 * z, y), 110 * z, "ABSENDEN",
                     !applicationSendReply.valid()))
        sendApplication();

    // Submitted last so that the controls above take their clicks first.
    hitArea("##apply-card", cardMin, ImVec2(cw, ch));
    if (hitArea("##apply-dim", ImVec2(0, 0), display)) {
        // The dimmed area spans the whole display, card included, so the position decides: only a
        // click outside the card closes the dialog.
        const ImVec2 m = ImGui::GetIO().MousePos;
        if (m.x < cardMin.x || m.y < cardMin.y || m.x > cardMax.x || m.y > cardMax.y) applicationOpen = false;
    }
    // The id was pushed inside the child window, so it has to be popped before the child ends.
    ImGui::PopID();
    ImGui::EndChild();
}
