/*
 * Draws the login screen frame by frame and turns clicks into requests. LoginScreen::draw first
 * collects finished replies and input, then lays out the background, the card with navigation and
 * footer, the gallery, the logo, the support panel and the event notice. Clicks on the card, tabs
 * and footer start work such as submitLogin or fetchRegisterToken, whose results come back through
 * the poll methods in a later frame and appear as errorText or infoText. registerMode picks the
 * form on the card, busy marks a running request, and leaving runs the fade that ends in the
 * change of screen.
 */
#include "screens/login_screen.h"

#include "app/gamepad.h"
#include "app/server_text.h"
#include "app/app_context.h"
#include "app/steam.h"
#include "platform/paths.h"
#include "platform/sealed_data.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// These three tables run in parallel: loginLanguageIndex minus 1 selects the same language in
// each. A new language needs an entry in all of them and a change to the literal 5 in the two
// functions below.
const char* const kLanguageNames[] = {"DEUTSCH", "ENGLISH", "ESPAÑOL", "TÜRKÇE", "FRANÇAIS"};
const char* const kSupportWords[] = {"Support", "Support", "Soporte", "Destek", "Support"};
const char* const kLoginLanguages[] = {"de", "en", "es", "tr", "fr"};

// Length of the fade; draw divides leaveTimer by it.
constexpr float kFadeSeconds = 0.72f;

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

} // namespace

// Returns a position counted from 1, so callers subtract 1 before they index a table. An unlisted
// code gives 1, German.
int loginLanguageIndex(const std::string& code) {
    for (int i = 0; i < 5; ++i)
        if (code == kLoginLanguages[i]) return i + 1;
    return 1;
}

// The position counted from 1 is already the table index of the following language, and the
// remainder wraps the end: "de" gives 1 and so "en", "fr" gives 5 % 5 = 0 and so "de".
const char* nextLoginLanguage(const std::string& code) {
    // An unlisted code (Russian among them) counts as German, whose successor is English.
    return kLoginLanguages[loginLanguageIndex(code) % 5];
}

LoginScreen::LoginScreen(AppContext& a) : app(&a), programDir(platform::exeDir()) { loadCredentials(); }

LoginScreen::~LoginScreen() {
    // A ticked hide box is stored here too, in case the screen goes away while the notice is still
    // open.
    if (eventHideChecked) persistNewbieEventHide();
    // Requests still running finish on their workers; their futures never block here.
    platform::wipe(password, sizeof password);
    platform::wipe(regPassword, sizeof regPassword);
    platform::wipe(regPasswordRepeat, sizeof regPasswordRepeat);
}

const std::string& LoginScreen::configLanguage() const { return app->config.language; }

// Applies the next language at once and writes it to each settings file that may be read at
// start-up. The launcher's file lies beside the client's, hence the test for an empty path before
// parent_path.
void LoginScreen::switchLanguage() {
    std::string code = nextLoginLanguage(configLanguage());
    app->config.language = code;
    setLanguage(code);
    const std::filesystem::path clientFile = clientSettingsPath(programDir);
    saveLanguageSetting(clientFile, code);
    if (!clientFile.empty()) saveLanguageSetting(clientFile.parent_path() / "launcher_settings.json", code);
    // Start-up reads the player's own settings file last and its "language" wins; without this
    // write the choice would be lost at the next start.
    if (!app->config.settings_path.empty()) saveLanguageSetting(app->config.settings_path, code);
}

