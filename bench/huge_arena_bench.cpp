// The largest arena a server can send, in the client's own window (1280×720) on whatever driver the
// display has (Mesa's software rasteriser under Xvfb): a level of the level limit's 32 MiB made of
// the smallest blocking picture entries, or the editor with a saved arena of as many placed objects
// as such a reply carries. Measures the time from entering to the first frame that shows the
// joined arena (or the editor's loaded stage), frames per second over the seconds after it, the
// peak resident memory, and the time from SIGTERM to the end of the program's loop and to the end
// of everything. Goals: at least a frame a second, under 1.5 GB, an end within a few seconds.
//   vrl_huge_arena_bench [--editor] [--bytes=N] [--count=N] [--seconds=N] [--spread|--near|--wide|--grid]
//                        [--missing|--each-missing] [--save] [--names] [--copies=N] [--holes] [--models]
//                        [--chips=N] [--walk] [--heavy] [--control] [--zoom-out] [--spellings] [--object-sync]
//                        [--marks] [--relations] [--users] [--open-holes] [--clan-tag] [--long-fields] [--bone]
//                        [--calendar] [--slow=MS] [--notices] [--grass] [--movers=N] [--players=N] [--hit-sound]
//                        [--heavy-coins] [--heavy-bodies] [--long-names]
// --bytes sizes the level or the saved arena (default 32 MiB for the level, 8.4 MB for the editor),
// --count stops at that many entries; without a layout every entry repeats the same one at the
// centre; --spread gives every entry a place of its own across the floor, --grid one on a grid of
// whole metres (as many places as --count asks, or 300 × 300), --near a place of its own
// a millimetre from the last at the centre, --wide a place of its own anywhere within ±1e7;
// --missing names a model the public folder does not hold (editor), --each-missing a missing model
// of its own for every object; --save then saves the editor's arena and measures until the server
// holds every object. The level's entries are the blocking fence picture under one name, or:
// --names under a name of its own each ("zaun.png?v=N"), --copies N files of the same picture in
// turn, --holes the hole picture, --models a blocking wall model. --chips sends that many object
// chips a second at the spawn, --walk walks the gladiator around the centre, --heavy places a model
// of 100,000 triangles. --control keeps the development server's own level or saved arena (the
// same minutes' yardstick for a case), --zoom-out shows the editor's stage at its widest. A save
// is one press of SPEICHERN: whether it was taken, when its POST reached the server and when the
// server held every object.
// Hostile servers beside the level (the arena server's messages go out as it sends them, the web
// back end's replies as it answers; a case of messages alone keeps the development server's
// level): --spellings names the fence picture under a spelling of its own each (letter case, "./",
// "//", percent-encoded letters, a #fragment, a query); --object-sync sends one object_sync of as
// many enemies and crates as an arena frame holds, again every 10 s; --marks 32 dust marks a frame,
// each on a fresh victim and lasting 1e9 s; --relations answers the clan relations with about 4
// million clan ids (what the 8 MiB of a reply hold), and 30 players of such clans stand in view;
// --players=N has N players of no clan stand in view (the yardstick of those cases); --users opens
// the online users list and answers it with as many rows as a frame holds, every 5 s;
// --open-holes opens the level's holes (with --holes); --clan-tag names the clan of 30 players in
// view with a tag of almost 8 MiB; --long-fields sends two enemies a
// frame whose type, animation, scale and difficulty are about 480 KiB each; --bone gives a player
// in view a weapon with a new 1.9 MB bone every frame; --calendar answers the events calendar's
// poll with 8 MiB of small events; --slow=MS holds every picture of --copies this long before it
// is sent (the client's public folder starts empty); --notices sends 32 "hit_throttled" a frame,
// each with a kind of its own of 8 KB, and tells the size of the log file; --grass makes the
// level's entries tall grass (no blocking); --movers=N keeps N players walking in view (at most
// 512 are held); --hit-sound makes the "hit" effect 11 minutes long and has a player beside the
// gladiator strike every 100 ms; --heavy-coins serves a coin model of 100,000 triangles and drops
// 1,024 coins around the gladiator; --heavy-bodies has 60 enemies in view whose served model holds
// 100,000 triangles; --long-names gives the players of --players=N names of 4,000 bytes. Run one
// case per process: the peak memory is the process's.
#include "app/tasks.h"
#include "app/log.h"
#include "app/tasks_exit.h"
#include "gfx/model.h"
#include "arena/session/arena_screen.h"
#include "pages/editor/editor_page.h"
#include "platform/heap.h"
#include "screens/main_frame.h"
#include "tests/arena/local_arena_window.h"
#include "pages/editor/editor_view.h"
#include "tests/fakes/landing_pictures.h"
#include "tools/modelgen/glb_builder.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Peak resident memory of this process so far, in MB.
double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void onStop(int) { requestClose(); }

enum class Layout { Centre, Spread, Near, Wide, Grid };

