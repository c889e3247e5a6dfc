// Files and replies the launcher and the login screen read, fed as they are read. The first byte
// picks the reader, the rest is the file or the reply:
//   0: the launcher's own settings file (launcher_settings.json), read as the launcher starts;
//   1: that file with a key written into it as the launcher writes one at every change, read back;
//   2: a detached signature: the key text up to the first line break, then the 64 signature bytes
//      and the signed file itself;
//   3: the newbie event reply of the login screen, with the countdown drawn from it;
//   4: the arena editor's placed objects and typed numbers, the clan page's amounts;
//   5: the launcher's news reply;
//   6: the login's landing scene file (the blade's points), then scene frames from it;
//   7: the arena chat's block list file, read for one user and rewritten for another;
//   8: the camp's happy-hour file, asked for an entry and then given one;
//   9: the client settings' newbie notice key;
//   10: the remembered sign-in, as its file's bytes;
//   11: the remembered sign-in, the text sealed as the login seals it.
// Aborts when a value passes what its reader promises.
#include "app/http.h"
#include "app/json_read.h"
#include "arena/hud/block_list.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "launcher/news_board.h"
#include "pages/camp/happy_hour.h"
#include "pages/clan/clan_readers.h"
#include "pages/editor/editor_readers.h"
#include "platform/sealed_data.h"
#include "platform/signature.h"
#include "screens/login_background.h"
#include "screens/login_screen.h"
#include "screens/newbie_event.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

// The news board's drawing shares its file with the reader; the launcher window's helpers it
// calls are never reached here.
const LauncherFonts& launcherFonts() {
    static const LauncherFonts fonts;
    return fonts;
}
float launcherScale() { return 1.0f; }
void pushLauncherFont(ImFont*, float) {}
void popFont() {}
std::vector<std::string> wrapText(const std::string& text, float) { return {text}; }
void drawSpacedText(ImDrawList*, ImVec2, ImU32, std::string_view, float) {}
std::string toUpperLatin(const std::string& text) { return text; }
uint32_t colorWithAlpha(uint32_t rgb, float) { return rgb; }

namespace {

const fs::path& folder() {
    static const fs::path dir = [] {
        static char name[] = "/tmp/vrl-files-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        std::atexit([] { fs::remove_all(name); });
        return fs::path(name);
    }();
    return dir;
}

void put(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void launcherSettings(std::string_view text) {
    const fs::path file = folder() / "launcher_settings.json";
    put(file, text);
    const LauncherSettings s = loadLauncherSettings(file, folder(), "de");
    if (s.musicVolume < 0 || s.musicVolume > 100 || s.effectsVolume < 0 || s.effectsVolume > 100) std::abort();
    (void)clientArguments(s.fullscreen, s.vulkan, s.graphics, s.dlss, s.showFps);
}

// A key written into the file as the launcher writes one at every change, then read back.
void rewrittenSettings(std::string_view text) {
    const fs::path file = folder() / "launcher_settings.json";
    put(file, text);
    setJsonStringKey(file, "graphics", "low");
    (void)loadLauncherSettings(file, folder(), "");
}

void news(const std::string& text) {
    const NewsBoard board = parseNews(text);
    if (board.news.size() > kNewsMaxItems || board.changelog.size() > kNewsMaxItems) std::abort();
    for (const auto* list : {&board.news, &board.changelog})
        for (const NewsItem& item : *list)
            if (item.title.size() > kNewsTitleBytes + 3 || item.date.size() > kNewsDateBytes + 3 ||
                item.body.size() > kNewsBodyBytes + 3)
                std::abort();
}

void landingScene(const std::string& text) {
    LandingScene scene;
    if (!scene.readBlade(text)) return;
    for (const float v : {scene.hiltX, scene.hiltY, scene.tipX, scene.tipY, scene.poolX, scene.poolY})
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    LandingScene again;
    if (!again.readBlade(scene.bladeJson())) std::abort();
    BackdropRect rect;
    rect.pw = rect.W = 1920;
    rect.ph = rect.H = 1080;
    for (int i = 0; i < 4; ++i) scene.step(0.016f, rect);
}

void signature(std::string_view text) {
    const size_t line = text.find('\n');
    const std::string key(text.substr(0, line));
    text = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
    const fs::path file = folder() / "program", sig = folder() / "program.sig";
    put(sig, text.substr(0, 64));
    put(file, text.size() > 64 ? text.substr(64) : std::string_view());
    (void)platform::isUsableSigningKey(key);
    std::string error;
    (void)platform::verifyDetachedSignature(file, sig, key, &error);
}

void newbieEvent(const std::string& text) {
    HttpResponse reply;
    reply.status = 200;
    reply.body = text;
    const NewbieEventInfo info = parseNewbieEvent(reply);
    if (info.active) (void)newbieRemainingText(info.remainingSec, 5);
}

void pageReaders(const std::string& text) {
    const Json doc = jsonParse(text);
    const Json objects = editor::readPlacedObjects(doc);
    if (!objects.is_array()) std::abort();
    (void)editor::readNumber(text);
    (void)clan::parseAmount(text);
    (void)clan::parseSpCount(text);
    (void)clan::intAt(doc, "id");
    (void)clan::arrayAt(doc, "members");
    (void)editor_json::intAt(doc, "id");
    (void)editor_json::numberAt(doc, "x");
    (void)editor_json::wholeStringAt(doc, "name");
}

void blockList(std::string_view text) {
    const fs::path file = folder() / "chat_blocked.json";
    put(file, text);
    std::set<std::string> names;
    loadBlockedNames(file, 7, names);
    for (const std::string& name : names)
        if (name.empty()) std::abort();
    // Another user's list written beside what the file holds, then read back.
    names.insert("gast");
    if (saveBlockedNames(file, 8, names)) {
        std::set<std::string> again;
        loadBlockedNames(file, 8, again);
        if (again != names) std::abort();
    }
    fs::remove(file.string() + ".bad");
}

void happyHourFile(std::string_view text) {
    const std::string file = (folder() / "lager_happy_hour.json").string();
    put(file, text);
    (void)happyHourFileHides(file, "2026-01-01 20:00:00");
    happyHourFileAdd(file, "2026-01-01 20:00:00");
    fs::remove(file + ".bad");
}

void newbieHide(std::string_view text) {
    const fs::path file = folder() / "client_settings.json";
    put(file, text);
    (void)loadNewbieEventHide(file);
}

// The sign-in remembered: the file as it lies (unsealed with the key beside it), or the text as
// the login seals it, so the reader behind the seal is reached.
void savedSignIn(std::string_view text, bool sealed) {
    const fs::path file = folder() / "account.dat";
    std::string blob(text);
    if (sealed && !platform::sealData(text, accountKeyPath(file), blob)) std::abort();
    put(file, blob);
    std::string user, password;
    if (readSavedSignIn(file, user, password) && !sealed) std::abort(); // no blob opens without its key's seal
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t way = data[0] % 12;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (way) {
    case 0: launcherSettings(text); break;
    case 1: rewrittenSettings(text); break;
    case 2: signature(text); break;
    case 3: newbieEvent(text); break;
    case 4: pageReaders(text); break;
    case 5: news(text); break;
    case 6: landingScene(text); break;
    case 7: blockList(text); break;
    case 8: happyHourFile(text); break;
    case 9: newbieHide(text); break;
    case 10: savedSignIn(text, false); break;
    default: savedSignIn(text, true); break;
    }
    return 0;
}