void LoginScreen::draw(float dt) {
    // A waiting message replaces the one on show. The browser text on the next line only fills an
    // empty errorText, and returns in the next frame if the text is cleared while the flag is
    // still set.
    if (std::string message = app->takePendingMessage(); !message.empty()) errorText = std::move(message);
    if (app->kickedByBrowser && errorText.empty()) errorText = kBrowserText;

    // Finished requests are handled before anything is drawn, so their outcome shows in this same
    // frame.
    submitSteamLogin();
    pollLogin();
    pollRegister();
    pollSupport();
    pollNewbieEvent();

    beginTorchFrame();
    gamepad::setCursorMode(true);

    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true) && zoomedShot >= 0) zoomedShot = -1;
    if (gamepad::actionPressed(gamepad::kCancel)) {
        // One press closes one layer: the enlarged picture first, then the event notice, then the
        // support panel. The panel stays open while its message is being sent.
        if (zoomedShot >= 0) zoomedShot = -1;
        else if (eventNoticeVisible) closeNewbieEvent();
        else if (supportOpen && !supportSending) supportOpen = false;
    }

    float fade = 0;
    if (leaving) {
        leaveTimer -= dt;
        // Runs from 0 to 1 as leaveTimer drops: with 0.36 s left, 1 - 0.36 / 0.72 gives 0.5. The
        // clamps cover a timer that starts above kFadeSeconds or falls below zero.
        fade = std::clamp(1.0f - std::max(leaveTimer, 0.0f) / kFadeSeconds, 0.0f, 1.0f);
        if (leaveTimer <= 0) {
            leaving = false;
            // The rest of draw still uses this object, so setScreen must not destroy the screen
            // during the call.
            app->setScreen(1);
        }
    }

    // Repeated each frame before any text is looked up, so the labels follow the configured
    // language even if it was changed elsewhere.
    setLanguage(configLanguage());

    const float s = uiScale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    ImDrawList* back = ImGui::GetBackgroundDrawList();
    // This list is painted above all windows and the background list below them. The camp picture,
    // placed on it later, therefore covers the card's window and has to be transparent wherever
    // the card should show.
    ImDrawList* over = ImGui::GetForegroundDrawList();
    drawStageBackdrop(back, display, false);

    // Background picture, enlarged and lifted by the fade.
    scene.updateShake(dt, ImGui::GetTime());
    if (CachedTexture* bg = getTexture(imagePath("bg_login.webp")); bg->drawId && bg->width > 0 && bg->height > 0) {
        // The larger ratio would make the picture cover the window; the factor shrinks it to 0.78
        // of that, growing to 0.98 during the fade. A 1920 by 1080 picture in a window of that
        // size starts about 1498 by 842, and the stage backdrop drawn before fills the border.
        float scale = std::max(H / float(bg->height), W / float(bg->width)) * (0.78f + 0.2f * fade);
        ImVec2 size(float(bg->width) * scale, float(bg->height) * scale);
        ImVec2 centre(W / 2 + scene.shakeX, H / 2 + scene.shakeY - 2 * s - 0.05f * H * fade);
        back->AddImage(imTextureId(*bg), ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
                       ImVec2(centre.x + size.x / 2, centre.y + size.y / 2));
    }

    if (!bladeLoaded) loadBlade();
    drawBackground(dt, W, H);

    const float m = std::min(W, H);
    drawTorchLight(back, 0.24f * W, 0.3f * H, 0.16f * m, 0.22f * m, 1.0f, 0.58f, 0.2f, 0.42f);
    drawTorchLight(back, 0.8f * W, 0.28f * H, 0.13f * m, 0.18f * m, 1.0f, 0.5f, 0.16f, 0.3f);

    drawBladeEditor(W, H);
    drawStage(W, H, fade);

    if (CachedTexture* camp = getTexture(imagePath("bg_lager.webp")); camp->drawId) {
        // A slow swell of 0.8 percent either way, with a period of about 11.4 s.
        float grow = 1.0f + 0.008f * std::sin(0.55f * float(ImGui::GetTime()));
        ImVec2 half(W * grow / 2, H * grow / 2);
        over->AddImage(imTextureId(*camp), ImVec2(W / 2 - half.x, H / 2 - half.y), ImVec2(W / 2 + half.x, H / 2 + half.y));
    }

    drawGallery(dt, W, H, fade);
    drawLogo(W, H);

    // Squaring makes the darkening start gently: at half the fade the alpha is 57, at the end 230
    // of 255.
    if (fade > 0.01f) over->AddRectFilled(ImVec2(0, 0), display, rgba(6, 3, 2, int(fade * fade * 230)));

    // Clicks reach the gallery only when no panel lies over it and the screen is not fading out.
    if (!supportOpen && !eventNoticeVisible && fade < 0.05f) drawGalleryInput(W, H);
    drawSupport();
    drawNewbieEvent();
}

