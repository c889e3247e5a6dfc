/*
 * Draws the settings panel anew each frame over a dimmed, display-sized window. Controls are laid
 * out from top to bottom with a running y, and a change goes into the caller's settings and is
 * saved in the same frame. The two option tables supply the keys that are stored, while the labels
 * shown depend on the language. The panel closes through its button or a click beside the box,
 * both of which only clear open.
 */
#include "launcher/settings_modal.h"

#include "app/config.h"
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "ui/fonts.h"

#include <imgui.h>

#include <array>

namespace {

// key is what goes into the settings; the four labels stand in the order in which uiText takes
// them.
struct Option {
    const char* key;
    const char* de;
    const char* en;
    const char* fr;
    const char* es;
};

// Table order is grid order, three to a row: auto, off, quality above balanced, performance, dlaa.
// The grid code reserves height for two rows, so a seventh entry needs more space below it.
constexpr std::array<Option, 6> kUpscaler = {{
    {"auto", "Auto", "Auto", "Auto", "Auto"},
    {"off", "Aus", "Off", "Désactivé", "Desactivado"},
    {"quality", "Qualität", "Quality", "Qualité", "Calidad"},
    {"balanced", "Ausgewogen", "Balanced", "Équilibré", "Equilibrado"},
    {"performance", "Leistung", "Performance", "Performance", "Rendimiento"},
    {"dlaa", "DLAA", "DLAA", "DLAA", "DLAA"},
}};

// Stored as they stand and compared with the normalised setting to find the selected button; the
// visible names come from qualityDisplayName.
constexpr std::array<const char*, 6> kPresets = {"legend", "ultra", "high", "medium", "low", "verylow"};

void heading(ImDrawList* dl, ImVec2 p, const std::string& text) {
    pushLauncherFont(launcherFonts().bold, 10);
    dl->AddText(p, rgb(0xEEBB99), text.c_str());
    popFont();
}

// The selected option's outline.
void outline(ImVec2 p, ImVec2 size, float s) {
    ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), rgb(0xF0D878), 0.0f, 0, 2 * s);
}

} // namespace

