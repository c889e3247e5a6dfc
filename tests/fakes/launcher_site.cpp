#include "tests/fakes/launcher_site.h"

#include "tests/fakes/sample_assets.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace fakes {

namespace {

std::string bioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(n));
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

} // namespace

KeyPair makeEd25519KeyPair() {
    KeyPair pair;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) return pair;
    BIO* priv = BIO_new(BIO_s_mem());
    BIO* pub = BIO_new(BIO_s_mem());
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
    BIO* bio = BIO_new_mem_buf(privatePem.data(), int(privatePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return {};
    std::string sig(64, '\0');
    size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok ? sig.substr(0, len) : std::string();
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void installProgramFiles(FakeWeb& web, const std::vector<ProgramEntry>& programs, const std::string& apiPrefix) {
    nlohmann::json files = nlohmann::json::array();
    for (const ProgramEntry& p : programs) {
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
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), folder).generic_string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& rel : paths) {
        std::string bytes = readAll(fs::path(folder) / rel);
        files.push_back({rel, bytes.size(), md5Hex(bytes)});
    }
    return nlohmann::json{{"ok", true}, {"files", files}}.dump();
}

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
    add("assets/images/newlogo.png", encodePng(gradientImage(360, 120, 0x6A1A10, 0xE0B860), 360, 120));
    add("assets/ostrel-reference/gladiator-priscus.png",
        encodePng(gradientImage(220, 420, 0x2A1008, 0xB07840), 220, 420));
    for (int i = 0; i < 40; ++i)
        add("assets/data/arena/level" + std::to_string(i) + ".json",
            "{\"level\":" + std::to_string(i) + ",\"name\":\"Sample arena " + std::to_string(i) + "\"}");
    return written;
}

} // namespace fakes
