// The glTF loader on the generated models and on broken or hostile variants of them.
#include "gfx/model_load_task.h"
#include "gfx/model_loader.h"

#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"
#include "tests/ui/image_test_support.h"
#include "ui/picture_budget.h"
#include "tools/modelgen/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

using gfx::CpuModel;
using nlohmann::json;

namespace {

int nodeNamed(const CpuModel& m, const std::string& name) {
    auto it = std::find(m.nodeNames.begin(), m.nodeNames.end(), name);
    return it == m.nodeNames.end() ? -1 : int(it - m.nodeNames.begin());
}

TEST(ModelLoader, GeneratedGladiatorHasSkinClipAndHeadTop) {
    const CpuModel m = gfx::loadCpuModel(gfxtest::generated("gladiator.glb"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.joints.size(), 19u);
    EXPECT_EQ(m.inverseBind.size(), m.joints.size());
    EXPECT_FALSE(m.channels.empty());
    EXPECT_FLOAT_EQ(m.duration, 2.0f);
    const int head = nodeNamed(m, "Head"), top = nodeNamed(m, "HeadTop");
    ASSERT_GE(head, 0);
    ASSERT_GE(top, 0);
    EXPECT_EQ(m.nodes[size_t(top)].parent, head);
    // Parents come before children in the node order.
    std::vector<int> at(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodeOrder.size(); ++i) at[size_t(m.nodeOrder[i])] = int(i);
    for (size_t n = 0; n < m.nodes.size(); ++n)
        if (m.nodes[n].parent >= 0) EXPECT_LT(at[size_t(m.nodes[n].parent)], at[n]);
    for (const auto& p : m.primitives) EXPECT_TRUE(p.skinned);
    // Rest-pose box: a figure about 1.8 units tall standing on the floor.
    EXPECT_NEAR(m.boundsMin.y, 0.0f, 0.05f);
    EXPECT_NEAR(m.boundsMax.y, 1.82f, 0.05f);
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size() / gfx::kVertexFloats);
    for (size_t v = 0; v < m.vertices.size(); v += gfx::kVertexFloats) ASSERT_LT(m.vertices[v + 8], float(m.joints.size()));
}

TEST(ModelLoader, GeneratedFilesOfEveryKind) {
    struct Case {
        const char* file;
        size_t primitives;
        bool animated;
    };
    const Case cases[] = {{"triangle.glb", 1, false},      {"gladiator_walk.glb", 0, true}, {"gladiator_attack.glb", 0, true},
                          {"helmet.glb", 1, false},        {"draco_box.glb", 1, false},     {"blend_panel.glb", 1, false},
                          {"box.glb", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CpuModel m = gfx::loadCpuModel(gfxtest::generated(c.file));
        EXPECT_TRUE(m.ok);
        EXPECT_EQ(m.primitives.size(), c.primitives);
        EXPECT_EQ(!m.channels.empty(), c.animated);
        if (c.primitives == 0) {
            // A clip carries no geometry and no box.
            EXPECT_EQ(m.boundsMin, glm::vec3(0.0f));
            EXPECT_EQ(m.boundsMax, glm::vec3(0.0f));
        }
    }
}

TEST(ModelLoader, DracoMeshDecodesToTheSameBoxAsThePlainOne) {
    const CpuModel draco = gfx::loadCpuModel(gfxtest::generated("draco_box.glb"));
    const CpuModel plain = gfx::loadCpuModel(gfxtest::generated("box.glb"));
    ASSERT_TRUE(draco.ok);
    EXPECT_EQ(draco.primitives[0].indexCount, 36);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(draco.boundsMin[a], plain.boundsMin[a], 1e-3f);
        EXPECT_NEAR(draco.boundsMax[a], plain.boundsMax[a], 1e-3f);
    }
}

TEST(ModelLoader, MaterialsAndDefaults) {
    const CpuModel blend = gfx::loadCpuModel(gfxtest::generated("blend_panel.glb"));
    ASSERT_EQ(blend.primitives.size(), 1u);
    EXPECT_TRUE(blend.primitives[0].alphaMask);
    EXPECT_FLOAT_EQ(blend.primitives[0].alphaCutoff, 0.05f);
    EXPECT_FLOAT_EQ(blend.primitives[0].baseColor.a, 0.5f);
    // Emissive strength 2 is folded into the factor.
    EXPECT_NEAR(blend.primitives[0].emissiveFactor.z, 0.8f, 1e-5f);

    const CpuModel tri = gfx::loadCpuModel(gfxtest::generated("triangle.glb"));
    ASSERT_EQ(tri.vertices.size(), 3u * gfx::kVertexFloats);
    EXPECT_FLOAT_EQ(tri.vertices[4], 1.0f); // no NORMAL: (0, 1, 0)
    EXPECT_FLOAT_EQ(tri.vertices[6], 0.0f); // no TEXCOORD_0: (0, 0)
    EXPECT_FALSE(tri.primitives[0].alphaMask);
    EXPECT_FLOAT_EQ(tri.primitives[0].alphaCutoff, 0.05f);

    const CpuModel helmet = gfx::loadCpuModel(gfxtest::generated("helmet.glb"));
    ASSERT_EQ(helmet.images.size(), 1u);
    EXPECT_EQ(helmet.images[0].width, 64);
    EXPECT_EQ(helmet.primitives[0].baseColorTexture, 0);
}

TEST(ModelLoader, MeshUsedByTwoNodesIsEmittedTwice) {
    testsupport::TempFolder dir;
    auto g = modelgen::triangle();
    g.addNode({{"name", "Second"}, {"mesh", 0}, {"translation", {2, 0, 0}}});
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "two.glb", g));
    ASSERT_EQ(m.primitives.size(), 2u);
    EXPECT_EQ(m.primitives[0].node, 0);
    EXPECT_EQ(m.primitives[1].node, 1);
    EXPECT_NEAR(m.boundsMax.x, 2.5f, 1e-5f);
}