// Lays out the frame in window fractions: the middle 68 percent of the width, reduced to 88
// percent of that. At W = 1000, halfW is 299.2, so L is 200.8 and R is 799.2. The card's height is
// not known beforehand, so drawCard reports where it ended and the promotion block follows from
// there.
void LoginScreen::drawStage(float W, float H, float fade) {
    (void)fade;
    const float s = uiScale();
    const UiFonts& fonts = uiFonts();
    const float halfW = 0.88f * (0.84f * W - 0.16f * W) / 2;
    const float centreY = (0.92f * H + 0.1f * H) / 2 + 40 * s;
    const float halfH = 0.88f * (0.92f * H - 0.1f * H) / 2;
    const float L = 0.5f * W - halfW, R = 0.5f * W + halfW;
    const float T = centreY - halfH, B = centreY + halfH;

    // The fonts are pushed here only to measure the bar and footer heights, which the window size
    // below needs.
    pushFont(fonts.bold);
    const float navH = fontSize() + 14 * s;
    popFont();
    pushFont(fonts.small);
    const float footH = fontSize() + 8 * s;
    popFont();
    // Takes the higher of two places, so that in a low window the navigation and footer still fit
    // above the bottom edge.
    const float Y = std::min(H - navH - footH - 6 * s, B - navH - footH + 0.055f * H);

    ImGui::SetNextWindowPos(ImVec2(L, T));
    ImGui::SetNextWindowSize(ImVec2(R - L, std::max(Y + navH + footH + 10 * s - T, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    // NoBringToFrontOnFocus keeps a click in this full frame from lifting it above the support
    // panel or the event notice.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##lc-frame", nullptr, flags)) {
        float cardX = 0, cardBottom = 0;
        drawCard(L, T, B, cardX, cardBottom);

        // Promotion block under the card.
        ImGui::SetCursorScreenPos(ImVec2(cardX + 2 * s, cardBottom + 8 * s));
        // Wrap positions count from the window's left edge while cardX is a screen position, so
        // the window's x is subtracted.
        ImGui::PushTextWrapPos(cardX + 0.88f * 0.92f * 400 * s - ImGui::GetWindowPos().x);
        pushFont(fonts.bold);
        // Packed colours read alpha, blue, green, red: here red is f0, green e8 and blue 78, an
        // opaque light yellow.
        ImGui::PushStyleColor(ImGuiCol_Text, 0xff78e8f0);
        ImGui::TextWrapped("%s", tr("login.promoH"));
        ImGui::PopStyleColor();
        popFont();
        pushFont(fonts.small);
        ImGui::PushStyleColor(ImGuiCol_Text, 0xffa8c8d8);
        ImGui::TextWrapped("%s", tr("login.promo"));
        ImGui::PopStyleColor();
        popFont();
        ImGui::PopTextWrapPos();
        pushFont(fonts.title);
        const char* cta = tr("login.cta");
        ImVec2 ctaSize = ImGui::CalcTextSize(cta);
        ImVec2 ctaPos = ImGui::GetCursorScreenPos();
        // The button comes before its text because the hover state decides the colour. It moves
        // the cursor, hence the saved ctaPos, and ImGui asserts on a zero size, hence the minimum
        // of 1.
        bool clicked = ImGui::InvisibleButton("##ctaReg", ImVec2(std::max(ctaSize.x, 1.0f), std::max(ctaSize.y, 1.0f)));
        bool hovered = ImGui::IsItemHovered();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddText(ctaPos, hovered ? 0xff4040ff : 0xff2020b8, cta);
        popFont();
        // The card has already been drawn, so the registration form appears in the next frame.
        if (clicked) fetchRegisterToken();

        drawNavigation(L, R, Y, navH);
        drawFooter(L, R, Y + navH + 6 * s);
    }
    // End is called even when Begin returned false, as ImGui requires; the pops below match the
    // pushes before Begin.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

// Draws either form, then hands back the card's left and bottom edge. The frame must lie behind
// the content but its height depends on messages and fields, so the content goes to channel 1
// first and the frame to channel 0 once the bottom is known.
void LoginScreen::drawCard(float L, float T, float B, float& cardX, float& cardBottom) {
    const float s = uiScale();
    const UiFonts& fonts = uiFonts();
    const float cx = L + 0.88f * 6 * s;
    const float cy = T + 0.05f * (B - T) + 0.88f * 183 * s;
    const float cw = 0.88f * 0.92f * 330 * s;
    const float iw = cw - 20 * s;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(cx + 10 * s, cy + 8 * s));
    ImGui::BeginGroup();

    // Title row.
    pushFont(fonts.title);
    ImGui::PushStyleColor(ImGuiCol_Text, 0xff2020b8);
    ImGui::TextUnformatted(registerMode ? tr("login.regTitle") : "Login:");
    ImGui::PopStyleColor();
    popFont();
    if (!registerMode) {
        // A plain label; the working link is the footer's.
        const char* forgot = "Passwort vergessen?";
        float width = ImGui::CalcTextSize(forgot).x;
        // SameLine expects an offset inside the window; this one places the label so that it ends
        // at the right edge of the inner width.
        ImGui::SameLine(cx + 10 * s - ImGui::GetWindowPos().x + iw - width);
        pushFont(fonts.small);
        ImGui::PushStyleColor(ImGuiCol_Text, 0xff2878e8);
        ImGui::TextUnformatted(forgot);
        ImGui::PopStyleColor();
        popFont();
    }

    // Paints straight into the draw list, which does not move the layout. The Dummy at the end
    // therefore reserves the space: text height plus 12 for the box and 6 as a gap, all scaled.
    auto messageBox = [&](const std::string& fullText, ImU32 fill, ImU32 border, ImU32 colour) {
        pushFont(fonts.small);
        // Drawn whole; only a text no real message reaches is cut, so one frame stays drawable.
        const std::string text = drawableText(fullText);
        ImVec2 p = ImGui::GetCursorScreenPos();
        float textH = ImGui::CalcTextSize(text.c_str(), nullptr, false, iw - 16 * s).y;
        dl->AddRectFilled(p, ImVec2(p.x + iw, p.y + textH + 12 * s), fill, 3 * s);
        dl->AddRect(p, ImVec2(p.x + iw, p.y + textH + 12 * s), border, 3 * s, 0, 1.0f);
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 8 * s, p.y + 6 * s), colour,
                    text.c_str(), text.c_str() + text.size(), iw - 16 * s);
        popFont();
        ImGui::Dummy(ImVec2(iw, textH + 18 * s));
    };
    if (!errorText.empty()) messageBox(errorText, 0x8c0a0a50, 0x733c3cc8, 0xffd0d0ff);
    // Good news is shown on the registration form only; errors appear on both.
    if (registerMode && !infoText.empty()) messageBox(infoText, 0xa010320a, 0x8c5ab450, 0xffd0ffd8);

    // Collected with |= rather than ||, so the remaining fields are still drawn in the frame in
    // which one of them reports Enter.
    bool enter = false;
    const int pass = ImGuiInputTextFlags_Password;
    if (registerMode) {
        enter |= loginInput(tr("login.user"), "##reguser", regUserName, sizeof regUserName, 0, iw, false);
        enter |= loginInput(tr("login.email"), "##regmail", regEmail, sizeof regEmail, 0, iw, false);
        enter |= loginInput(tr("login.pass"), "##regpass", regPassword, sizeof regPassword, pass, iw, false);
        enter |= loginInput(tr("login.pass2"), "##regpass2", regPasswordRepeat, sizeof regPasswordRepeat, pass, iw, false);
    } else {
        // Taken and cleared together, so the focus is requested for one frame and the player can
        // then move to another field.
        bool focus = focusUserName;
        focusUserName = false;
        enter |= loginInput(tr("login.user"), "##user", userName, sizeof userName, 0, iw, focus);
        enter |= loginInput(tr("login.pass"), "##pass", password, sizeof password, pass, iw, false);
        // The code field appears only while twoFactor is set, and then sits between the password
        // and the buttons.
        if (twoFactor)
            enter |= loginInput(tr("login.totp"), "##totp", totpCode, sizeof totpCode,
                                ImGuiInputTextFlags_CharsDecimal, iw, false);
    }

    ImGui::Dummy(ImVec2(1, 2 * s));
    pushFont(fonts.small);
    ImGui::PushStyleColor(ImGuiCol_Text, 0xffd4e6f0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.07f, 0.045f, 0.025f, 0.94f));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, 0xff6ac5e8);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * s, 2 * s));
    if (registerMode) {
        ImGui::Checkbox("##regagree", &termsAccepted);
        ImGui::SameLine();
        ImGui::TextUnformatted(tr("login.agb"));
        // The styles are popped before the terms button, so it keeps its own look. This form
        // pushed one variable and three colours.
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
        popFont();
        if (loginButton(tr("login.agbLink"), 70 * s)) openUrl(siteRootFromWebBase(app->config.web_base) + "agb.php");
    } else {
        // The sign-in form adds two colours and one variable, which is why its pops are 5 and 2.
        // Both branches have to leave the style stacks as they found them.
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.10f, 0.065f, 0.03f, 0.96f));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.12f, 0.075f, 0.035f, 1.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2.0f);
        // Unticking is saved at once; ticking changes only the flag here.
        if (ImGui::Checkbox(tr("login.remember"), &remember) && !remember) saveCredentials();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor(5);
        popFont();
    }
    ImGui::Dummy(ImVec2(1, 2 * s));

    const float half = (iw - 6 * s) / 2;
    if (registerMode) {
        bool create = loginButton(busy ? tr("login.wait") : tr("login.create"), half);
        ImGui::SameLine(0, 6 * s);
        bool back = loginButton(tr("login.toLogin"), half);
        // Enter in a field counts as a press on the create button. The button stays clickable
        // while busy, when only its label changes; submitRegister itself turns the extra press
        // away.
        if (create || enter) {
            if (termsAccepted) submitRegister();
            else errorText = tr("login.agbNeed");
        }
        // Going back clears both messages, but the typed fields and the form token stay for a
        // later return.
        if (back) {
            registerMode = false;
            errorText.clear();
            infoText.clear();
        }
    } else {
        bool login = loginButton(busy ? tr("login.wait") : tr("login.login"), half);
        ImGui::SameLine(0, 6 * s);
        bool reg = loginButton(tr("login.reg"), half);
        ImGui::Dummy(ImVec2(1, 4 * s));
        bool steamClicked = loginButton(tr("login.steam"), iw);
        if (login || enter) submitLogin();
        if (reg) fetchRegisterToken();
        // Refused while any request runs or a ticket is awaited, because startSteamLogin would
        // empty steamTicket under the running attempt.
        if (steamClicked && !busy && !steamPending) startSteamLogin();
    }
    ImGui::EndGroup();
    // EndGroup turns the whole content into one item, so its lower edge plus the padding is the
    // card's bottom.
    const float cb = ImGui::GetItemRectMax().y + 10 * s;

    // From here on the shapes land behind the content: shadow first, then the body, the light
    // strip at the top, two borders and the corner studs.
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(ImVec2(cx + 7 * s, cy + 10 * s), ImVec2(cx + cw + 8 * s, cb + 14 * s), 0x78000000, 6 * s);
    dl->AddRectFilledMultiColor(ImVec2(cx, cy), ImVec2(cx + cw, cb), 0xec1c3048, 0xec16263a, 0xf208101c, 0xf20a1424);
    dl->AddRectFilledMultiColor(ImVec2(cx, cy), ImVec2(cx + cw, cy + 22 * s), 0x2a82d6ff, 0x2a82d6ff, 0x0082d6ff,
                                0x0082d6ff);
    dl->AddRect(ImVec2(cx, cy), ImVec2(cx + cw, cb), 0xff30628a, 6 * s, 0, 2.4f * s);
    dl->AddRect(ImVec2(cx + 5 * s, cy + 5 * s), ImVec2(cx + cw - 5 * s, cb - 5 * s), 0x4627a2c9, 3 * s, 0, 1.0f);
    const ImVec2 studs[] = {{cx + 10 * s, cy + 10 * s}, {cx + cw - 10 * s, cy + 10 * s},
                            {cx + cw - 10 * s, cb - 10 * s}, {cx + 10 * s, cb - 10 * s}};
    for (const ImVec2& c : studs) {
        dl->AddCircleFilled(c, 3.2f * s, 0xff183a5a);
        dl->AddCircleFilled(ImVec2(c.x - 0.6f * s, c.y - 0.6f * s), 0.55f * 3.2f * s, 0xff4aa2c9);
    }
    // Closes the split opened at the top. A return added between the two would leave the window's
    // draw list split.
    dl->ChannelsMerge();
    cardX = cx;
    cardBottom = cb;
}

