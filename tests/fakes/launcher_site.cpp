/*
 * Gives a FakeWeb the launcher's replies and makes the signed, hashed and drawn content behind
 * them. Key pairs and signatures come from OpenSSL as strings, which a caller puts into
 * ProgramEntry before installProgramFiles lists and serves them. For data files the order matters:
 * writeLauncherDataTree fills a folder first, then installDataManifest hashes what it finds there
 * and serves the same folder. The sample pictures are drawn on a SiteCanvas from signed distances,
 * each shape painted over the earlier ones. The install functions keep no state of their own; all
 * they produce ends up as routes in the FakeWeb they are given.
 */
#include "tests/fakes/launcher_site.h"

#include "tests/fakes/sample_assets.h"
#include "tests/fakes/shape_fields.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace fakes {

namespace {

// The BIO keeps ownership of the bytes and does not end them with a zero, so they are copied by
// length, and this has to happen before BIO_free.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(n));
}

// Binary mode keeps line ends untouched, so the size and MD5 taken from the result match the bytes
// on disk. A file that cannot be opened reads as empty.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

// A small RGBA canvas with anti-aliased shapes, for the launcher's sample pictures.
struct SiteCanvas {
    int w, h;
    // Row by row, four bytes per pixel, starting fully transparent. Colour is stored without being
    // multiplied by alpha, which is why fill has to divide by the resulting alpha.
    std::vector<uint8_t> px;
    SiteCanvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}

    // Blends colour over the pixels where inside(x, y) gives the signed distance (negative inside).
    template <class F>
    void fill(uint32_t rgb, float alpha, F distance) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Samples at the pixel's centre, so distances are in pixels and whole-number edges
                // fall between pixels.
                float d = distance(float(x) + 0.5f, float(y) + 0.5f);
                // Turns distance into coverage over a one-pixel band: -0.5 or less is full, 0 (on
                // the outline) is half, 0.5 or more is none.
                float cover = std::clamp(0.5f - d, 0.0f, 1.0f) * alpha;
                if (cover <= 0) continue;
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                float a = p[3] / 255.0f;
                // Source-over blending. Half coverage on an opaque pixel gives 0.5 + 1 * 0.5 = 1,
                // and a channel of 200 over 100 becomes 200 * 0.5 + 100 * 0.5 = 150.
                float outA = cover + a * (1 - cover);
                for (int c = 0; c < 3; ++c) {
                    float src = float((rgb >> (16 - 8 * c)) & 0xFF);
                    p[c] = uint8_t((src * cover + p[c] * a * (1 - cover)) / std::max(outA, 1e-6f));
                }
                p[3] = uint8_t(outA * 255.0f);
            }
    }
};

// Approximate signed distance: k is 1 on the outline, and scaling by the smaller radius turns it
// into pixels. With radii 6 and 18, a point 3 to the right of the centre gives k = 0.5 and -3.
// Along the longer axis the value grows too slowly, so the edge is a little softer there.
float ellipse(float x, float y, float cx, float cy, float rx, float ry) {
    float k = std::hypot((x - cx) / rx, (y - cy) / ry);
    return (k - 1) * std::min(rx, ry);
}

// A gladiator seen from the front: crested helmet, shoulders, round shield and spear.
std::vector<uint8_t> gladiatorPicture(int w, int h) {
    SiteCanvas c(w, h);
    // All coordinates are laid out for a picture 220 wide and 420 high. Heights scale with the
    // width too, so other proportions crop the figure or leave empty space below it.
    const float u = float(w) / 220.0f;
    c.fill(0x3A1C10, 1, [&](float x, float y) { return box(x, y, 85 * u, 300 * u, 103 * u, 410 * u); });   // legs
    c.fill(0x3A1C10, 1, [&](float x, float y) { return box(x, y, 117 * u, 300 * u, 135 * u, 410 * u); });
    c.fill(0x5A2A14, 1, [&](float x, float y) { return box(x, y, 70 * u, 120 * u, 150 * u, 300 * u) - 8 * u; }); // body
    c.fill(0x8A4A20, 1, [&](float x, float y) { return box(x, y, 78 * u, 250 * u, 142 * u, 300 * u); });        // belt
    c.fill(0xC8C0B0, 1, [&](float x, float y) {                                                                  // spear
        // The shaft leans: its centre moves from x = 178 at the top to 182 at the bottom, 180 at y
        // = 220. The 1e3 added beyond both ends pushes the distance far outside, which cuts the
        // shaft off there.
        float t = std::clamp((y - 20 * u) / (400 * u), 0.0f, 1.0f);
        return std::fabs(x - (178 * u + 4 * u * t)) - 2.5f * u + (y < 20 * u || y > 420 * u ? 1e3f : 0);
    });
    c.fill(0xE0D8C8, 1, [&](float x, float y) { return ellipse(x, y, 178 * u, 30 * u, 6 * u, 18 * u); });
    c.fill(0xB07838, 1, [&](float x, float y) { return circle(x, y, 110 * u, 95 * u, 30 * u); });               // helmet
    c.fill(0x7A1A12, 1, [&](float x, float y) { return ellipse(x, y, 110 * u, 58 * u, 42 * u, 14 * u); });      // crest
    c.fill(0x1A0A06, 1, [&](float x, float y) { return box(x, y, 96 * u, 88 * u, 124 * u, 96 * u); });         // visor
    // Three discs on one centre; the red one leaves a gold rim 8 units wide, and the last is the
    // boss.
    c.fill(0xC9A050, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 46 * u); });              // shield
    c.fill(0x7A1A12, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 38 * u); });
    c.fill(0xE0C070, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 10 * u); });
    return c.px;
}