// Twenty pictures of a model that name one buffer view decode once, and a picture wider than any
// screen keeps its size: only the upload scales, where the budget or the GPU asks for it.
TEST(ModelLoader, PicturesOfOneSourceDecodeOnceAtTheirSize) {
    testsupport::TempFolder dir;
    auto g = modelgen::helmet();
    const int side = kTextureMaxSide + 1;
    const int wideTexture = g.addImage(imgtest::encodePng(imgtest::quadrantImage(side, 8), side, 8), "image/png");
    json& d = g.doc;
    const json view = d["images"][d["textures"][wideTexture]["source"].get<int>()]["bufferView"];
    const json shape = d["meshes"][0]["primitives"][0];
    for (int i = 0; i < 20; ++i) {
        d["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
        d["textures"].push_back({{"source", d["images"].size() - 1}});
        const int material = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", d["textures"].size() - 1}}}}}});
        json primitive = shape;
        primitive["material"] = material;
        d["meshes"].push_back({{"primitives", json::array({primitive})}});
        g.addNode({{"name", "Copy" + std::to_string(i)}, {"mesh", d["meshes"].size() - 1}});
    }
    testsupport::LogCapture log;
    const std::string path = gfxtest::write(dir, "twenty.glb", g);
    const CpuModel m = gfx::loadCpuModel(path);
    ASSERT_TRUE(m.ok) << log.text();
    const int first = m.primitives.back().baseColorTexture;
    ASSERT_GE(first, 0);
    for (const gfx::Primitive& p : m.primitives)
        if (p.node != m.primitives.front().node) EXPECT_EQ(p.baseColorTexture, first);
    EXPECT_EQ(m.images[size_t(first)].width, side);
    EXPECT_EQ(m.images[size_t(first)].height, 8);
    EXPECT_FALSE(log.contains("Bild verkleinert")) << log.text();
}

// What the GPU takes bounds a picture's longest side; below it a picture stays as it is.
TEST(ModelLoader, APictureIsScaledOnlyWhereASidePassesWhatTheGpuTakes) {
    struct Case {
        int width, height, gpuSide;
        int wantW, wantH;
    } cases[] = {
        {4096, 4096, 16384, 4096, 4096}, {4096, 4096, 4096, 4096, 4096}, {8192, 2048, 4096, 4096, 1024},
        {4097, 8, 4096, 2048, 4},        {300, 200, 0, 300, 200}, // no renderer: nothing to go by
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        int w = c.width, h = c.height;
        std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4, 7);
        const bool scaled = scalePictureToSide(w, h, pixels, c.gpuSide, "p.png");
        EXPECT_EQ(w, c.wantW) << c.width << "x" << c.height << " at " << c.gpuSide;
        EXPECT_EQ(h, c.wantH) << c.width << "x" << c.height << " at " << c.gpuSide;
        EXPECT_EQ(pixels.size(), size_t(w) * size_t(h) * 4);
        EXPECT_EQ(scaled, w != c.width);
        EXPECT_EQ(log.contains("INFO  Bild verkleinert: p.png"), scaled) << log.text();
    }
}