// Only starts the sign-in: it drops any earlier ticket and asks Steam for a new one. The ticket
// arrives later, and draw calls submitSteamLogin each frame to carry on.
void LoginScreen::startSteamLogin() {
    if (app->kickedByBrowser) {
        errorText = kBrowserText;
        return;
    }
    errorText.clear();
    linkSteam = false;
    steamTicket.clear();
    // The ticket is requested only if Steam is ready. busy and steamPending are set after a
    // successful request, so a failure leaves the form open for another try.
    if (steam::isReady() && steam::requestWebTicket()) {
        busy = steamPending = true;
    } else {
        errorText = tr("login.steamNeed");
    }
}

// Draws a bar of equal tabs and runs the clicked one. Each tab is an invisible button, with the
// highlight, label and divider painted by hand over it.
void LoginScreen::drawNavigation(float L, float R, float Y, float navH) {
    const float s = uiScale();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(L + 3 * s, Y + 4 * s), ImVec2(R + 3 * s, Y + navH + 6 * s), 0x8c000000);
    // Two gradients meet at this height with the same colour, so no seam shows between them.
    const float split = Y + 0.42f * navH;
    fillGradientV(dl, ImVec2(L, Y), ImVec2(R, split), 0xff223c5a, 0xff12243a);
    fillGradientV(dl, ImVec2(L, split), ImVec2(R, Y + navH), 0xff12243a, 0xff060e1c);
    dl->AddRect(ImVec2(L, Y), ImVec2(R, Y + navH), 0xff30628a, 0, 0, 1.6f * s);
    dl->AddLine(ImVec2(L + 2 * s, Y + 2 * s), ImVec2(R - 2 * s, Y + 2 * s), 0x4678d6ff, 1.5f * s);
    dl->AddLine(ImVec2(L + 2 * s, Y + navH - 2 * s), ImVec2(R - 2 * s, Y + navH - 2 * s), 0xff27a2c9, 1.4f * s);

    enum Tab { kEvent, kRegister, kGuide, kCommunity, kLanguage };
    std::vector<Tab> tabs;
    // The event tab exists only after a reply with a running event; the width is shared out anew,
    // so four tabs become five narrower ones.
    if (eventAvailable) tabs.push_back(kEvent);
    for (Tab t : {kRegister, kGuide, kCommunity, kLanguage}) tabs.push_back(t);
    const int language = loginLanguageIndex(configLanguage());
    const float tabW = (R - L) / float(tabs.size());

    pushFont(uiFonts().bold);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const float x0 = L + tabW * float(i);
        const char* label = tabs[i] == kEvent      ? tr("login.navEvent")
                            : tabs[i] == kRegister ? tr("login.navReg")
                            : tabs[i] == kGuide    ? tr("login.navHelp")
                            : tabs[i] == kCommunity ? "DISCORD"
                                                    : kLanguageNames[language - 1];
        ImGui::SetCursorScreenPos(ImVec2(x0, Y));
        const std::string id = "##nav" + std::to_string(i);
        bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(tabW, 1.0f), std::max(navH, 1.0f)));
        bool hovered = ImGui::IsItemHovered();
        if (hovered) {
            dl->AddRectFilled(ImVec2(x0, Y), ImVec2(x0 + tabW, Y + navH), 0x1e00d7ff);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        ImU32 colour = tabs[i] == kEvent ? (hovered ? 0xff80e0ff : 0xff00d7ff) : (hovered ? 0xffffffff : 0xffd4e6f0);
        drawTextCentered(dl, ImVec2(x0, Y), ImVec2(x0 + tabW, Y + navH), colour, label);
        if (i > 0) dl->AddLine(ImVec2(x0, Y + 1), ImVec2(x0, Y + navH - 1), 0x73000000, 1.0f);
        if (!clicked) continue;
        switch (tabs[i]) {
        // Opens the notice even if the player has hidden it, since hiding only stops it from
        // opening by itself.
        case kEvent: eventNoticeVisible = true; break;
        case kRegister: fetchRegisterToken(); break;
        case kGuide: openUrl(appendLangParam(app->config.web_base + "index.php?page=hilfe", configLanguage())); break;
        case kCommunity: openUrl(kCommunityInvite); break;
        case kLanguage: switchLanguage(); break;
        }
    }
    popFont();
}

