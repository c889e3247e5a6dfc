/*
 * Draws the launcher's window anew in each frame and acts on what the player clicks. LauncherState
 * carries what has to last between frames: drawLauncherWindow reads the news board and the
 * updater's counters, saves settings, starts the client or a new updater run, and raises
 * closeRequested and restartRequested for its caller to act on. News travels separately:
 * requestNews starts a task, and pollNews, which the drawing does not call, has to be called
 * regularly to take in the reply or retry. progressView turns the updater's state into two bar
 * fractions and their texts.
 */
#include "launcher/launcher_window.h"

#include "app/log.h"
#include "app/server_text.h"
#include "app/tasks.h"
#include "app/config.h"
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

std::string t(const LauncherState& st, const char* de, const char* en, const char* fr, const char* es) {
    return uiText(st.settings.language, de, en, fr, es);
}

// A total below 1 means an empty bar instead of a division by zero. The result may exceed 1;
// drawProgressBar clamps it.
float ratio(int64_t done, int64_t total) { return total < 1 ? 0.0f : float(double(done) / double(total)); }

const char* const kGladiator = "assets/ostrel-reference/gladiator-priscus.png";
const char* const kLogo = "assets/images/newlogo.png";

// Positions count leftwards from the panel edge R: gear at 250 s, language at 220 s, then the
// window buttons at 108, 76 and 44 s. handleDrag uses the gear's 250 s as the end of its drag
// strip, so moving the gear means changing both.
void drawTopRight(LauncherState& st, float s, float R, float T) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const LauncherFonts& fonts = launcherFonts();
    const float y = T + 14 * s;
    const ImU32 idle = rgb(0xD7C6AE), hot = rgb(0xF0D48A);

    // Gear.
    ImVec2 gear(R - 250 * s, y);
    ImGui::SetCursorScreenPos(gear);
    if (ImGui::InvisibleButton("##gear", ImVec2(22 * s, 22 * s))) st.settingsOpen = !st.settingsOpen;
    bool gearHot = ImGui::IsItemHovered();
    if (gearHot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 gc(gear.x + 11 * s, gear.y + 11 * s);
    dl->AddCircle(gc, 7 * s, gearHot ? hot : idle, 12, 1.4f * s);
    dl->AddCircleFilled(gc, 2.2f * s, gearHot ? hot : idle);

    // Language picker.
    const std::string name = languageName(st.settings.language);
    pushLauncherFont(fonts.regular, 13);
    const float nameW = ImGui::CalcTextSize(name.c_str()).x;
    const float fs = ImGui::GetFontSize();
    ImVec2 lang(R - 220 * s, y);
    const float lw = 28 * s + nameW + 16 * s;
    ImGui::SetCursorScreenPos(lang);
    if (ImGui::InvisibleButton("##lang", ImVec2(lw, 22 * s))) st.languageMenuOpen = !st.languageMenuOpen;
    bool langHot = ImGui::IsItemHovered();
    if (langHot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddCircle(ImVec2(lang.x + 9 * s, lang.y + 11 * s), 6 * s, idle, 16, 1.1f * s);
    dl->AddLine(ImVec2(lang.x + 3 * s, lang.y + 11 * s), ImVec2(lang.x + 15 * s, lang.y + 11 * s), idle, s);
    dl->AddText(ImVec2(lang.x + 22 * s, lang.y + (22 * s - fs) / 2), langHot ? hot : rgb(0xF4EADC), name.c_str());
    dl->AddTriangleFilled(ImVec2(lang.x + lw - 10 * s, lang.y + 9 * s), ImVec2(lang.x + lw - 4 * s, lang.y + 9 * s),
                          ImVec2(lang.x + lw - 7 * s, lang.y + 14 * s), rgb(0xA89078));
    popFont();

    // Window buttons.
    if (drawTitleButton("##min", ImVec2(R - 108 * s, y), "—", rgb(0xF4EADC)) && st.window) glfwIconifyWindow(st.window);
    if (drawTitleButton("##max", ImVec2(R - 76 * s, y), "□", rgb(0xF4EADC)) && st.window) {
        if (glfwGetWindowAttrib(st.window, GLFW_MAXIMIZED)) glfwRestoreWindow(st.window);
        else glfwMaximizeWindow(st.window);
    }
    ImVec2 close(R - 44 * s, y);
    ImGui::SetCursorScreenPos(close);
    if (ImGui::InvisibleButton("##close", ImVec2(26 * s, 20 * s))) st.closeRequested = true;
    bool closeHot = ImGui::IsItemHovered();
    if (closeHot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 cc(close.x + 13 * s, close.y + 10 * s);
    ImU32 cross = closeHot ? hot : rgb(0xF4EADC);
    dl->AddLine(ImVec2(cc.x - 5 * s, cc.y - 5 * s), ImVec2(cc.x + 5 * s, cc.y + 5 * s), cross, 1.6f * s);
    dl->AddLine(ImVec2(cc.x - 5 * s, cc.y + 5 * s), ImVec2(cc.x + 5 * s, cc.y - 5 * s), cross, 1.6f * s);

    if (!st.languageMenuOpen) return;
    ImVec2 m(lang.x, y + 26 * s);
    // Six rows of 24 s and 8 s of margin, 152 s in all; the 6 has to follow the number of codes in
    // launcherLanguages.
    ImVec2 mmax(m.x + 140 * s, m.y + 6 * 24 * s + 8 * s);
    dl->AddRectFilled(m, mmax, rgb(0x1C0E0A), 4 * s);
    dl->AddRect(m, mmax, rgb(0x8A6844), 4 * s, 0, 1.0f);
    pushLauncherFont(fonts.regular, 13);
    int row = 0;
    for (const char* code : launcherLanguages()) {
        ImVec2 p(lang.x + 4 * s, m.y + 4 * s + 24 * s * float(row++));
        ImGui::PushID(code);
        ImGui::SetCursorScreenPos(p);
        bool clicked = ImGui::InvisibleButton("lng", ImVec2(128 * s, 22 * s));
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        bool current = st.settings.language == code;
        dl->AddText(ImVec2(p.x + 8 * s, p.y + 2 * s), (hovered || current) ? hot : rgb(0xF4EADC), languageName(code));
        if (!clicked) continue;
        st.languageMenuOpen = false;
        if (current) continue;
        st.settings.language = code;
        saveLauncherSettings(st.settings);
        // The board is reset at once so that news in the former language does not stay on screen.
        // requestNews replaces a request still running, so its late reply is not taken in.
        st.board = defaultNewsBoard();
        st.newsRetriesLeft = 3;
        requestNews(st);
    }
    popFont();
}

// Moves the window by its own top strip. The cursor position is relative to the window, so the
// window position is added to get a point on the screen; the offset stored at the click keeps the
// grabbed point under the cursor. With the window at x 100 and the cursor at 40 the offset is 40;
// with the cursor 5 further, 100 + 45 - 40 moves the window to 105.
void handleDrag(LauncherState& st, float s, float R, float T) {
    if (!st.window) return;
    ImGuiIO& io = ImGui::GetIO();
    double cx = 0, cy = 0;
    int wx = 0, wy = 0;
    glfwGetCursorPos(st.window, &cx, &cy);
    glfwGetWindowPos(st.window, &wx, &wy);
    const int sx = wx + int(cx), sy = wy + int(cy);
    // A click on a widget must not start a drag. handleDrag therefore runs after the widgets have
    // been submitted, when ImGui knows what is hovered.
    if (ImGui::IsMouseClicked(0) && !ImGui::IsAnyItemHovered() && io.MousePos.y < T + 42 * s &&
        io.MousePos.x < R - 250 * s) {
        st.dragging = true;
        st.dragOffsetX = sx - wx;
        st.dragOffsetY = sy - wy;
    }
    if (st.dragging && ImGui::IsMouseDown(0)) glfwSetWindowPos(st.window, sx - st.dragOffsetX, sy - st.dragOffsetY);
    if (!ImGui::IsMouseDown(0)) st.dragging = false;
}

} // namespace

// Scales 1080 × 640 by the display's content scale and shrinks it, keeping its proportions, to at
// most 96% of the work area's width and 92% of its height. Content scale 1.5 on 1920 × 1040 wants
// 1620 × 960; the height allows 956.8, so k is about 0.9967 and the window 1614 × 956, placed 153
// and 42 from the work area's corner.
WindowGeometry launcherWindowGeometry(float contentScale, int workX, int workY, int workWidth, int workHeight) {
    const double scale = std::max(1.0f, contentScale);
    const double k = std::min({1.0, 0.96 * workWidth / (1080.0 * scale), 0.92 * workHeight / (640.0 * scale)});
    WindowGeometry g;
    g.width = int(1080.0 * scale * k);
    g.height = int(640.0 * scale * k);
    g.x = workX + std::max((workWidth - g.width) / 2, 0);
    g.y = workY + std::max((workHeight - g.height) / 2, 0);
    return g;
}

std::string launchResultText(const std::string& result, const std::string& lang) {
    if (result == "missing")
        return uiText(lang, "VrlOstrelClient nicht gefunden.", "VrlOstrelClient was not found.",
                      "VrlOstrelClient introuvable.", "No se encontró VrlOstrelClient.");
    // 6 is the length of "start:", so "start:2" puts 2 between the opening bracket of the text and
    // the closing one added here. Other results are shown as they are.
    if (result.rfind("start:", 0) == 0)
        return uiText(lang, "Client konnte nicht gestartet werden (Fehler ", "The client could not be started (error ",
                      "Le client n'a pas pu démarrer (erreur ", "No se pudo iniciar el cliente (error ") +
               result.substr(6) + ").";
    return result;
}

// The status is filled by precedence: a launch result beats everything, then the restart notice,
// then the current file's name, and last a text for the state. That is why the cases below fill it
// just when it is still empty.
ProgressView progressView(const Updater& u, bool selfUpdateTriggered, const std::string& launchResult,
                          const std::string& lang) {
    ProgressView v;
    if (selfUpdateTriggered) {
        v.status = uiText(lang, "Launcher-Update, Neustart …", "Launcher update, restarting …",
                          "Mise à jour du lanceur, redémarrage …", "Actualización del lanzador, reinicio …");
    } else {
        v.status = u.currentFile();
        if (!v.status.empty()) v.status = fileName(v.status);
    }
    const UpdaterState state = u.state();
    switch (state) {
    case UpdaterState::Checking:
        v.files = ratio(u.filesChecked.load(), u.filesTotal.load());
        v.bytes = v.files;
        if (v.status.empty())
            v.status = uiText(lang, "Prüfe Dateien", "Checking files", "Vérification des fichiers", "Comprobando archivos");
        break;
    case UpdaterState::Downloading: {
        // Failed downloads count as finished, so the bar can reach its end: 7 done and 1 failed of
        // 10 give 0.8.
        v.files = ratio(int64_t(u.downloadsDone.load()) + u.downloadsFailed.load(), u.downloadsTotal.load());
        int64_t total = u.bytesTotal.load();
        v.bytes = total < 1 ? v.files : ratio(u.bytesDone.load(), total);
        if (v.status.empty()) v.status = uiText(lang, "Update", "Update", "Mise à jour", "Actualización");
        break;
    }
    case UpdaterState::Ready:
        v.files = v.bytes = 1;
        if (v.status.empty()) v.status = kClientProgram;
        break;
    case UpdaterState::Error:
        if (v.status.empty()) v.status = u.status();
        break;
    default:
        if (v.status.empty()) v.status = u.status();
        if (v.status.empty()) v.status = "…";
        break;
    }
    if (!launchResult.empty()) v.status = launchResultText(launchResult, lang);
    // Taken after the launch result so that both lines show it, except in the error state, where
    // the second has a dash.
    v.bytesStatus = state == UpdaterState::Error ? "—" : v.status;
    return v;
}

void requestNews(LauncherState& st) {
    // The address is built here and captured by value, so the task does not touch LauncherState,
    // which the drawing goes on using. Parsing is done in the task as well, and the raw body is
    // dropped before the result is handed over.
    st.newsRequest = tasks::run([url = newsUrl(st.apiBase, st.settings.language)] {
        FetchedNews fetched;
        fetched.http = Http::get(url);
        if (fetched.http.ok()) fetched.board = parseNews(fetched.http.body);
        fetched.http.body.clear();
        return fetched;
    });
}

void pollNews(LauncherState& st) {
    if (!tasks::ready(st.newsRequest)) return;
    FetchedNews fetched = st.newsRequest.get();
    // Emptied before the reply is handled, as requestNews further down may store a new request
    // that a later reset would throw away.
    st.newsRequest = {};
    const HttpResponse& reply = fetched.http;
    if (reply.ok()) {
        st.board = std::move(fetched.board);
    } else if (st.newsRetriesLeft < 1) {
        st.board = defaultNewsBoard();
        st.board.error = "news";
    } else {
        --st.newsRetriesLeft;
        logWarn("[launcher] News: " + (reply.error.empty() ? "HTTP " + std::to_string(reply.status) : reply.error));
        requestNews(st);
    }
}

void drawLauncherWindow(LauncherState& st) {
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // Width alone sets the scale: 1620 pixels give 1.5. launcherWindowGeometry keeps the 1080 :
    // 640 proportions for which the vertical offsets are laid out.
    const float s = W / 1080.0f;
    setLauncherScale(s);
    ImGui::GetStyle().ScrollbarSize = 8 * s;
    const std::string& lang = st.settings.language;
    const LauncherFonts& fonts = launcherFonts();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float L = 22 * s, T = 18 * s, R = W - 22 * s, B = H - 16 * s;

    // Background and panel.
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), rgb(0x120804));
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), rgb(0x3A1408, 0.35f));
    dl->AddCircleFilled(ImVec2(0.78f * W, 0.42f * H), 280 * s, rgb(0x6A3010, 0.28f), 64);
    dl->AddRectFilled(ImVec2(L, T), ImVec2(R, B), rgb(0x140806, 0.82f), 6 * s);
    dl->AddRect(ImVec2(L, T), ImVec2(R, B), rgb(0x8A6844), 6 * s, 0, std::max(1.2f * s, 1.0f));
    dl->AddRect(ImVec2(L + 4 * s, T + 4 * s), ImVec2(R - 4 * s, B - 4 * s), rgb(0xC4A46A, 0.28f), 4 * s, 0, 1.0f);

    // Gladiator, under the logo box.
    const CachedTexture* logo = getTexture(st.dataRoot + "/" + kLogo);
    const float boxW = 360 * s;
    // Until the logo can be drawn, its box is 160 s high; afterwards it follows the image's
    // proportions at 360 s width, so 720 × 200 gives 100 s.
    const float boxH = (logo->drawId && logo->width > 0) ? float(logo->height) * boxW / float(logo->width) : 160 * s;
    const float boxL = R - 64 * s - boxW;
    const float boxT = B - 8 * s - boxH;
    const CachedTexture* glad = getTexture(st.dataRoot + "/" + kGladiator);
    const float gh = std::max(boxT - (T + 8 * s), 80 * s);
    const float gw = (glad->drawId && glad->height > 0) ? float(glad->width) * gh / float(glad->height) : 0.66f * gh;
    const float gl = boxL + (boxW - gw) / 2;
    // The picture begins at 60 s although its height was reckoned from 8 s, so above the 80 s
    // minimum it ends 52 s below the top of the logo box, and the logo is painted over it later.
    const float gt = T + 60 * s;
    if (glad->drawId) dl->AddImage(imTextureId(*glad), ImVec2(gl, gt), ImVec2(gl + gw, gt + gh));
    dl->AddRectFilledMultiColor(ImVec2(gl, T + 6 * s), ImVec2(gl + 70 * s, B - 6 * s), rgb(0x140806, 0.82f),
                                rgb(0x140806, 0.0f), rgb(0x140806, 0.0f), rgb(0x140806, 0.82f));

    // Text column.
    const float X0 = L + 36 * s, X1 = std::min(R - 300 * s, 0.58f * W);
    pushLauncherFont(fonts.serif, 34);
    dl->AddText(ImVec2(X0, T + 46 * s), rgb(0xF4EADC),
                t(st, "Letzte News", "Latest News", "Dernières nouvelles", "Últimas noticias").c_str());
    popFont();
    // The rows stack by font size plus gap: at s 1 the title starts at 64, y1 is 112, y2 133, y3
    // 157 and y4 167.
    const float y1 = T + 46 * s + 34 * s + 14 * s;
    pushLauncherFont(fonts.bold, 11);
    dl->AddText(ImVec2(X0, y1), rgb(0xD7B56A), "SERVER VORLANE");
    const float subW = ImGui::CalcTextSize("SERVER VORLANE").x;
    popFont();
    dl->AddLine(ImVec2(X0 + subW + 12 * s, y1 + 0.55f * 11 * s), ImVec2(X1, y1 + 0.55f * 11 * s), rgb(0x8A6840, 0.7f),
                1.0f);
    const float y2 = y1 + 11 * s + 10 * s;
    const std::string lead = st.board.lead.empty() ? t(st, "Neuigkeiten und Ereignisse auf dem Server.",
                                                       "News and events on the server.",
                                                       "Nouvelles et événements sur le serveur.",
                                                       "Noticias y eventos del servidor.")
                                                   : st.board.lead;
    pushLauncherFont(fonts.regular, 14);
    // Drawn whole and unclipped; only a hostile length is cut, where one frame could not draw it.
    dl->AddText(ImVec2(X0, y2), rgb(0xD7C6AE), drawableText(lead).c_str());
    popFont();
    const float y3 = y2 + 14 * s + 10 * s;
    dl->AddLine(ImVec2(X0, y3), ImVec2(X1, y3), rgb(0xC9A962, 0.45f), 1.0f);
    const float y4 = y3 + 10 * s;

    if (st.board.loaded) {
        const float colW = (X1 - X0 - 8 * s) / 2;
        const float bottom = B - 156 * s;
        const std::string empty = t(st, "Keine Einträge.", "No entries.", "Aucune entrée.", "Sin entradas.");
        drawNewsBoard("##news", st.board.newsHeading.empty() ? t(st, "News", "News", "Nouvelles", "Noticias")
                                                             : st.board.newsHeading,
                      st.board.news, ImVec2(X0, y4), ImVec2(X0 + colW, bottom), empty);
        drawNewsBoard("##changelog",
                      st.board.changelogHeading.empty() ? t(st, "Changelog", "Changelog", "Journal", "Registro")
                                                        : st.board.changelogHeading,
                      st.board.changelog, ImVec2(X0 + colW + 8 * s, y4), ImVec2(X1, bottom), empty);
    } else {
        // A valid request comes first, so the loading text stays during retries; an error is
        // reported after the last one failed.
        std::string line = st.newsRequest.valid()
                               ? t(st, "Lade News …", "Loading news …", "Chargement des nouvelles …", "Cargando noticias …")
                           : !st.board.error.empty()
                               ? t(st, "News nicht ladbar.", "News could not be loaded.", "Actualités indisponibles.",
                                   "No se pudieron cargar las noticias.")
                               : t(st, "Keine News.", "No news.", "Aucune nouvelle.", "No hay noticias.");
        pushLauncherFont(fonts.regular, 13);
        dl->AddText(ImVec2(X0, y4), rgb(0xA89078), line.c_str());
        popFont();
    }

    // Self-update: only once the run has finished and checked the waiting file against its list.
    Updater& u = *st.updater;
    if (!st.selfUpdateTriggered && u.launcherUpdated.load() && !u.isBusy()) {
        // Set before the attempt, so a failed one is not repeated in the frames that follow.
        st.selfUpdateTriggered = true;
        if (applyLauncherUpdate(u.exeDir(), u.pendingLauncherMd5(), st.publicKey)) {
            st.restartRequested = true;
            st.closeRequested = true;
        }
    }

    ProgressView view = progressView(u, st.selfUpdateTriggered, st.launchResult, lang);
    ProgressContext ctx{lang, view.status, X0, X1, rgb(0xA89078)};
    // drawProgressBar moves y on by about 37 s per block (13 s of text plus 24 s), from B - 148 s
    // over B - 111 s to B - 74 s, which leaves 16 s above the button.
    float y = B - 148 * s;
    drawProgressBar(ctx, y, view.files, rgb(0x6B4E12), rgb(0xC4A05A));
    ctx.status = view.bytesStatus;
    drawProgressBar(ctx, y, view.bytes, rgb(0x8A6418), rgb(0xF0D48A));

    const ImVec2 buttonPos(X0 + (X1 - X0 - 210 * s) / 2, B - 58 * s);
    const ImVec2 buttonSize(210 * s, 42 * s);
    // Read once, so that the button's label and enabled state agree even if the updater moves on
    // meanwhile.
    const UpdaterState state = u.state();
    if (state == UpdaterState::Error) {
        if (drawButton(t(st, "Erneut prüfen", "Check again", "Revérifier", "Reintentar"), buttonPos, buttonSize, true)) {
            // A launch result would otherwise go on covering the progress text of the new run.
            st.launchResult.clear();
            u.start();
        }
    } else {
        const bool ready = state == UpdaterState::Ready;
        std::string label = ready ? t(st, "Spielen", "Play", "Jouer", "Jugar")
                                  : t(st, "Bitte warten", "Please wait", "Patientez", "Espera");
        if (drawButton(label, buttonPos, buttonSize, ready)) {
            const LauncherSettings& c = st.settings;
            // startClient is given neither the language nor the volumes, so the settings file is
            // brought up to date first.
            saveLauncherSettings(c);
            std::string result;
            if (startClient(c.exeDir, c.fullscreen, c.vulkan, c.graphics, c.dlss, c.showFps, result)) {
                logInfo("[launcher] Client gestartet grafik=" + normalizeGraphicsPreset(c.graphics) +
                        (c.showFps ? " fps" : "") + (c.fullscreen ? " (Vollbild)" : "") + (c.vulkan ? " (Vulkan)" : ""));
                st.closeRequested = true;
            } else {
                // Stored in its raw form and worded in each frame by progressView, so it follows a
                // change of language.
                st.launchResult = result;
                logWarn("[launcher] " + result);
            }
        }
    }

    if (logo->drawId && logo->width > 0 && logo->height > 0) {
        const float k = std::min(boxH / float(logo->height), boxW / float(logo->width));
        const float lw = float(logo->width) * k, lh = float(logo->height) * k;
        const ImVec2 p(boxL + (boxW - lw) / 2, boxT + (boxH - lh) / 2);
        dl->AddImage(imTextureId(*logo), p, ImVec2(p.x + lw, p.y + lh));
    }

    // Comes after the pictures, so that the open language menu lies over the gladiator.
    drawTopRight(st, s, R, T);
    handleDrag(st, s, R, T);
    ImGui::End();
}