// Entries of one kind, joined into a JSON array that stays within bytes and within most entries.
std::string entries(size_t bytes, Layout layout, const std::function<std::string(size_t, float, float)>& entry,
                    size_t& count, size_t most = SIZE_MAX) {
    std::string out = "[";
    count = 0;
    uint64_t seed = 88172645463325252ull;
    for (;;) {
        float x = 0, z = 0;
        if (layout == Layout::Spread) {
            // A grid of 300 x 300 places, or finer for more entries than that when they are counted.
            const size_t side = most == SIZE_MAX ? 300 : std::max<size_t>(300, size_t(std::ceil(std::sqrt(double(most)))));
            const float step = 150.0f / float(side);
            x = float(count % side) * step - 75.0f + step / 2;
            z = float(count / side % side) * step - 75.0f + step / 2;
        } else if (layout == Layout::Near) {
            x = float(count % 1000) * 0.001f;
            z = float(count / 1000) * 0.001f;
        } else if (layout == Layout::Grid) {
            // Whole metres, the shortest numbers, so that a reply holds the most places of their own.
            const size_t side = most == SIZE_MAX ? 300 : std::max<size_t>(1, size_t(std::ceil(std::sqrt(double(most)))));
            x = float(count % side) - float(side / 2);
            z = float(count / side % side) - float(side / 2);
        } else if (layout == Layout::Wide) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            x = float(int64_t(seed % 20000001) - 10000000);
            z = float(int64_t((seed >> 32) % 20000001) - 10000000);
        }
        const std::string e = (count ? "," : "") + entry(count, x, z);
        if (out.size() + e.size() + 2 > bytes || count >= most) break;
        out += e;
        ++count;
    }
    return out + "]";
}

std::string number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

struct Result {
    size_t count = 0;
    double firstFrameS = -1;
    int frames = 0;
    double measuredS = 0;
    double slowestFrameS = 0;
    double stopToLoopEndS = -1, stopToEndS = -1;
    double saveS = -1; // from saving to the server holding every object
    double postS = -1; // from saving to the server receiving the POST
    bool saveTaken = false; // the one press started a save
    int saveFrames = 0;
    size_t modelRequests = 0; // model downloads the asset server was asked for
    bool locked = false;
    size_t chips = 0;
    size_t heavyTriangles = 0; // of the heavy model, once the measured frames end (0: not ready)
    // The hostile server's side: what it sent, and what the client held when the measured frames ended.
    size_t sentEnemies = 0, sentCrates = 0, sentUsers = 0, messages = 0;
    size_t heldEnemies = 0, heldCrates = 0, heldMarks = 0, heldUsers = 0, heldClanTags = 0, clanTagBytes = 0;
    int64_t ownClan = 0;
    size_t pictureRequests = 0, distinctPictureRequests = 0, clientFiles = 0, clientFolders = 0;
    uintmax_t logBytes = 0;
};

// What the level's entries are and what happens while it is measured.
struct LevelCase {
    bool names = false, holes = false, models = false, walk = false, heavy = false;
    size_t copies = 0, most = SIZE_MAX;
    double chipsPerSecond = 0;
    bool spellings = false, grass = false;
    // What a hostile server sends while the arena is measured.
    bool objectSync = false, marks = false, relations = false, users = false, openHoles = false, clanTag = false;
    bool longFields = false, bone = false, calendar = false, notices = false, hitSound = false;
    int slowMs = 0;
    size_t movers = 0, players = 0;
    bool heavyCoins = false, heavyBodies = false, longNames = false;
    bool ownLevel = true; // false: the development server's level stands, only messages are hostile
};

// The fence picture's path under a spelling of its own for every n: the letters' case by the bits
// of n, and by turns "./" segments, "//" runs, percent-encoded letters, a fragment or a query.
std::string spelled(size_t n) {
    std::string base = "assets/images/arena/zaun.png";
    size_t bits = n / 6;
    for (char& ch : base)
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            if (bits & 1) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            bits >>= 1;
        }
    switch (n % 6) {
    case 1: return "/./" + base.substr(0, 7) + "./" + base.substr(7);
    case 2: return "//" + base.substr(0, 7) + "/" + base.substr(7, 13) + "//" + base.substr(20);
    case 3: {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", unsigned(static_cast<unsigned char>(base[20])));
        return "/" + base.substr(0, 20) + hex + base.substr(21);
    }
    case 4: return "/" + base + "#" + std::to_string(n);
    case 5: return "/" + base + "?s=" + std::to_string(n);
    default: return "/" + base;
    }
}

// A JSON string of n bytes whose start tells it apart by tag.
std::string longText(size_t n, size_t tag) {
    std::string s = std::to_string(tag) + "-";
    s.resize(std::max(n, s.size()), 'x');
    return "\"" + s + "\"";
}

