// The arena's models under the names the client derives from level and server texts: gladiator
// sets per character and tier, the enemy and animal sets, every weapon file of the weapon table,
// crates, decor, and the weapon attachment file. No model of the real game exists here; the files
// are copies of the generated ones (tools/modelgen), several names sharing one file.
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace devserver {

namespace {

// Gladiator folders with the base name of their files.
const std::vector<std::pair<std::string, std::string>> kGladiatorFolders = {
    {"versus_tier1", "versus_tier1"},     {"versus_tier2", "versus_tier2"},     {"versus_tier3", "versus"},
    {"magnus_tier1", "magnus_tier1"},     {"magnus_tier2", "magnus_tier2"},     {"magnus_tier3", "magnus_tier3"},
    {"priscus_tier1", "priscus_tier1"},   {"priscus_tier2", "priscus_tier2"},   {"priscus_tier3", "priscus_tier3"},
    {"valerias_tier1", "valerias_tier1"}, {"valerias_tier2", "valerias_tier2"}, {"neu", "neu"},
};

// Every file the weapon names resolve to, with the generated model shown for it.
const std::vector<std::pair<std::string, std::string>> kWeaponFiles = {
    {"silbergladius.glb", "sword.glb"},          {"goldgladius.glb", "sword_gold.glb"},
    {"drachentoeter.glb", "sword_gold.glb"},     {"todeskralle.glb", "sword_gold.glb"},
    {"todesklaues.glb", "sword.glb"},            {"barbarenschwertgold.glb", "sword_gold.glb"},
    {"barbarenschwertsilber.glb", "sword.glb"},  {"falcatagold.glb", "sword_gold.glb"},
    {"falcataklinge.glb", "sword.glb"},          {"wuthammer.glb", "club.glb"},
    {"wuthammerg.glb", "club.glb"},              {"halbmondaxt.glb", "club.glb"},
    {"halbmondgold.glb", "club.glb"},            {"bastardg.glb", "club.glb"},
    {"bastardpr\xC3\xBCgelsilber.glb", "club.glb"}, {"knochenbrecher.glb", "club.glb"},
    {"knochenbrecherg.glb", "club.glb"},         {"kampfbeils.glb", "club.glb"},
    {"kampfbeilg.glb", "club.glb"},              {"blutkeule.glb", "club.glb"},
    {"blutkeuleg.glb", "club.glb"},              {"lanze.glb", "spear.glb"},
    {"cornu.glb", "spear.glb"},                  {"cornug.glb", "spear.glb"},
    {"pilum.glb", "spear.glb"},
    {"schild.glb", "shield.glb"},
};

// The first name of each alias group of the attachment file.
const char* const kWeaponKeys[] = {"Gladius",        "Halbmond-Axt", "Blutkeule",        "Knochenbrecher",
                                   "Falcataklinge",  "Barbarenschwert", "Kampfbeil",     "Bastardpr\xC3\xBCgel",
                                   "Wuthammer",      "Drachent\xC3\xB6ter", "Todeskralle", "Axt"};

// A copy of a binary glTF file whose scene is shrunk by a factor: a file the client draws at a
// large scale of its own then shows at the generated shape's size. Files it cannot read are left out.
void writeScaledGlb(const std::filesystem::path& from, const std::filesystem::path& to, float factor) {
    std::ifstream in(from, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + size_t(i)]);
        return v;
    };
    if (data.size() < 20 || data.compare(0, 4, "glTF") != 0 || u32(16) != 0x4E4F534Au) return;
    const size_t jsonLength = u32(12);
    if (20 + jsonLength > data.size()) return;
    nlohmann::json doc = nlohmann::json::parse(data.substr(20, jsonLength), nullptr, false);
    if (!doc.is_object() || !doc.contains("nodes")) return;
    // The roots: the nodes no other node names as its child (a file may have no scene list).
    nlohmann::json& nodes = doc["nodes"];
    std::vector<bool> child(nodes.size(), false);
    for (const auto& node : nodes)
        for (const auto& index : node.value("children", nlohmann::json::array()))
            if (index.is_number_unsigned() && index.get<size_t>() < child.size()) child[index.get<size_t>()] = true;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nlohmann::json& node = nodes[i];
        if (child[i] || node.contains("matrix")) continue;
        nlohmann::json scale = node.value("scale", nlohmann::json::array({1.0, 1.0, 1.0}));
        for (auto& v : scale) v = v.get<double>() * factor;
        node["scale"] = scale;
    }
    std::string json = doc.dump();
    while (json.size() % 4) json += ' ';
    const std::string rest = data.substr(20 + jsonLength);
    auto put = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out = "glTF";
    put(out, 2);
    put(out, static_cast<uint32_t>(12 + 8 + json.size() + rest.size()));
    put(out, static_cast<uint32_t>(json.size()));
    put(out, 0x4E4F534Au);
    out += json + rest;
    std::ofstream(to, std::ios::binary) << out;
}

} // namespace