// The emblem: crossed swords on a red shield inside a gold ring, beside a gold banner.
std::vector<uint8_t> logoPicture(int w, int h) {
    SiteCanvas c(w, h);
    // The unit comes from the height, while the banner's right end follows the width. At 360 by
    // 120 the unit is 1 and the studs sit at x = 130 to 330, inside the banner.
    const float u = float(h) / 120.0f;
    c.fill(0x8A6018, 1, [&](float x, float y) { return box(x, y, 90 * u, 36 * u, w - 8 * u, 84 * u) - 6 * u; });
    c.fill(0x4A0808, 1, [&](float x, float y) { return box(x, y, 96 * u, 42 * u, w - 14 * u, 78 * u) - 3 * u; });
    for (int i = 0; i < 5; ++i) // studs along the banner
        c.fill(0xE0C070, 1, [&](float x, float y) { return circle(x, y, 130 * u + i * 50 * u, 60 * u, 6 * u); });
    // Drawn after the banner so that the disc hides its left end.
    c.fill(0xD4B068, 1, [&](float x, float y) { return circle(x, y, 60 * u, 60 * u, 54 * u); });
    c.fill(0x7A1A12, 1, [&](float x, float y) { return circle(x, y, 60 * u, 60 * u, 46 * u); });
    // Returns the distance function for one sword. The sign is copied because it is a parameter of
    // this lambda and is gone by the time fill calls the result; u can stay a reference, as it
    // lives until the picture is done.
    auto blade = [&](float sign) {
        return [&, sign](float x, float y) {
            // Distance to the segment from (30, 30) to (90, 90), mirrored for the second sword.
            float px = sign > 0 ? x : 120 * u - x;
            // Projects the point on the diagonal and clamps it to the segment. At (60, 60) this is
            // (30 + 30) / 120 = 0.5, so the nearest point is (60, 60) itself and the result is -4,
            // the blade's half width.
            float t = std::clamp(((px - 30 * u) + (y - 30 * u)) / (2 * 60 * u), 0.0f, 1.0f);
            return std::hypot(px - (30 * u + 60 * u * t), y - (30 * u + 60 * u * t)) - 4 * u;
        };
    };
    c.fill(0xE8E0D0, 1, blade(1));
    c.fill(0xE8E0D0, 1, blade(-1));
    return c.px;
}

} // namespace

// Both strings stay empty when no key can be generated, so callers can test either one.
KeyPair makeEd25519KeyPair() {
    KeyPair pair;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) return pair;
    BIO* priv = BIO_new(BIO_s_mem());
    BIO* pub = BIO_new(BIO_s_mem());
    // No cipher and no passphrase, so signEd25519 can read the PEM text back without a prompt.
    PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub, key);
    pair.privatePem = bioText(priv);
    pair.publicPem = bioText(pub);
    BIO_free(priv);
    BIO_free(pub);
    EVP_PKEY_free(key);
    return pair;
}