// Centres one row of links. The widths are summed first, with the small font already pushed,
// because the starting point depends on the total: items of 500 and four separators of 20 make
// 580, so the row starts 290 left of the middle.
void LoginScreen::drawFooter(float L, float R, float y) {
    const float s = uiScale();
    (void)s;
    pushFont(uiFonts().small);
    const char* items[] = {tr("login.forgot"), tr("login.imprint"), tr("login.terms"), tr("login.privacy"),
                           kSupportWords[loginLanguageIndex(configLanguage()) - 1]};
    const char* separator = "  ·  ";
    const float sepW = ImGui::CalcTextSize(separator).x;
    float total = sepW * 4;
    for (const char* item : items) total += ImGui::CalcTextSize(item).x;
    float x = (L + R) / 2 - total / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            dl->AddText(ImVec2(x, y), 0xff344a5a, separator);
            x += sepW;
        }
        ImVec2 size = ImGui::CalcTextSize(items[i]);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        const std::string id = "##foot" + std::to_string(i);
        bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
        bool hovered = ImGui::IsItemHovered();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddText(ImVec2(x, y), hovered ? 0xffa0c8d8 : 0xff405c6e, items[i]);
        x += size.x;
        if (!clicked) continue;
        // The legal pages lie under the site root, while the forgotten-password page belongs to
        // web_base itself. The case numbers below follow the order of items, so both have to
        // change together.
        const std::string root = siteRootFromWebBase(app->config.web_base);
        switch (i) {
        case 0: openUrl(appendLangParam(app->config.web_base + "index.php?page=login&forgot=1", configLanguage())); break;
        case 1: openUrl(root + "impressum.php"); break;
        case 2: openUrl(root + "agb.php"); break;
        case 3: openUrl(root + "datenschutz.php"); break;
        default: openSupport(); break;
        }
    }
    popFont();
}