// Broken and hostile files: each is refused with a line naming the file, and nothing is read
// outside the file's buffers (the suite also runs under AddressSanitizer).
struct Hostile {
    const char* name;
    std::function<modelgen::GlbBuilder()> make;
    const char* logged;
};

modelgen::GlbBuilder edited(modelgen::GlbBuilder g, const std::function<void(json&)>& edit) {
    edit(g.doc);
    return g;
}

// The extension's map may name an attribute the compressed mesh does not carry: that attribute is
// left without data, the rest of the model loads.
TEST(ModelLoader, DracoAttributeMissingFromTheMeshIsSkipped) {
    testsupport::TempFolder dir;
    auto g = edited(modelgen::dracoBox(), [](json& d) {
        d["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]["attributes"]["NORMAL"] = 77;
    });
    testsupport::LogCapture log;
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "draco_nonormal.glb", g));
    ASSERT_TRUE(m.ok) << log.text();
    EXPECT_EQ(m.primitives[0].indexCount, 36);
    EXPECT_NEAR(m.boundsMax.y, 1.0f, 1e-3f);
    for (size_t v = 0; v < m.vertices.size(); v += gfx::kVertexFloats)
        EXPECT_EQ(glm::vec3(m.vertices[v + 3], m.vertices[v + 4], m.vertices[v + 5]), glm::vec3(0.0f));
    EXPECT_FALSE(log.contains("Draco")) << log.text();
}

// A material picture that does not decode is left out without a line: the model draws with its
// colours. (The texture cache names the pictures it cannot decode.)
TEST(ModelLoader, UndecodableMaterialImageIsLeftOutWithoutALine) {
    testsupport::TempFolder dir;
    testsupport::writeText(dir / "visor.png", "<html>not a picture</html>");
    auto g = edited(modelgen::helmet(), [](json& d) {
        d["images"][0].erase("bufferView");
        d["images"][0].erase("mimeType");
        d["images"][0]["uri"] = "visor.png";
    });
    testsupport::LogCapture log;
    const std::string path = gfxtest::write(dir, "helm.glb", g);
    const CpuModel m = gfx::loadCpuModel(path);
    EXPECT_TRUE(m.ok);
    EXPECT_TRUE(m.images.empty());
    EXPECT_EQ(m.primitives[0].baseColorTexture, -1);
    EXPECT_EQ(log.text(), "");
}