std::string signEd25519(const std::string& privatePem, const std::string& data) {
    // The BIO reads straight from privatePem without a copy; it can go as soon as the key is
    // parsed.
    BIO* bio = BIO_new_mem_buf(privatePem.data(), int(privatePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return {};
    std::string sig(64, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and signs the whole message in one
    // call instead of through update steps.
    bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // A failed signature looks the same as an unreadable key: empty. Put into a ProgramEntry, it
    // means that no ".sig" is served.
    return ok ? sig.substr(0, len) : std::string();
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, lower case: 0x3F becomes "3f", and MD5's 16 bytes give 32 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void installProgramFiles(FakeWeb& web, const std::vector<ProgramEntry>& programs, const std::string& apiPrefix) {
    nlohmann::json files = nlohmann::json::array();
    for (const ProgramEntry& p : programs) {
        // Three values in braces become a JSON array, so a row is [name, size, md5] and its order
        // matters. Size and hash come from the same bytes that are served.
        files.push_back({p.name, p.content.size(), md5Hex(p.content)});
        web.on("GET", "client/" + p.name, Reply{200, p.content, "application/octet-stream"});
        if (!p.signature.empty())
            web.on("GET", "client/" + p.name + ".sig", Reply{200, p.signature, "application/octet-stream"});
    }
    web.on("GET", apiPrefix + "client/launcher.php?action=client",
           Reply{200, nlohmann::json{{"ok", true}, {"files", files}}.dump()});
}

std::string manifestOf(const std::string& folder) {
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::string> paths;
    std::error_code ec;
    // The error code keeps a missing folder from throwing: the walk ends at once and the reply is
    // still "ok" with an empty list. An error on the way ends the walk with the paths found so
    // far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), folder).generic_string());
    // Directory order is unspecified; sorting makes the manifest the same for the same files.
    std::sort(paths.begin(), paths.end());
    for (const std::string& rel : paths) {
        std::string bytes = readAll(fs::path(folder) / rel);
        files.push_back({rel, bytes.size(), md5Hex(bytes)});
    }
    return nlohmann::json{{"ok", true}, {"files", files}}.dump();
}

// The manifest is computed here, once. Files added or changed later do not show up in it, so the
// folder must be complete before this call.
void installDataManifest(FakeWeb& web, const std::string& folder, const std::string& apiPrefix) {
    web.on("GET", apiPrefix + "client/launcher.php?action=manifest", Reply{200, manifestOf(folder)});
    web.serveFolder("", folder);
}

void installNews(FakeWeb& web, const std::string& apiPrefix) {
    struct Texts {
        const char* lang;
        const char* lead;
        const char* news;
        const char* first;
        const char* body;
    };
    const Texts texts[] = {
        {"de", "Neuigkeiten aus dem Lager des lokalen Testservers.", "Neuigkeiten", "Willkommen in der Arena",
         "Dieser Server läuft auf deinem Rechner. Er liefert News, eine kleine Datensammlung und den Client."},
        {"en", "News from the camp of the local test server.", "News", "Welcome to the arena",
         "This server runs on your machine. It serves news, a small data tree and the client."},
        {"tr", "Yerel test sunucusundan haberler.", "Haberler", "Arenaya hoş geldin",
         "Bu sunucu bilgisayarında çalışıyor."},
        {"fr", "Nouvelles du camp du serveur de test local.", "Nouvelles", "Bienvenue dans l'arène",
         "Ce serveur tourne sur votre machine."},
        {"es", "Noticias del campamento del servidor de pruebas local.", "Noticias", "Bienvenido a la arena",
         "Este servidor se ejecuta en tu equipo."},
        {"ru", "Новости лагеря локального тестового сервера.", "Новости", "Добро пожаловать на арену",
         "Этот сервер работает на вашем компьютере."},
    };
    for (const Texts& t : texts) {
        // The JSON library makes an object of a braced list whose items are all pairs starting
        // with a string, and an array of any other. The extra braces around the entries are what
        // make "news" and "changelog" arrays of objects. Only the lead, the news heading and the
        // first entry differ by language.
        nlohmann::json doc = {
            {"title", "News & Changelog"},
            {"lead", t.lead},
            {"news_h", t.news},
            {"changelog_h", "Changelog"},
            {"news",
             {{{"title", t.first}, {"date", "13.12.2026"}, {"body", t.body}},
              {{"title", "Launcher"}, {"date", "12.12.2026"},
               {"body", "Der Launcher prüft Programmdateien mit MD5 und Ed25519-Signatur, Daten mit vier Downloads "
                        "gleichzeitig."}}}},
            {"changelog",
             {{{"title", "0.1.89"}, {"date", "11.12.2026"}, {"body", "Neuer Launcher mit Einstellungen und News."}},
              {{"title", "0.1.88"}, {"date", "01.12.2026"}, {"body", "Arena-Verbesserungen."}}}},
        };
        web.on("GET", apiPrefix + "client/launcher.php?action=news&lang=" + t.lang, Reply{200, doc.dump()});
    }
}

std::vector<std::string> writeLauncherDataTree(const std::string& folder) {
    std::vector<std::string> written = writeSamplePublicFolder(folder);
    auto add = [&](const std::string& rel, const std::string& bytes) {
        writeAll(fs::path(folder) / rel, bytes);
        written.push_back(rel);
    };
    add("assets/images/newlogo.png", encodePng(logoPicture(360, 120), 360, 120));
    add("assets/ostrel-reference/gladiator-priscus.png", encodePng(gladiatorPicture(220, 420), 220, 420));
    // Numbers are not padded, so manifestOf's sorted list has level10.json before level2.json.
    for (int i = 0; i < 40; ++i)
        add("assets/data/arena/level" + std::to_string(i) + ".json",
            "{\"level\":" + std::to_string(i) + ",\"name\":\"Sample arena " + std::to_string(i) + "\"}");
    return written;
}

} // namespace fakes