void drawSettingsModal(LauncherSettings& st, bool& open) {
    ImGuiIO& io = ImGui::GetIO();
    const float s = launcherScale();
    const std::string& lang = st.language;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // Covering the whole display lets this window receive clicks beside the box as well, which the
    // closing test at the end relies on.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##settings-modal", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already taken both values, so they are popped here and do not reach windows begun
    // later.
    ImGui::PopStyleVar(2);
    // Keeps the launcher window from taking clicks while the panel is open.
    ImGui::SetWindowFocus();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, 0xAA));

    // Centres a 420 x 580 box: a display of 1080 x 640 at scale 1 puts its corners at (330, 30)
    // and (750, 610).
    const ImVec2 box0((io.DisplaySize.x - 420 * s) / 2, (io.DisplaySize.y - 580 * s) / 2);
    const ImVec2 box1(box0.x + 420 * s, box0.y + 580 * s);
    dl->AddRectFilledMultiColor(box0, box1, rgb(0xD4B068), rgb(0xD4B068), rgb(0x8B6914), rgb(0x8B6914));
    dl->AddRect(box0, box1, rgb(0x5A4010), 0.0f, 0, 2 * s);
    const ImVec2 in0(box0.x + 6 * s, box0.y + 6 * s), in1(box1.x - 6 * s, box1.y - 6 * s);
    dl->AddRectFilled(in0, in1, rgb(0x4A0808));
    dl->AddRectFilledMultiColor(in0, ImVec2(in1.x, in0.y + 28 * s), rgb(0x6A1010), rgb(0x6A1010), rgb(0x3A0404),
                                rgb(0x3A0404));
    pushLauncherFont(launcherFonts().bold, 12);
    {
        std::string title = toUpperLatin(uiText(lang, "Einstellungen", "Settings", "Paramètres", "Ajustes"));
        // Measured with the same letter spacing as the drawing below, otherwise the title would
        // sit off centre.
        float w = measureSpacedText(title, 0.06f);
        float fs = ImGui::GetFontSize();
        drawSpacedText(dl, ImVec2(in0.x + (in1.x - in0.x - w) / 2, in0.y + (28 * s - fs) / 2), rgb(0xDCC89B), title,
                       0.06f);
    }
    popFont();

    const float x0 = in0.x + 12 * s;
    const float Wi = in1.x - in0.x;
    float y = in0.y + 28 * s + 12 * s;
    heading(dl, ImVec2(x0, y),
            uiText(lang, "GRAFIKQUALITÄT", "GRAPHICS QUALITY", "QUALITÉ GRAPHIQUE", "CALIDAD GRÁFICA"));
    // Done before the loop because the outline needs an exact match with a key. The normalised
    // value reaches the file only with the next save.
    st.graphics = normalizeGraphicsPreset(st.graphics);
    // Three columns between 12-unit margins with two 6-unit gaps: at scale 1, Wi is 408 and q is
    // (408 - 24 - 12) / 3 = 124.
    const float q = (Wi - 24 * s - 12 * s) / 3;
    for (size_t i = 0; i < kPresets.size(); ++i) {
        // i / 3 is an integer division and gives the row: index 4 lands in column 1, row 1.
        ImVec2 p(x0 + float(i % 3) * (q + 6 * s), y + 20 * s + float(i / 3) * 32 * s);
        ImVec2 size(q, 26 * s);
        std::string label = qualityDisplayName(lang, kPresets[i]);
        if (drawButton(label, p, size, true)) {
            st.graphics = kPresets[i];
            saveLauncherSettings(st);
        }
        if (st.graphics == kPresets[i]) outline(p, size, s);
    }
    pushLauncherFont(launcherFonts().regular, 10);
    // 20 for the heading, then two rows (32 + 26 = 58) and a gap of 14.
    y += 20 * s + 72 * s;
    // Placed after the loop, so a preset clicked in this frame is already named here.
    dl->AddText(ImVec2(x0, y), rgb(0xC4B8A8),
                (uiText(lang, "Aktuell: ", "Current: ", "Actuel : ", "Actual: ") + qualityDisplayName(lang, st.graphics))
                    .c_str());
    popFont();
    y += 22 * s;
    // The box gets the field itself, and a true result triggers the save.
    if (drawCheckbox(uiText(lang, "FPS-Zähler in der Arena anzeigen", "Show FPS counter in the arena",
                            "Afficher le compteur FPS dans l'arène", "Mostrar el contador de FPS en la arena"),
                     st.showFps, ImVec2(x0, y)))
        saveLauncherSettings(st);
    y += 22 * s;
    heading(dl, ImVec2(x0, y), "DLSS (Vulkan + RTX)");
    st.dlss = normalizeUpscalerMode(st.dlss);
    const float u = (Wi - 24 * s - 10 * s) / 3;
    for (size_t i = 0; i < kUpscaler.size(); ++i) {
        const Option& o = kUpscaler[i];
        ImVec2 p(x0 + float(i % 3) * (u + 5 * s), y + 18 * s + float(i / 3) * 30 * s);
        ImVec2 size(u, 24 * s);
        // Scopes IDs made inside the button to the option's key, which is unique in the table and
        // does not change with the language.
        ImGui::PushID(o.key);
        if (drawButton(uiText(lang, o.de, o.en, o.fr, o.es), p, size, true)) {
            st.dlss = o.key;
            saveLauncherSettings(st);
        }
        ImGui::PopID();
        if (st.dlss == o.key) outline(p, size, s);
    }
    // 18 for the heading, then two rows (30 + 24 = 54) and a gap of 16.
    y += 18 * s + 70 * s;
    if (drawCheckbox(uiText(lang, "Im Vollbild-Modus starten", "Start in fullscreen", "Démarrer en plein écran",
                            "Iniciar en pantalla completa"),
                     st.fullscreen, ImVec2(x0, y)))
        saveLauncherSettings(st);
    y += 24 * s;
    if (drawCheckbox(uiText(lang, "Vulkan-Renderer (Beta)", "Vulkan renderer (Beta)", "Rendu Vulkan (bêta)",
                            "Renderizador Vulkan (beta)"),
                     st.vulkan, ImVec2(x0, y)))
        saveLauncherSettings(st);
    y += 28 * s;
    const std::string off = uiText(lang, "Aus", "Off", "Désactivé", "Desactivado");
    if (drawVolumeSlider("##mus", uiText(lang, "MUSIK", "MUSIC", "MUSIQUE", "MÚSICA"), st.musicVolume, ImVec2(x0, y),
                         Wi - 24 * s, off))
        saveLauncherSettings(st);
    y += 48 * s;
    if (drawVolumeSlider("##sfx", uiText(lang, "SOUNDEFFEKTE", "SOUND EFFECTS", "EFFETS SONORES", "EFECTOS DE SONIDO"),
                         st.effectsVolume, ImVec2(x0, y), Wi - 24 * s, off))
        saveLauncherSettings(st);

    // Anchored to the bottom edge, not to y. At scale 1 in a 640-high display the last slider
    // starts at 400 and this button at 566, so added rows must fit between them.
    const ImVec2 closePos(in0.x + (Wi - 120 * s) / 2, in1.y - 38 * s);
    if (drawButton(uiText(lang, "Schließen", "Close", "Fermer", "Cerrar"), closePos, ImVec2(120 * s, 26 * s), true))
        open = false;

    const ImVec2 m = io.MousePos;
    // Strict comparisons: a click exactly on the box's edge counts as inside.
    const bool outside = m.x < box0.x || m.x > box1.x || m.y < box0.y || m.y > box1.y;
    if (ImGui::IsMouseClicked(0) && !ImGui::IsAnyItemHovered() && outside) open = false;
    // Reached on closing too, since every Begin needs its End; the panel is still drawn in full in
    // that frame.
    ImGui::End();
}
