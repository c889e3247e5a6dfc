/*
 * Chooses and prepares the launcher's texts. A caller hands uiText the wording in four languages;
 * for Turkish and Russian the German wording is looked up in kTable, and German is also what
 * remains when nothing else applies. The other functions are helpers that keep no state. wrapText
 * splits text at newlines and spaces and hands a word that is too wide to fittingPrefix, which
 * steps through it with codePointLength. Widths come from the caller's measure function, so no
 * font or window is needed here.
 */
#include "launcher/launcher_texts.h"

#include "ui/widgets.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// The first column is the lookup key and has to match the German text at the call site byte for
// byte, trailing spaces and the … character included; otherwise Turkish and Russian players see
// German. Entries that end in a space are beginnings to which the caller appends a value.
constexpr LauncherTextRow kTable[] = {
    {"Letzte News", "Son Haberler", "Последние новости"},
    {"Neuigkeiten und Ereignisse auf dem Server.", "Sunucudaki haberler ve olaylar.", "Новости и события на сервере."},
    {"Lade News …", "Haberler yükleniyor …", "Загрузка новостей …"},
    {"Keine News.", "Haber yok.", "Новостей нет."},
    {"News nicht ladbar.", "Haberler yüklenemedi.", "Новости не загрузились."},
    {"Keine Einträge.", "Kayıt yok.", "Нет записей."},
    {"News", "Haberler", "Новости"},
    {"Changelog", "Değişiklikler", "Журнал изменений"},
    {"Prüfe Dateien", "Dosyalar kontrol ediliyor", "Проверка файлов"},
    {"Update", "Güncelleme", "Обновление"},
    {"VrlOstrelClient nicht gefunden.", "VrlOstrelClient bulunamadı.", "VrlOstrelClient не найден."},
    {"Client konnte nicht gestartet werden (Fehler ", "İstemci başlatılamadı (hata ", "Клиент не запустился (ошибка "},
    {"Fortschritt: ", "İlerleme: ", "Прогресс: "},
    {"Aktuelle Datei: ", "Geçerli dosya: ", "Текущий файл: "},
    {"Erneut prüfen", "Yeniden kontrol et", "Проверить снова"},
    {"Spielen", "Oyna", "Играть"},
    {"Bitte warten", "Lütfen bekle", "Подождите"},
    {"Einstellungen", "Ayarlar", "Настройки"},
    {"GRAFIKQUALITÄT", "GRAFİK KALİTESİ", "КАЧЕСТВО ГРАФИКИ"},
    {"Mittel", "Orta", "Средне"},
    {"Niedrig", "Düşük", "Низко"},
    {"Sehr niedrig", "Çok düşük", "Очень низко"},
    {"Hoch", "Yüksek", "Высоко"},
    {"Aktuell: ", "Şu an: ", "Сейчас: "},
    {"FPS-Zähler in der Arena anzeigen", "Arenada FPS sayacını göster", "Показывать счётчик FPS на арене"},
    {"Aus", "Kapalı", "Выкл"},
    {"Im Vollbild-Modus starten", "Tam ekranda başlat", "Запускать во весь экран"},
    {"MUSIK", "MÜZİK", "МУЗЫКА"},
    {"SOUNDEFFEKTE", "SES EFEKTLERİ", "ЗВУКОВЫЕ ЭФФЕКТЫ"},
    {"Schließen", "Kapat", "Закрыть"},
    {"Launcher-Update, Neustart …", "Başlatıcı güncelleniyor, yeniden başlatılıyor …", "Обновление лаунчера, перезапуск …"},
    {"Vulkan-Renderer (Beta)", "Vulkan görüntüleyici (Beta)", "Рендер Vulkan (бета)"},
    {"Qualität", "Kalite", "Качество"},
    {"Ausgewogen", "Dengeli", "Баланс"},
    {"Leistung", "Performans", "Скорость"},
};

// A seventh code also needs its name in languageName, its branch or table column for uiText, and a
// taller menu box in drawTopRight, which reckons with six rows.
constexpr std::array<const char*, 6> kLanguages = {"de", "en", "tr", "fr", "es", "ru"};

} // namespace

std::span<const LauncherTextRow> launcherTextTable() { return kTable; }

std::string uiText(const std::string& language, const char* german, const char* english, const char* french,
                   const char* spanish) {
    if (language == "tr" || language == "ru") {
        for (const LauncherTextRow& row : kTable) {
            if (std::string_view(row.german) != german) continue;
            const char* text = language == "tr" ? row.turkish : row.russian;
            // A null cell ends the search and falls through to German, as does a text without a
            // row, since none of the comparisons below match tr or ru.
            if (text) return text;
            break;
        }
    }
    if (language == "en") return english;
    if (language == "fr") return french;
    if (language == "es") return spanish;
    return german;
}