TEST(ModelLoader, RefusesBrokenAndHostileFiles) {
    const Hostile cases[] = {
        {"index past the vertices", [] { return edited(modelgen::triangle(), [](json& d) { d["accessors"][0]["count"] = 2; }); },
         "außerhalb der Eckpunkte"},
        {"accessor past its view", [] { return edited(modelgen::triangle(), [](json& d) { d["accessors"][0]["count"] = 300; }); },
         "nicht lesbar"},
        {"view past the buffer", [] { return edited(modelgen::triangle(), [](json& d) { d["bufferViews"][0]["byteLength"] = 100000; }); },
         "nicht lesbar"},
        {"accessor index out of range", [] { return edited(modelgen::triangle(), [](json& d) {
             d["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 99; }); }, "nicht lesbar"},
        {"negative offset", [] { return edited(modelgen::triangle(), [](json& d) { d["accessors"][0]["byteOffset"] = 1u << 31; }); },
         "nicht lesbar"},
        {"node is its own child", [] { return edited(modelgen::triangle(), [](json& d) { d["nodes"][0]["children"] = {0}; }); },
         "nicht lesbar"},
        {"child out of range", [] { return edited(modelgen::triangle(), [](json& d) { d["nodes"][0]["children"] = {7}; }); },
         "nicht lesbar"},
        {"mesh out of range", [] { return edited(modelgen::triangle(), [](json& d) { d["nodes"][0]["mesh"] = 4; }); }, "nicht lesbar"},
        {"joint the skin lacks", [] { return edited(modelgen::gladiator(), [](json& d) {
             auto joints = d["skins"][0]["joints"];
             joints.erase(joints.size() - 1);
             d["skins"][0]["joints"] = joints; }); }, "Skin passt nicht zum Netz"},
        {"skin joint without node", [] { return edited(modelgen::gladiator(), [](json& d) { d["skins"][0]["joints"][0] = 500; }); },
         "nicht lesbar"},
        {"too few inverse bind matrices", [] { return edited(modelgen::gladiator(), [](json& d) {
             d["skins"][0]["joints"].push_back(0); }); }, "inverse Bindematrizen"},
        {"external buffer above the folder", [] { return edited(modelgen::triangle(), [](json& d) {
             d["buffers"] = json::array({{{"uri", "../secret.bin"}, {"byteLength", 64}}}); }); }, "Buffer fehlen"},
        {"external buffer at an absolute path", [] { return edited(modelgen::triangle(), [](json& d) {
             d["buffers"] = json::array({{{"uri", "/etc/hostname"}, {"byteLength", 4}}}); }); }, "Buffer fehlen"},
        {"Draco view out of range", [] { return edited(modelgen::dracoBox(), [](json& d) {
             d["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]["bufferView"] = 40; }); }, "Draco"},
        // A count with no data behind it: an accessor without a view reads as zeros, so its count
        // alone would size the vertex list (a model of a few hundred bytes made 2^26; the count
        // here stays small enough to be harmless without the check).
        {"positions without data", [] { return edited(modelgen::triangle(), [](json& d) {
             d["accessors"][0].erase("bufferView");
             d["accessors"][0]["count"] = 1 << 20;
             d["meshes"][0]["primitives"][0].erase("indices"); }); }, "Eckpunkte ohne Daten (1048576)"},
    };
    testsupport::TempFolder dir;
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "hostile.glb", c.make()));
        EXPECT_FALSE(m.ok);
        EXPECT_TRUE(m.vertices.empty());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(log.contains("hostile.glb"));
    }
}

// The model cache's worker hands over a whole model or nothing: a document refused after a textured
// primitive, or a load left by an exception after its pictures were gathered, hands over no
// picture and no share, and says why.
TEST(ModelLoader, ALoadThatFailsAfterAPictureHandsOverNothing) {
    using Loader = gfx::CpuModelLoader;
    const Loader plain = gfx::loadCpuModel;
    const Loader outOfMemory = [](const std::string& path, std::vector<gfx::EncodedImage>* encoded) -> CpuModel {
        gfx::loadCpuModel(path, encoded);
        throw std::bad_alloc();
    };
    const Loader tooLong = [](const std::string& path, std::vector<gfx::EncodedImage>* encoded) -> CpuModel {
        gfx::loadCpuModel(path, encoded);
        throw std::length_error("vector::reserve");
    };
    auto indexPast = [] {
        auto g = modelgen::texturedFirst(modelgen::triangle());
        g.doc["meshes"][0]["primitives"][1]["indices"] = g.addIndices({0, 1, 7});
        return g;
    };
    struct Case {
        const char* what;
        modelgen::GlbBuilder model;
        Loader load;
        std::string said; // follows the file's path
    } cases[] = {
        {"index past the vertices", indexPast(), plain, "): Index 7 außerhalb der Eckpunkte"},
        {"out of memory", modelgen::texturedFirst(modelgen::triangle()), outOfMemory, "): std::bad_alloc"},
        {"a list too long", modelgen::texturedFirst(modelgen::triangle()), tooLong, "): vector::reserve"},
    };
    testsupport::TempFolder dir;
    PictureBudget loads(int64_t(256) << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        const std::string path = gfxtest::write(dir, "textured.glb", c.model);
        PictureCharge share;
        share.takePastLimit(loads, 4096);
        const gfx::LoadedModel loaded = gfx::loadModelForUpload(path, std::move(share), c.load);
        EXPECT_FALSE(loaded.cpu.ok);
        EXPECT_TRUE(loaded.cpu.images.empty());
        EXPECT_TRUE(loaded.images.empty());
        EXPECT_TRUE(loaded.imageKeys.empty());
        EXPECT_EQ(loads.used(), 0);
        EXPECT_TRUE(log.contains(path + c.said)) << log.text();
    }
    // The same file whole hands its picture over with its bytes, keyed by them.
    const std::string path = gfxtest::write(dir, "textured.glb", modelgen::texturedFirst(modelgen::triangle()));
    PictureCharge share;
    share.takePastLimit(loads, 1 << 20);
    const gfx::LoadedModel loaded = gfx::loadModelForUpload(path, std::move(share));
    ASSERT_TRUE(loaded.cpu.ok);
    ASSERT_EQ(loaded.images.size(), 1u);
    ASSERT_NE(loaded.images[0].data(), nullptr);
    EXPECT_EQ(loaded.imageKeys, std::vector<uint64_t>{gfx::pictureKey(loaded.images[0].data(), loaded.images[0].size)});
    EXPECT_EQ(loaded.charge.bytes(), gfx::loadedModelBytes(loaded.cpu, loaded.images)) << "what it holds, no more";
    EXPECT_EQ(loads.used(), loaded.charge.bytes());
}

// A buffer file beside the model that holds fewer bytes than the model declares is a missing
// buffer, not an unreadable model.
TEST(ModelLoader, AnExternalBufferShorterThanDeclaredIsAMissingBuffer) {
    testsupport::TempFolder dir;
    testsupport::writeText(dir / "short.bin", std::string(12, '\0'));
    testsupport::LogCapture log;
    const std::string path = gfxtest::write(dir, "kurz.glb", edited(modelgen::triangle(), [](json& d) {
        d["buffers"] = json::array({{{"uri", "short.bin"}, {"byteLength", 64}}});
    }));
    const CpuModel m = gfx::loadCpuModel(path);
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(log.contains("WARN  3D-Modell-Buffer fehlen: " + path + "\n")) << log.text();
    EXPECT_FALSE(log.contains("nicht lesbar")) << log.text();
}

// A buffer file beside the model is read only while it really lies in the model's folder: the
// same bytes behind a link that leads out of the folder are refused; a plain file and a link
// within the folder load.
TEST(ModelLoader, ExternalBuffersAreNotReadThroughALinkOutOfTheFolder) {
    testsupport::TempFolder dir, elsewhere;
    const modelgen::GlbBuilder triangle = modelgen::triangle();
    const std::string bytes(triangle.bin.begin(), triangle.bin.end());
    testsupport::writeText(dir / "plain.bin", bytes);
    testsupport::writeText(dir / "data/kept.bin", bytes);
    testsupport::writeText(elsewhere / "secret.bin", bytes);
    std::filesystem::create_symlink(dir / "data/kept.bin", dir / "inside.bin");
    std::filesystem::create_symlink(elsewhere / "secret.bin", dir / "outside.bin");
    const struct {
        const char* uri;
        bool ok;
    } cases[] = {{"plain.bin", true}, {"inside.bin", true}, {"outside.bin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        testsupport::LogCapture log;
        const auto g = edited(triangle, [&](json& d) { d["buffers"] = json::array({{{"uri", c.uri}, {"byteLength", bytes.size()}}}); });
        const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "linked.glb", g));
        EXPECT_EQ(m.ok, c.ok) << log.text();
        EXPECT_EQ(log.contains("Buffer fehlen"), !c.ok) << log.text();
    }
}

// Vertices come from bytes: one real mesh drawn by many primitives makes more vertices than its
// file could hold, and the model is refused once the count passes what its size allows.
TEST(ModelLoader, VerticesAreBoundedByTheFileSize) {
    auto manyUses = [](int uses) {
        modelgen::GlbBuilder g;
        std::vector<float> positions;
        for (int v = 0; v < 1000; ++v) positions.insert(positions.end(), {float(v % 10), float(v / 10), 0});
        const int pos = g.addFloats(positions, "VEC3", true);
        json prims = json::array();
        for (int i = 0; i < uses; ++i) prims.push_back({{"attributes", {{"POSITION", pos}}}});
        g.doc["meshes"] = json::array({{{"primitives", prims}}});
        g.addNode({{"name", "Fan"}, {"mesh", 0}});
        return g;
    };
    testsupport::TempFolder dir;
    const struct {
        int uses;
        bool ok;
    } cases[] = {{40, true}, {320, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uses);
        testsupport::LogCapture log;
        const std::string path = gfxtest::write(dir, "fan.glb", manyUses(c.uses));
        const CpuModel m = gfx::loadCpuModel(path);
        EXPECT_EQ(m.ok, c.ok) << log.text();
        if (c.ok) {
            EXPECT_EQ(m.vertices.size(), size_t(c.uses) * 1000 * gfx::kVertexFloats);
        } else {
            EXPECT_TRUE(log.contains("WARN  3D-Modell nicht lesbar: " + path + "\n")) << log.text();
            EXPECT_TRUE(log.contains("3D-Modell-Prüfung (" + path + "): zu viele Eckpunkte für die Dateigröße")) << log.text();
        }
    }
}

// Indices come from bytes as well: one index list drawn by many primitives at many nodes asks for
// far more indices than its file holds, and the model is refused before they are copied.
TEST(ModelLoader, IndicesAreBoundedByTheFileSize) {
    constexpr size_t kListLength = 250000; // one byte an index
    auto sharedList = [](int primitives, int nodes) {
        modelgen::GlbBuilder g;
        const int pos = g.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
        std::vector<uint8_t> list(kListLength);
        for (size_t i = 0; i < list.size(); ++i) list[i] = uint8_t(i % 3);
        const int view = g.addView(list.data(), list.size());
        g.doc["accessors"].push_back({{"bufferView", view}, {"componentType", 5121}, {"count", list.size()}, {"type", "SCALAR"}});
        const int idx = int(g.doc["accessors"].size()) - 1;
        json prims = json::array();
        for (int i = 0; i < primitives; ++i) prims.push_back({{"attributes", {{"POSITION", pos}}}, {"indices", idx}});
        g.doc["meshes"] = json::array({{{"primitives", prims}}});
        for (int n = 0; n < nodes; ++n) g.addNode({{"name", "Kachel" + std::to_string(n)}, {"mesh", 0}});
        return g;
    };
    testsupport::TempFolder dir;
    const struct {
        int primitives, nodes;
        bool ok;
    } cases[] = {{2, 2, true}, {40, 5, false}, {100, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.primitives) + " x " + std::to_string(c.nodes));
        testsupport::LogCapture log;
        const std::string path = gfxtest::write(dir, "tiles.glb", sharedList(c.primitives, c.nodes));
        const CpuModel m = gfx::loadCpuModel(path);
        EXPECT_EQ(m.ok, c.ok) << log.text();
        if (c.ok) {
            EXPECT_EQ(m.indices.size(), size_t(c.primitives * c.nodes) * kListLength);
        } else {
            EXPECT_TRUE(m.indices.empty());
            EXPECT_TRUE(log.contains("WARN  3D-Modell nicht lesbar: " + path + "\n")) << log.text();
            EXPECT_TRUE(log.contains("3D-Modell-Prüfung (" + path + "): zu viele Indizes für die Dateigröße")) << log.text();
        }
    }
}

TEST(ModelLoader, TruncatedAndGarbageFilesAreUnreadable) {
    testsupport::TempFolder dir;
    const std::vector<uint8_t> whole = modelgen::gladiator().bytes();
    const size_t cuts[] = {0, 4, 19, 20, 64, whole.size() / 2, whole.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string path = (dir / "cut.glb").string();
        modelgen::writeFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        testsupport::LogCapture log;
        EXPECT_FALSE(gfx::loadCpuModel(path).ok);
        EXPECT_TRUE(log.contains("3D-Modell")) << log.text();
    }
}

// The binary chunk is where the glTF reader copies the buffer from: a chunk that runs past the end
// of the file, by a cut the container's length still names or by one it was made to hide, is not read.
TEST(ModelLoader, BinaryChunkPastTheEndOfTheFileIsUnreadable) {
    testsupport::TempFolder dir;
    // The file cut to `size` bytes; with lengthFollows the container's length names the cut size.
    auto cut = [](std::vector<uint8_t> bytes, size_t size, bool lengthFollows) {
        bytes.resize(size);
        if (lengthFollows) {
            const auto length = uint32_t(size);
            std::memcpy(bytes.data() + 8, &length, 4);
        }
        return bytes;
    };
    const std::vector<uint8_t> draco = modelgen::dracoBox().bytes();
    const std::vector<uint8_t> plain = modelgen::box().bytes();
    uint32_t plainJson = 0;
    std::memcpy(&plainJson, plain.data() + 12, 4);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // A Draco file is written anew before the reader sees it.
        {"draco cut by 4", cut(draco, draco.size() - 4, false)},
        {"draco cut by 8, length following", cut(draco, draco.size() - 8, true)},
        // The reader's own check leaves 8 bytes of slack.
        {"plain cut by 8, length following", cut(plain, plain.size() - 8, true)},
        {"plain cut into the chunk's header", cut(plain, 20 + plainJson + 4, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "cut.glb").string();
        modelgen::writeFile(path, c.bytes);
        testsupport::LogCapture log;
        EXPECT_FALSE(gfx::loadCpuModel(path).ok);
        EXPECT_TRUE(log.contains("3D-Modell nicht lesbar: " + path)) << log.text();
    }
    for (const auto* whole : {&draco, &plain}) {
        const std::string path = (dir / "whole.glb").string();
        modelgen::writeFile(path, *whole);
        EXPECT_TRUE(gfx::loadCpuModel(path).ok);
    }
}

// The glTF reader walks extras recursively; a document nested beyond the JSON limit never reaches it.
TEST(ModelLoader, DeeplyNestedDocumentIsRefusedBeforeTheReader) {
    testsupport::TempFolder dir;
    const std::string path = (dir / "deep.gltf").string();
    const std::string text = R"({"asset":{"version":"2.0"},"extras":)" + std::string(200000, '[') +
                             std::string(200000, ']') + "}";
    testsupport::writeText(path, text);
    testsupport::LogCapture log;
    EXPECT_FALSE(gfx::loadCpuModel(path).ok);
    EXPECT_TRUE(log.contains("WARN  3D-Modell nicht lesbar: " + path + "\n")) << log.text().substr(0, 300);
    EXPECT_TRUE(log.contains("WARN  3D-Modell-Prüfung (" + path + "): zu tief verschachtelt\n")) << log.text().substr(0, 300);
}

TEST(ModelLoader, ImageOutsideTheFolderIsNotRead) {
    testsupport::TempFolder root;
    std::filesystem::create_directories(root / "models");
    // A real picture one folder up: confinement, not a missing file, must keep it out.
    std::filesystem::copy_file(gfxtest::generated("helmet.glb"), root / "helmet.glb");
    auto g = edited(modelgen::helmet(), [](json& d) {
        d["images"][0].erase("bufferView");
        d["images"][0]["uri"] = "../secret.png";
    });
    testsupport::LogCapture log;
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(root, "models/h.glb", g));
    EXPECT_TRUE(m.ok);
    EXPECT_TRUE(m.images.empty());
    EXPECT_EQ(m.primitives[0].baseColorTexture, -1);
    EXPECT_TRUE(log.contains("außerhalb des Modellordners"));
}

TEST(ModelLoader, BrokenAnimationChannelsAreDroppedWithALine) {
    testsupport::TempFolder dir;
    auto g = edited(modelgen::gladiatorWalk(), [](json& d) {
        auto& anim = d["animations"][0];
        anim["channels"][0]["target"]["node"] = 900; // no such node
        anim["samplers"][1]["output"] = anim["samplers"][1]["input"]; // scalar values for a rotation
        anim["channels"][2]["target"]["path"] = "weights";             // morph weights: skipped silently
    });
    testsupport::LogCapture log;
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "walk.glb", g));
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.channels.size(), 5u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "3D-Animation passt nicht"), 2u);
}