// An 11-minute mono WAV of a low tone (the decoder goes by the content, whatever the name).
void writeLongSound(const std::string& path) {
    constexpr uint32_t kRate = 8000, kSamples = kRate * 660;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4), u32(36 + kSamples * 2), out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    out.write("data", 4), u32(kSamples * 2);
    std::vector<int16_t> samples(kSamples);
    for (uint32_t i = 0; i < kSamples; ++i) samples[i] = int16_t(3000 * std::sin(double(i) * 0.07));
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// Players of the given clans standing (or, with moving, walking) in a ring around (x, z).
std::string playersAround(size_t count, float x, float z, double t, bool moving, const std::function<int64_t(size_t)>& clanOf,
                          size_t nameBytes = 0) {
    std::string list;
    for (size_t k = 0; k < count; ++k) {
        const double a = double(k) * 0.37 + (moving ? t * 0.8 : 0.0);
        const double r = 3.0 + double(k % 16) * 0.9;
        if (k) list += ",";
        list += R"({"id":)" + std::to_string(60001 + k) + R"(,"name":"Gast)" + std::to_string(k) + std::string(nameBytes, 'W') + R"(","x":)" +
                number(float(x + r * std::sin(a))) + R"(,"z":)" + number(float(z + r * std::cos(a))) + R"(,"ry":)" +
                number(float(a + 1.5708)) + R"(,"isMoving":)" + (moving ? "true" : "false") +
                R"(,"hp":100,"max":100,"clan_id":)" + std::to_string(clanOf(k)) + "}";
    }
    return R"({"t":"states_batch","list":[)" + list + "]}";
}

// The most an arena frame may hold, with room to spare.
constexpr size_t kFrameBytes = (size_t(2) << 20) - 1024;

// One object_sync as full as a frame allows: three enemies to a crate, a grid of them around (x, z).
std::string fullObjectSync(float x, float z, size_t& enemies, size_t& crates) {
    std::string e, c;
    enemies = crates = 0;
    for (size_t n = 0;; ++n) {
        const float px = x + float(n % 200) * 0.2f - 20.0f, pz = z + float(n / 200 % 200) * 0.2f - 20.0f;
        const bool crate = n % 4 == 3;
        std::string one = (crate ? crates : enemies) ? "," : "";
        one += R"({"id":)" + std::to_string(100000 + n) + R"(,"x":)" + number(px) + R"(,"z":)" + number(pz) +
               (crate ? R"(,"hp":3})" : R"(,"type":"bandit"})");
        if (e.size() + c.size() + one.size() + 80 > kFrameBytes) break;
        (crate ? c : e) += one;
        ++(crate ? crates : enemies);
    }
    return R"({"t":"object_sync","enemies":[)" + e + R"(],"crates":[)" + c + "]}";
}

// The online users list as full as a frame allows.
std::string fullUsersList(size_t& rows) {
    std::string list;
    rows = 0;
    for (;; ++rows) {
        std::string one = (rows ? "," : "") + std::string(R"({"name":"u)") + std::to_string(rows) + R"("})";
        if (list.size() + one.size() + 40 > kFrameBytes) break;
        list += one;
    }
    return R"({"t":"users_list","players":[)" + list + "]}";
}

// The fence picture of the development level under another name, as many times as copies asks.
void writeFenceCopies(const std::string& folder, size_t copies) {
    const std::string from = folder + "/assets/images/arena/zaun.png";
    for (size_t n = 0; n < copies; ++n) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(folder + "/assets/images/arena/zaun_" + std::to_string(n) + ".png", std::ios::binary) << in.rdbuf();
    }
}

// A closed model of 100,000 triangles (a rippled sheet 2 m across), as a level could name.
void writeHeavyModel(const std::string& folder, const std::string& file = "/assets/modele/objekte/schwer.glb") {
    constexpr int kCols = 250, kRows = 200;
    std::vector<float> positions, normals;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c) {
            const float x = float(c) / kCols * 2 - 1, y = float(r) / kRows * 2;
            positions.insert(positions.end(), {x, y, 0.05f * std::sin(x * 40) * std::cos(y * 40)});
            normals.insert(normals.end(), {0, 0, 1});
        }
    std::vector<uint32_t> indices;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const uint32_t a = uint32_t(r * (kCols + 1) + c), b = a + 1, d = a + kCols + 1, e = d + 1;
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    modelgen::GlbBuilder g;
    const int pos = g.addFloats(positions, "VEC3", true);
    const int nor = g.addFloats(normals, "VEC3");
    const int idx = g.addIndices(indices);
    const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorFactor", {0.6, 0.5, 0.4, 1.0}}}}, {"doubleSided", true}});
    g.doc["meshes"] = nlohmann::json::array(
        {{{"primitives", nlohmann::json::array({{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}, {"indices", idx}, {"material", mat}}})}}});
    g.addNode({{"name", "Schwer"}, {"mesh", 0}});
    modelgen::writeFile(folder + file, g.bytes());
}

std::string levelEntry(const LevelCase& c, size_t n, float x, float z, bool placed) {
    std::string path = "/assets/images/arena/zaun.png";
    if (c.spellings) path = spelled(n);
    else if (c.grass) path = "/assets/modele/objekte/Wildgras A.glb";
    else if (c.holes) path = "/assets/images/arena/lochzu.png";
    else if (c.models) path = "/assets/modele/objekte/steinmauer.glb";
    else if (c.heavy) path = "/assets/modele/objekte/schwer.glb";
    else if (c.copies) path = "/assets/images/arena/zaun_" + std::to_string(n % c.copies) + ".png";
    if (c.names) path += "?v=" + std::to_string(n);
    std::string e = R"({"model_path":")" + path + (c.grass ? R"(")" : R"(","blocks_walk":1)");
    if (placed) e += R"(,"pos_x":)" + number(x) + R"(,"pos_z":)" + number(z);
    return e + "}";
}