// Draws the logo twice on the foreground list: an enlarged golden copy as a pulsing glow, then the
// plain picture on top. Until the texture has loaded nothing is drawn.
void LoginScreen::drawLogo(float W, float H) {
    CachedTexture* logo = getTexture(imagePath("newlogo.webp"));
    if (!logo->drawId) return;
    const float s = uiScale();
    const float lw = 550 * s;
    const float x = 0.5f * W - 0.5f * lw, y = 0.034f * H;
    // Keeps the division below away from a zero width.
    const float texW = logo->width < 2 ? 1.0f : float(logo->width);
    const float lh = lw * float(logo->height) / texW;
    const float t = float(ImGui::GetTime());
    // Swings between 0.1 and 1 in about 4.7 s. The glow's side margin follows from 10.6 to 16
    // scaled pixels and its alpha from 31 to 64, so it does not vanish completely.
    const float p = 0.55f + 0.45f * std::sin(1.35f * t);
    const float gx = 10 * s + 6 * s * p, gy = 0.35f * gx;
    ImDrawList* over = ImGui::GetForegroundDrawList();
    over->AddImage(imTextureId(*logo), ImVec2(x - gx, y - gy), ImVec2(x + lw + gx, y + lh + gy), ImVec2(0, 0),
                   ImVec2(1, 1), rgba(255, 196, 70, int(p * 36 + 28)));
    over->AddImage(imTextureId(*logo), ImVec2(x, y), ImVec2(x + lw, y + lh));
}