TEST(ModelLoader, NodesOnlyFileHasNoContentButKeepsItsNodes) {
    testsupport::TempFolder dir;
    auto g = edited(modelgen::gladiatorWalk(), [](json& d) { d.erase("animations"); });
    testsupport::LogCapture log;
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "bones.glb", g));
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.nodes.size(), 19u);
    EXPECT_TRUE(log.contains("3D-Modell ohne Inhalt: "));
}

TEST(ModelLoader, FlagAxisFollowsThePoleNotTheCloth) {
    testsupport::TempFolder dir;
    // A tall thin pole and a wide banner: the banner must not tip the axis.
    modelgen::GlbBuilder g = modelgen::box();
    g.doc["nodes"][0]["scale"] = {0.05, 4, 0.05};
    g.addNode({{"name", "Banner_Cloth"}, {"mesh", 0}, {"scale", {6, 0.5, 0.05}}});
    const CpuModel m = gfx::loadCpuModel(gfxtest::write(dir, "banner.glb", g));
    EXPECT_NEAR(std::fabs(m.flagAxis.y), 1.0f, 1e-3f);
    // Few samples keep the default.
    EXPECT_EQ(gfx::loadCpuModel(gfxtest::generated("triangle.glb")).flagAxis, glm::vec3(0, 1, 0));
}

TEST(ModelLoader, NodeNameRules) {
    for (const char* root : {"Armature", "Scene", "Root", "RL_BoneRoot", "RootNode_0", "bear_animated", "Armature.001",
                             "mixamorig:RigRoot", "Character/ROOT"})
        EXPECT_TRUE(gfx::isRootNodeName(root)) << root;
    for (const char* other : {"RootNode", "Armature.002", "Hips", ""}) EXPECT_FALSE(gfx::isRootNodeName(other)) << other;
    EXPECT_EQ(gfx::normalizeNodeName("Left Hand_01"), "lefthand01");
    EXPECT_EQ(gfx::normalizeNodeName("mixamorig:Head"), "mixamorighead");
}

TEST(ModelLoader, MissingFileIsUnreadable) {
    testsupport::LogCapture log;
    EXPECT_FALSE(gfx::loadCpuModel("/nonexistent/x.glb").ok);
    EXPECT_TRUE(log.contains("3D-Modell nicht lesbar: /nonexistent/x.glb"));
}

} // namespace