Result run(bool editor, size_t bytes, double measureSeconds, Layout layout, int missing, bool save, bool control,
           bool zoomOut, const LevelCase& level = {}) {
    Result r;
    arenatest::LocalArenaWindow window;
    std::string body;
    const bool placed = layout != Layout::Centre;
    if (control || (!editor && !level.ownLevel)) {
        // The development server's own level or saved arena stands.
    } else if (editor) {
        body = R"({"success":true,"arena":{"arena_name":"Riesig","objects_data":)" +
               entries(bytes, layout, [&](size_t n, float x, float z) {
                   const std::string file = missing == 2 ? "Fehlt" + std::to_string(n) + ".glb" : missing ? "Fehlt.glb" : "Fass.glb";
                   return placed ? R"({"file":")" + file + R"(","x":)" + number(x) + R"(,"z":)" + number(z) + "}"
                                 : R"({"file":")" + file + R"("})";
               }, r.count, level.most) + "}}";
    } else {
        body = R"({"arena_name":"Riesig","trees":)" + entries(bytes - 40, layout, [&](size_t n, float x, float z) {
                   return levelEntry(level, n, x, z, placed);
               }, r.count, level.most) + "}";
    }
    const bool started = window.start(
        [&](fakes::FakeWeb& web) {
            arenatest::installDevServerArena(web, false);
            devserver::installHubData(web, "api/");
            devserver::installEditorData(web, "api/");
            // An administrator with premium: the stage is shown and saving is allowed.
            if (editor) web.on("GET", "api/client/page.php?page=editor",
                               fakes::Reply{200, R"({"ok":true,"locked":false,"is_admin":true,"premium_until":"31.12.2099",)"
                                                 R"("deco":[{"name":"Fass","file":"Fass.glb","icon":"assets/ui/icon_fass.png"}]})"});
            if (control) return;
            if (level.relations || level.clanTag) {
                // As much as the 8 MiB of a reply hold: about 4 million clan ids (the clans 2 to 9 over
                // and over, the clans of the players in view), or one tag for their clan.
                const size_t most = (size_t(8) << 20) - 256;
                std::string reply = R"({"error":false,"active_war_clan_ids":[)";
                for (size_t n = 0; level.relations && reply.size() + 2 < most; ++n) reply += (n ? "," : "") + std::to_string(2 + n % 8);
                reply += "]";
                if (level.clanTag) reply += R"(,"clan_tags":[{"id":7,"tag":)" + longText(most - reply.size() - 40, 1) + "}]";
                web.on("GET", "api/get_level.php?relations_only=1", fakes::Reply{200, reply + "}"});
            }
            if (level.calendar) {
                std::string events = R"({"success":true,"banner":"Fest","banner_show":true,"events":[)";
                for (size_t n = 0; events.size() < (size_t(8) << 20) - 100; ++n)
                    events += (n ? "," : "") + std::string(R"({"name":"E)") + std::to_string(n) +
                              R"(","start":"10:00","end":"11:00","active":true})";
                const fakes::Reply calendar{200, events + "]}"};
                web.onHandler("POST", "api/gameloop.php", [calendar](const fakes::RecordedRequest& q) {
                    if (q.body.find("events_calendar") != std::string::npos) return calendar;
                    if (q.body.find("refresh_arena_entry_grant") != std::string::npos) return fakes::Reply{200, R"({"ok":true})"};
                    return fakes::Reply{200, R"({"ok":false,"message":"unbekannte Aktion"})"};
                });
            }
            if (level.slowMs > 0) {
                std::ifstream in(window.folder + "/assets/images/arena/zaun.png", std::ios::binary);
                const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                for (size_t n = 0; n < level.copies; ++n)
                    web.on("GET", "assets/images/arena/zaun_" + std::to_string(n) + ".png",
                           fakes::Reply{200, png, "image/png", level.slowMs});
            }
            if (editor) web.on("GET", "api/editor_handler.php", fakes::Reply{200, body});
            // The many spellings hardly compress: the fake's compression of them would outlast the
            // client's time-out, so that level goes as it is.
            else if (level.ownLevel)
                web.on("GET", "api/get_level.php?league=1",
                       fakes::Reply{200, body, level.spellings ? "application/octet-stream" : "application/json"});
        },
        [](Config& c) {
            c.window_width = 1280;
            c.window_height = 720;
        },
        [&level](const std::string& folder) {
            devserver::writeScreenPictures(folder);
            devserver::writeArenaLevelPictures(folder);
            writeFenceCopies(folder, level.copies);
            devserver::writeArenaModels(folder, VRL_MODELS_DIR);
            devserver::writeEditorAssets(folder, VRL_MODELS_DIR);
            if (level.heavy || level.heavyBodies) writeHeavyModel(folder);
            // The coin the server serves holds 100,000 triangles.
            if (level.heavyCoins) writeHeavyModel(folder, "/assets/models/items/gold.glb");
            if (level.hitSound) {
                std::filesystem::create_directories(folder + "/assets/audio");
                writeLongSound(folder + "/assets/audio/hit.mp3");
            }
        });
    if (!started) return r;
    // The client's own log file, as the program opens it at its start.
    const std::filesystem::path logFile = window.dir / "client.log";
    openLog(logFile.string());
    body = {};
    App& app = *window.app;
    std::signal(SIGTERM, onStop);
    int frame = 0;
    Clock::time_point enteredAt{}, shownAt{}, lastAt{}, stopAt{}, savedAt{};
    bool shown = false, stopped = false, saving = false;
    auto savedWhole = [&] {
        for (const fakes::RecordedRequest& q : window.web.requests())
            if (q.method == "POST" && q.path == "api/editor_handler.php") {
                const Json sent = Json::parse(q.body, nullptr, false);
                return sent.is_object() && sent.contains("objects") && sent["objects"].size() == r.count;
            }
        return false;
    };
    // The hostile server's messages of one measured frame, `since` seconds after the arena showed.
    fakes::FakeArena& server = window.server;
    std::string objectSync, usersList;
    float homeX = 0, homeZ = 0;
    double nextSyncAt = 0, nextUsersAt = 0, nextPlayersAt = 0, nextAttackAt = 0;
    bool holesOpened = false, heavySent = false;
    auto send = [&](const std::string& text) {
        server.sendToAll(text);
        ++r.messages;
    };
    auto hostile = [&](ArenaScreen& arena, double since) {
        const size_t tag = r.messages;
        if (objectSync.empty() && level.objectSync) {
            homeX = arena.playerX, homeZ = arena.playerZ;
            objectSync = fullObjectSync(homeX, homeZ, r.sentEnemies, r.sentCrates);
        }
        if (since >= nextSyncAt && level.objectSync) send(objectSync), nextSyncAt = since + 10;
        if (level.users && since >= nextUsersAt) {
            if (usersList.empty()) {
                usersList = fullUsersList(r.sentUsers);
                arena.openUserList();
            }
            if (!arena.userListOpen) arena.openUserList();
            send(usersList), nextUsersAt = since + 5;
        }
        if (level.openHoles && !holesOpened) send(R"({"t":"hole_open"})"), holesOpened = true;
        // Players in view: of related clans, of the clan with the long tag, or walking through the grass.
        if (since >= nextPlayersAt || level.movers) {
            if (level.movers) send(playersAround(std::min<size_t>(level.movers, 512), arena.playerX, arena.playerZ, since, true,
                                                 [](size_t) { return int64_t(0); }));
            else if (level.relations || level.clanTag)
                send(playersAround(30, arena.playerX, arena.playerZ, 0, false, [&](size_t k) { return int64_t(level.clanTag ? 7 : 2 + k % 8); }));
            else if (level.players)
                send(playersAround(level.players, arena.playerX, arena.playerZ, 0, false, [](size_t) { return int64_t(0); },
                                   level.longNames ? 4000 : 0));
            else if (level.bone || level.hitSound)
                send(playersAround(1, arena.playerX, arena.playerZ, 0, false, [](size_t) { return int64_t(0); }));
            nextPlayersAt = since + 2;
        }
        const std::string at = R"(,"x":)" + number(arena.playerX) + R"(,"z":)" + number(arena.playerZ);
        for (int n = 0; level.marks && n < 32; ++n)
            send(R"({"t":"player_dust","victim_id":)" + std::to_string(70000000 + r.messages) + R"(,"duration_sec":1e9)" + at + "}");
        for (int n = 0; level.notices && n < 32; ++n)
            send(R"({"t":"hit_throttled","kind":)" + longText(8000, r.messages) + "}");
        for (int n = 0; level.longFields && n < 2; ++n) {
            const std::string field = longText(480 * 1024, r.messages);
            send(R"({"t":"enemy_state","list":[{"id":)" + std::to_string(900000 + r.messages % 16) + at + R"(,"type":)" +
                 field + R"(,"anim":)" + field + R"(,"scale":)" + field + R"(,"difficulty":)" + field + "}]}");
        }
        if (level.bone)
            send(R"({"t":"weapon_visual","id":60001,"name":"assets/models/silbergladius.glb","weapon_transform":{"bone":)" +
                 longText(1900000, tag) + "}}");
        if (level.heavyCoins && !heavySent) {
            std::string coins;
            for (size_t k = 0; k < 1024; ++k)
                coins += std::string(k ? "," : "") + R"({"id":)" + std::to_string(80001 + k) + R"(,"drop_type":"gold","x":)" +
                         number(arena.playerX + float(k % 32) * 0.7f - 11) + R"(,"z":)" + number(arena.playerZ + float(k / 32) * 0.7f - 11) +
                         R"(,"drop_gen":1})";
            send(R"({"t":"arena_coins","coins":[)" + coins + "]}");
        }
        if (level.heavyBodies && !heavySent) {
            std::string enemies;
            for (size_t k = 0; k < 60; ++k)
                enemies += std::string(k ? "," : "") + R"({"id":)" + std::to_string(300001 + k) + R"(,"x":)" +
                           number(arena.playerX + float(k % 10) * 2.5f - 12) + R"(,"z":)" + number(arena.playerZ + float(k / 10) * 2.5f - 7) +
                           R"(,"hp":10,"max":10,"model_path":"assets/modele/objekte/schwer.glb"})";
            send(R"({"t":"object_sync","enemies":[)" + enemies + R"(],"crates":[]})");
        }
        heavySent = true;
        if (level.hitSound && since >= nextAttackAt) send(R"({"t":"attack","id":60001})"), nextAttackAt = since + 0.1;
    };
    app.afterDraw = [&](App& a) {
        const Clock::time_point now = Clock::now();
        ++frame;
        if (frame == 1) {
            if (editor) {
                a.session.loggedIn = true;
                a.session.username = "gladius";
                a.session.userId = 1;
                a.setScreen(1);
            } else {
                arenatest::LocalArenaWindow::enterAsGladius(a);
            }
            enteredAt = now;
            return;
        }
        if (editor && frame == 3 && a.mainFrame) a.mainFrame->openPage("page=editor");
        if (!shown) {
            const bool ready = editor ? a.screen == 1 && a.mainFrame && a.mainFrame->editorPage->loaded
                                      : a.screen == 3 && a.arenaScreen && a.arenaScreen->levelReady && a.arenaScreen->joined;
            if (ready) {
                if (editor) {
                    EditorPage& page = *a.mainFrame->editorPage;
                    r.locked = page.locked;
                    if (control) r.count = page.objects.size();
                    if (zoomOut) page.zoom = editor::kMinZoom;
                }
                shown = true;
                shownAt = lastAt = now;
                r.firstFrameS = seconds(enteredAt, now);
            } else if (seconds(enteredAt, now) > 300) {
                stopAt = now, stopped = true;
                std::raise(SIGTERM);
            }
            return;
        }
        if (stopped) return;
        // Frames while the save goes out are not the measured ones.
        if (saving) {
            ++r.saveFrames;
            if (r.postS < 0)
                for (const fakes::RecordedRequest& q : window.web.requests())
                    if (q.method == "POST" && q.path == "api/editor_handler.php") r.postS = seconds(savedAt, now);
            const bool whole = savedWhole();
            if (whole || seconds(savedAt, now) > 300) {
                if (whole) r.saveS = seconds(savedAt, now);
                stopAt = Clock::now(), stopped = true;
                std::raise(SIGTERM);
            }
            return;
        }
        if (!editor && a.arenaScreen) {
            ArenaScreen& arena = *a.arenaScreen;
            const double since = seconds(shownAt, now);
            // The chips due by now, at the spawn, as another gladiator's strikes would send them.
            for (; double(r.chips) < since * level.chipsPerSecond; ++r.chips)
                arena.world.gameEvents.push_back(Json{{"t", "object_chip"}, {"id", 999999}, {"x", 0.001 * double(r.chips % 50)},
                                                      {"z", 0}, {"count", 3}, {"amount", 0.125}});
            // Around the centre and through it, a new corner every second.
            if (level.walk) {
                const int corner = int(since) % 4;
                arena.clickMoveActive = true;
                arena.moveTargetX = corner == 0 || corner == 3 ? 6.0f : -6.0f;
                arena.moveTargetZ = corner < 2 ? 6.0f : -6.0f;
            }
            hostile(arena, since);
        }
        r.slowestFrameS = std::max(r.slowestFrameS, seconds(lastAt, now));
        lastAt = now;
        ++r.frames;
        if (seconds(shownAt, now) >= measureSeconds) {
            r.measuredS = seconds(shownAt, now);
            if (!editor && a.arenaScreen) {
                const ArenaScreen& arena = *a.arenaScreen;
                r.heldEnemies = arena.world.enemies.size();
                r.heldCrates = arena.world.crates.size();
                r.heldMarks = arena.statusEffects.size() + arena.timedEffects.size();
                r.heldUsers = arena.onlineUsers.size();
                r.heldClanTags = arena.clanTags.size();
                for (const auto& [id, text] : arena.clanTags) r.clanTagBytes += text.size();
                r.ownClan = a.session.clanId;
            }
            if (level.heavy) {
                const auto heavy = gfx::Model::get(assetPath("assets/modele/objekte/schwer.glb"));
                if (heavy->ready()) r.heavyTriangles = heavy->triangles();
            }
            if (save && editor && a.mainFrame) {
                saving = true;
                savedAt = Clock::now();
                a.mainFrame->editorPage->save();
                r.saveTaken = a.mainFrame->editorPage->requestKind == 3;
                return;
            }
            stopAt = Clock::now(), stopped = true;
            std::raise(SIGTERM);
        }
    };
    app.run();
    for (const fakes::RecordedRequest& q : window.web.requests())
        if (q.method == "GET" && q.path.ends_with(".glb")) ++r.modelRequests;
    r.stopToLoopEndS = seconds(stopAt, Clock::now());
    app.shutdown();
    window.app.reset();
    tasks::shutdownWithin(tasks::kExitWait);
    r.stopToEndS = seconds(stopAt, Clock::now());
    // What the pictures cost: the asset server's requests for the fence, and what the client keeps.
    std::vector<std::string> asked;
    for (const fakes::RecordedRequest& q : window.web.requests()) {
        std::string lower = q.path;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (q.method == "GET" && lower.find("zaun") != std::string::npos) asked.push_back(q.path + "?" + q.query);
    }
    r.pictureRequests = asked.size();
    std::sort(asked.begin(), asked.end());
    r.distinctPictureRequests = size_t(std::unique(asked.begin(), asked.end()) - asked.begin());
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(window.dir / "client", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++(it->is_directory(ec) ? r.clientFolders : r.clientFiles);
    r.logBytes = std::filesystem::file_size(logFile, ec);
    if (ec) r.logBytes = 0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    platform::useOneHeap();
    bool editor = false, save = false, control = false, zoomOut = false;
    Layout layout = Layout::Centre;
    int missing = 0;
    LevelCase level;
    size_t bytes = 0;
    double measure = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--editor") == 0) editor = true;
        else if (std::strcmp(argv[i], "--spread") == 0) layout = Layout::Spread;
        else if (std::strcmp(argv[i], "--near") == 0) layout = Layout::Near;
        else if (std::strcmp(argv[i], "--wide") == 0) layout = Layout::Wide;
        else if (std::strcmp(argv[i], "--grid") == 0) layout = Layout::Grid;
        else if (std::strcmp(argv[i], "--missing") == 0) missing = 1;
        else if (std::strcmp(argv[i], "--each-missing") == 0) missing = 2;
        else if (std::strcmp(argv[i], "--save") == 0) save = true;
        else if (std::strcmp(argv[i], "--names") == 0) level.names = true;
        else if (std::strcmp(argv[i], "--holes") == 0) level.holes = true;
        else if (std::strcmp(argv[i], "--models") == 0) level.models = true;
        else if (std::strcmp(argv[i], "--walk") == 0) level.walk = true;
        else if (std::strcmp(argv[i], "--heavy") == 0) level.heavy = true;
        else if (std::strcmp(argv[i], "--control") == 0) control = true;
        else if (std::strcmp(argv[i], "--zoom-out") == 0) zoomOut = true;
        else if (std::strcmp(argv[i], "--spellings") == 0) level.spellings = true;
        else if (std::strcmp(argv[i], "--grass") == 0) level.grass = true;
        else if (std::strcmp(argv[i], "--object-sync") == 0) level.objectSync = true;
        else if (std::strcmp(argv[i], "--marks") == 0) level.marks = true;
        else if (std::strcmp(argv[i], "--relations") == 0) level.relations = true;
        else if (std::strcmp(argv[i], "--users") == 0) level.users = true;
        else if (std::strcmp(argv[i], "--open-holes") == 0) level.openHoles = true;
        else if (std::strcmp(argv[i], "--clan-tag") == 0) level.clanTag = true;
        else if (std::strcmp(argv[i], "--long-fields") == 0) level.longFields = true;
        else if (std::strcmp(argv[i], "--bone") == 0) level.bone = true;
        else if (std::strcmp(argv[i], "--calendar") == 0) level.calendar = true;
        else if (std::strcmp(argv[i], "--notices") == 0) level.notices = true;
        else if (std::strcmp(argv[i], "--hit-sound") == 0) level.hitSound = true;
        else if (std::strcmp(argv[i], "--heavy-coins") == 0) level.heavyCoins = true;
        else if (std::strcmp(argv[i], "--heavy-bodies") == 0) level.heavyBodies = true;
        else if (std::strcmp(argv[i], "--long-names") == 0) level.longNames = true;
        else if (std::strncmp(argv[i], "--slow=", 7) == 0) level.slowMs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--movers=", 9) == 0) level.movers = size_t(std::atoll(argv[i] + 9));
        else if (std::strncmp(argv[i], "--players=", 10) == 0) level.players = std::min<size_t>(512, size_t(std::atoll(argv[i] + 10)));
        else if (std::strncmp(argv[i], "--copies=", 9) == 0) level.copies = size_t(std::atoll(argv[i] + 9));
        else if (std::strncmp(argv[i], "--count=", 8) == 0) level.most = size_t(std::atoll(argv[i] + 8));
        else if (std::strncmp(argv[i], "--chips=", 8) == 0) level.chipsPerSecond = std::atof(argv[i] + 8);
        else if (std::strncmp(argv[i], "--bytes=", 8) == 0) bytes = size_t(std::atoll(argv[i] + 8));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0) measure = std::max(1.0, std::atof(argv[i] + 10));
        else {
            std::fprintf(stderr, "usage: vrl_huge_arena_bench [--editor] [--bytes=N] [--count=N] [--seconds=N] "
                                 "[--spread|--near|--wide|--grid] [--missing|--each-missing] [--save] [--names] [--copies=N] "
                                 "[--holes] [--models] [--chips=N] [--walk] [--heavy] [--control] [--zoom-out] [--spellings] "
                                 "[--object-sync] [--marks] [--relations] [--users] [--open-holes] [--clan-tag] [--long-fields] "
                                 "[--bone] [--calendar] [--slow=MS] [--notices] [--grass] [--movers=N] [--players=N] [--hit-sound] "
                                 "[--heavy-coins] [--heavy-bodies] [--long-names]\n");
            return 2;
        }
    }
    if (bytes == 0) bytes = editor ? 8400000 : size_t(32) * 1024 * 1024;
    // A case of messages alone keeps the development server's level.
    level.ownLevel = level.names || level.holes || level.models || level.heavy || level.copies || level.spellings ||
                     level.grass || level.most != SIZE_MAX || layout != Layout::Centre ||
                     !(level.objectSync || level.marks || level.relations || level.users || level.clanTag ||
                       level.longFields || level.bone || level.calendar || level.notices || level.hitSound || level.movers || level.players ||
                       level.heavyCoins || level.heavyBodies);
    if (!arenatest::haveDisplay()) {
        std::fprintf(stderr, "no display (run under a display or scripts/bench.sh)\n");
        return 1;
    }
    const Result r = run(editor, bytes, measure, layout, missing, save, control, zoomOut, level);
    static const char* const kLayouts[] = {", all at the centre", ", spread over the floor",
                                           ", a millimetre apart at the centre", ", spread over ±1e7",
                                           ", a metre apart on a square grid"};
    const char* what = editor ? "placed objects" : level.spellings ? "fence pictures under spellings of their own"
                     : level.grass ? "tall grass models" : level.holes ? "holes" : level.models ? "blocking models"
                     : level.heavy ? "models of 100,000 triangles" : "blocking pictures";
    if (control && editor)
        std::printf("control: the development server's own saved arena, %zu placed objects%s\n", r.count,
                    zoomOut ? ", zoomed out" : "");
    else if (control) std::printf("control: the development server's own level\n");
    else if (!editor && !level.ownLevel) std::printf("the development server's own level\n");
    else std::printf("%s of %zu bytes, %zu %s%s%s%s%s%s\n", editor ? "editor's saved arena" : "level", bytes, r.count, what,
                kLayouts[int(layout)],
                missing == 2 ? ", each naming a missing model of its own" : missing ? ", naming a missing model" : "",
                level.names ? ", each under a name of its own" : "",
                level.copies ? (", in " + std::to_string(level.copies) + " files").c_str() : "",
                level.walk ? ", walked through" : "");
    if (!control && zoomOut) std::printf("  the stage zoomed out\n");
    if (level.heavy) std::printf("  the model held %zu triangles when the measured frames ended\n", r.heavyTriangles);
    if (r.chips) std::printf("  %zu object chips sent (%.0f a second)\n", r.chips, level.chipsPerSecond);
    if (level.slowMs) std::printf("  each picture's download held %d ms\n", level.slowMs);
    if (r.messages) std::printf("  %zu hostile arena messages sent\n", r.messages);
    if (level.objectSync)
        std::printf("  object_sync of %zu enemies and %zu crates; held %zu enemies, %zu crates\n", r.sentEnemies, r.sentCrates,
                    r.heldEnemies, r.heldCrates);
    if (level.marks) std::printf("  status and sleep marks held: %zu\n", r.heldMarks);
    if (level.users) std::printf("  users list of %zu rows; held %zu\n", r.sentUsers, r.heldUsers);
    if (level.relations || level.clanTag)
        std::printf("  own clan %lld; clan tags held %zu, %zu bytes together\n", static_cast<long long>(r.ownClan), r.heldClanTags,
                    r.clanTagBytes);
    if (level.spellings || level.copies)
        std::printf("  fence downloads asked: %zu (%zu distinct); the client's folder holds %zu files in %zu folders\n",
                    r.pictureRequests, r.distinctPictureRequests, r.clientFiles, r.clientFolders);
    if (level.movers) std::printf("  %zu players walking in view\n", std::min<size_t>(level.movers, 512));
    if (level.players) std::printf("  %zu players standing in view%s\n", level.players, level.longNames ? ", names of 4,000 bytes" : "");
    if (level.heavyCoins) std::printf("  1024 coins around the gladiator, the served coin of 100,000 triangles\n");
    if (level.heavyBodies) std::printf("  60 enemies in view, each a served model of 100,000 triangles\n");
    if (level.hitSound) std::printf("  the hit effect lasts 11 minutes, struck every 100 ms\n");
    if (r.firstFrameS < 0) std::printf("  not shown within 300 s\n");
    else
        std::printf("  shown after %.1f s; %d frames in %.1f s: %.1f frames/s (goal >= 1), slowest frame %.2f s\n",
                    r.firstFrameS, r.frames, r.measuredS, r.measuredS > 0 ? r.frames / r.measuredS : 0.0,
                    r.slowestFrameS);
    std::printf("  peak resident memory %.0f MB (goal < 1536 MB)\n", peakRssMb());
    std::printf("  log file %.3f MB\n", double(r.logBytes) / 1e6);
    if (editor && r.locked) std::printf("  the editor refused editing: nothing measured\n");
    if (save) {
        std::printf("  SPEICHERN pressed once: %s; its POST reached the server after %.1f s\n",
                    r.saveTaken ? "taken" : "NOT taken", r.postS);
        std::printf("  saved: %s after %.1f s, %d frames meanwhile\n", r.saveS >= 0 ? "every object on the server" : "NOT whole",
                    r.saveS, r.saveFrames);
    }
    if (editor) std::printf("  model downloads asked of the server: %zu\n", r.modelRequests);
    std::printf("  SIGTERM: loop ended after %.2f s, everything after %.2f s\n", r.stopToLoopEndS, r.stopToEndS);
    return r.firstFrameS >= 0 && r.frames >= r.measuredS && peakRssMb() < 1536 && (!save || r.saveS >= 0) ? 0 : 3;
}