std::string qualityDisplayName(const std::string& language, const std::string& preset) {
    if (preset == "legend") return "Legend";
    if (preset == "ultra") return "Ultra";
    if (preset == "medium") return uiText(language, "Mittel", "Medium", "Moyen", "Medio");
    if (preset == "low") return uiText(language, "Niedrig", "Low", "Faible", "Bajo");
    if (preset == "verylow") return uiText(language, "Sehr niedrig", "Very low", "Très faible", "Muy bajo");
    return uiText(language, "Hoch", "High", "Élevé", "Alto");
}

const char* languageName(const std::string& code) {
    if (code == "en") return "English";
    if (code == "tr") return "Türkçe";
    if (code == "fr") return "Français";
    if (code == "es") return "Español";
    if (code == "ru") return "Русский";
    return "Deutsch";
}

std::span<const char* const> launcherLanguages() { return kLanguages; }

std::string toUpperLatin(const std::string& text) { return toUpperUtf8(text); }

std::string fileName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    // Without a separator the whole text is the name; a path that ends in one gives an empty
    // string.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

uint32_t colorWithAlpha(uint32_t rgb, float alpha) {
    float a = std::clamp(alpha, 0.0f, 1.0f);
    // The fraction is cut off, not rounded: 0.45 gives 114.75 and so 114 (0x72). Red and blue then
    // change places while green stays, so 0xD4B888 at 0.45 becomes 0x7288B8D4.
    uint32_t a8 = uint32_t(a * 255.0f);
    return a8 << 24 | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// The length is read from the lead byte alone; i must lie inside the text. A stray continuation
// byte or an invalid lead counts as 1, so loops that step by the result move forward on damaged
// text too. The lead byte of … announces 3 bytes; with just 2 left the result is 2.
size_t codePointLength(std::string_view text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    if (lead >= 0xC0 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF7) n = 4;
    return std::min(n, text.size() - i);
}

namespace {

// The longest prefix of whole code points of word that fits the width, but at least its first code
// point; the whole word when it fits. Widths grow with every code point, so the prefix is found by
// doubling and then halving: a long word costs about its length, not its length squared.
size_t fittingPrefix(std::string_view word, float width, const std::function<float(std::string_view)>& measure) {
    const size_t first = codePointLength(word, 0);
    if (first >= word.size()) return word.size();
    // fits is the longest end taken as good (the first code point counts unmeasured), tooWide the
    // shortest known to be bad. With ten one-byte letters of which six fit, the probes 2 and 4
    // pass and 8 fails; the ends 5, 6 and 7 are then halved, and 6 is returned.
    size_t fits = first, tooWide = std::string_view::npos;
    for (size_t step = 1; tooWide == std::string_view::npos; step *= 2) {
        size_t probe = fits;
        for (size_t i = 0; i < step && probe < word.size(); ++i) probe += codePointLength(word, probe);
        if (measure(word.substr(0, probe)) <= width) {
            fits = probe;
            if (probe >= word.size()) return word.size();
        } else {
            tooWide = probe;
        }
    }
    std::vector<size_t> ends; // the code point ends between the two
    for (size_t at = fits; at < tooWide;) {
        at += codePointLength(word, at);
        if (at < tooWide) ends.push_back(at);
    }
    size_t lo = 0, hi = ends.size(); // ends[0, lo) fit, ends[hi, size) do not
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (measure(word.substr(0, ends[mid])) <= width) lo = mid + 1;
        else hi = mid;
    }
    return lo > 0 ? ends[lo - 1] : fits;
}

} // namespace

std::vector<std::string> wrapText(const std::string& text, float width,
                                  const std::function<float(std::string_view)>& measure) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();

        std::string line;
        size_t wordStart = 0;
        for (;;) {
            size_t space = paragraph.find(' ', wordStart);
            std::string word =
                paragraph.substr(wordStart, space == std::string::npos ? std::string::npos : space - wordStart);
            // Two spaces in a row give an empty word, so the second space survives inside a line,
            // while spaces at the start of a line are dropped because an empty line takes the word
            // alone.
            std::string candidate = line.empty() ? word : line + " " + word;
            if (measure(candidate) <= width) {
                line = std::move(candidate);
            } else {
                if (!line.empty()) {
                    lines.push_back(line);
                    line.clear();
                }
                // A word wider than the line is cut between code points; one code point always goes.
                std::string_view rest = word;
                while (rest.size() >= 2) {
                    const size_t cut = fittingPrefix(rest, width, measure);
                    if (cut >= rest.size()) break;
                    lines.emplace_back(rest.substr(0, cut));
                    rest.remove_prefix(cut);
                }
                // What is left of the word opens the next line, so following words can still join
                // it.
                line = std::string(rest);
            }
            if (space == std::string::npos) break;
            wordStart = space + 1;
        }
        // Pushed even when empty: blank paragraphs keep their line, and an empty text yields one
        // empty line.
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