std::string arenaWeaponAttachFile() {
    // The generated figures carry weapons in "Hand.R", a metre-scaled bone: scale 1, grip in the palm.
    const nlohmann::json transform = {{"x", 0}, {"y", -0.05}, {"z", 0.0}, {"rx", 0}, {"ry", 0}, {"rz", 0}, {"scale", 1}, {"bone", "Hand.R"}};
    nlohmann::json map = nlohmann::json::object();
    std::vector<std::string> characters = {"bandit"};
    for (const auto& [folder, base] : kGladiatorFolders) characters.push_back(folder);
    for (const std::string& character : characters)
        for (const char* weapon : kWeaponKeys) map[character][weapon] = transform;
    return nlohmann::json{{"map", map}}.dump(2);
}

void writeArenaModels(const std::string& folder, const std::string& modelsDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto copy = [&](const std::string& from, const std::string& to) {
        const fs::path target = fs::u8path(folder + "/" + to);
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(fs::path(modelsDir) / from, target, fs::copy_options::overwrite_existing, ec);
    };
    auto clipSet = [&](const std::string& prefix, const char* body, const char* walk, const char* attack, const char* dead) {
        copy(body, prefix + "_idle.glb");
        copy(walk, prefix + "_walk.glb");
        copy(attack, prefix + "_attack.glb");
        copy(dead, prefix + "_dead.glb");
    };
    for (const auto& [dir, base] : kGladiatorFolders)
        clipSet("assets/models/" + dir + "/" + base, "gladiator.glb", "gladiator_walk.glb", "gladiator_attack.glb",
                "gladiator_dead.glb");
    // The level names the enemy folder "Bandit"; a plain web server matches names in case, so the
    // clips are there under that name as well as the lower-case one.
    clipSet("assets/models/bandit/bandit", "bandit.glb", "gladiator_walk.glb", "gladiator_attack.glb", "gladiator_dead.glb");
    clipSet("assets/models/Bandit/Bandit", "bandit.glb", "gladiator_walk.glb", "gladiator_attack.glb", "gladiator_dead.glb");
    clipSet("assets/models/wolf/wolf", "wolf.glb", "wolf_walk.glb", "wolf_attack.glb", "wolf_dead.glb");
    // The lion companion looks along x like the animal.
    clipSet("assets/models/lionm/lionm", "wolf.glb", "wolf_walk.glb", "wolf_attack.glb", "wolf_dead.glb");
    // The bear companion of the bear's scroll, likewise.
    clipSet("assets/models/bear/bear", "wolf.glb", "wolf_walk.glb", "wolf_attack.glb", "wolf_dead.glb");
    for (const auto& [name, from] : kWeaponFiles) copy(from, "assets/models/" + name);
    copy("crate.glb", "assets/models/kiste.glb");
    // The coins of drops, the gold rain and the gold bomb.
    copy("coin_gold.glb", "assets/models/items/gold.glb");
    copy("coin_silver.glb", "assets/models/items/silber.glb");
    copy("coin_jackpot.glb", "assets/models/items/jackpot.glb");
    copy("crate_banded.glb", "assets/models/kiste2.glb");
    // The Halloween arena's pumpkins. The client draws the first pumpkin file 48 times larger than
    // the second, so that copy is shrunk to match.
    copy("pumpkin.glb", "assets/models/kuerbis2.glb");
    writeScaledGlb(fs::path(modelsDir) / "pumpkin.glb", fs::u8path(folder + "/assets/models/kuerbis.glb"), 1.302f / 48.0f);
    copy("tree.glb", "assets/modele/objekte/tanne.glb");
    // Under the names the level gives them too ("Tanne.glb", "Steinmauer.glb").
    copy("tree.glb", "assets/modele/objekte/Tanne.glb");
    copy("wall.glb", "assets/modele/objekte/Steinmauer.glb");
    copy("tree.glb", "assets/modele/objekte/Meshy_AI_fir_tree_0301081633_texture.glb");
    copy("wall.glb", "assets/modele/objekte/steinmauer.glb");
    const fs::path attach = fs::path(folder) / "assets/config/weapon_attach.json";
    fs::create_directories(attach.parent_path(), ec);
    std::ofstream(attach, std::ios::binary) << arenaWeaponAttachFile();
}

} // namespace devserver
