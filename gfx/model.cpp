#include "gfx/model.h"

#include "app/ascii_text.h"
#include "app/asset_path.h"

#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "gfx/scene.h"
#include "gfx/scene_textures.h"
#include "gfx/texture3d.h"
#include "ui/decode_share.h"
#include "ui/turn_line.h"
#include "vk/vkr.h"

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace gfx {

namespace {

std::unordered_map<std::string, std::shared_ptr<Model>>& cache() {
    static auto* map = new std::unordered_map<std::string, std::shared_ptr<Model>>();
    return *map;
}

// Pictures that did not decode, by pictureKey: said once and never decoded again in this run, in
// whichever model they come again. Main thread.
std::unordered_set<uint64_t>& undecodablePictures() {
    static auto* keys = new std::unordered_set<uint64_t>();
    return *keys;
}

// Pictures a model decodes now: another model with the same one waits for its outcome.
std::unordered_set<uint64_t>& picturesDecoding() {
    static auto* keys = new std::unordered_set<uint64_t>();
    return *keys;
}

// Models that failed because no name they were asked for was found, with those names: another
// spelling asked for later is still looked for. Guarded: a model may end on any thread.
struct MissingModels {
    std::mutex lock;
    std::unordered_map<const Model::Impl*, std::vector<std::string>> names;
};
MissingModels& missingModels() {
    static auto* models = new MissingModels();
    return *models;
}

// Models whose load found no room yet, by path.
TurnLine& loadLine() {
    static auto* line = new TurnLine();
    return *line;
}

// Models that no one but the cache holds and no one asked for in this frame or the one before,
// whose load runs or whose loaded model waits for its upload (the owner that asked has gone: a
// closed screen, a left arena): they go from the cache with what their loads made, and their shares
// come back (a running load's when it ends on its worker). Asked for again, they load anew. Once a
// frame at most.
void dropAbandonedLoads() {
    static uint64_t sweptIn = UINT64_MAX;
    const uint64_t frame = pictureFrame();
    if (frame == sweptIn) return;
    sweptIn = frame;
    std::vector<const Model::Impl*> gone;
    for (auto it = cache().begin(); it != cache().end();) {
        const Model::Impl& m = *it->second->impl;
        if (it->second.use_count() == 1 && (m.load.valid() || m.loadingImages) && m.lastUsed + 2 <= frame) {
            gone.push_back(&m);
            it = cache().erase(it);
        } else {
            ++it;
        }
    }
    // Clip tables are keyed by the clip's address, which a later model may take.
    for (const Model::Impl* m : gone)
        for (auto& entry : cache()) entry.second->impl->clipRemaps.erase(m);
}

bool loadRoom(int64_t share) {
    const PictureBudget& budget = modelLoadBudget();
    return budget.used() == 0 || budget.used() + share <= budget.limit();
}

// Main thread, where the load of the file at local is about to start: takes its share of what
// loads may hold into charge, or false when the loads under way leave no room now or models that
// asked before wait still. Loads give their shares back on the main thread or on workers, never
// take them there: room found here stays.
bool takeLoadShare(const std::string& name, const std::string& local, PictureCharge& charge) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(assets::toPath(local), ec);
    const int64_t share = std::max<int64_t>(modelLoadShare(ec ? 0 : int64_t(size)), 1);
    PictureBudget& budget = modelLoadBudget();
    const bool first = loadLine().firstInLine(name);
    bool room = loadRoom(share);
    if (first && !room) {
        dropAbandonedLoads();
        room = loadRoom(share);
    }
    if (!first || !room) {
        loadLine().wait(name);
        return false;
    }
    loadLine().leave(name);
    charge.takePastLimit(budget, share);
    return true;
}

bool rendererAvailable() { return vkr::active() || glCreateShader != nullptr; }

int64_t pictureBytes(const Model::Impl& m) {
    int64_t bytes = 0;
    for (const PictureCharge& charge : m.pictureCharges) bytes += charge.bytes();
    return bytes;
}

using ModelCache = std::unordered_map<std::string, std::shared_ptr<Model>>;

// The least recently asked for model that no one but the cache holds and that holds something of
// budget; cache().end() when there is none. One still held may be drawn at any time.
ModelCache::iterator oldestUnused(int64_t (*held)(const Model::Impl&)) {
    auto oldest = cache().end();
    for (auto it = cache().begin(); it != cache().end(); ++it)
        if (it->second.use_count() == 1 && held(*it->second->impl) > 0 &&
            (oldest == cache().end() || it->second->impl->lastUsed < oldest->second->impl->lastUsed))
            oldest = it;
    return oldest;
}

// A model given back goes from the cache with its buffers and textures: asked for again, it loads
// anew.
void releaseModel(ModelCache::iterator it) {
    // Clip tables are keyed by the clip's address, which a later model may take.
    for (auto& entry : cache()) entry.second->impl->clipRemaps.erase(it->second->impl);
    cache().erase(it);
}

// The releaser of one budget: the oldest unused model holding some of it goes.
template <int64_t (*Held)(const Model::Impl&)>
PictureBudget::Releaser modelReleaser() {
    return {[](uint64_t& lastUsed, std::string& name) {
                const auto it = oldestUnused(Held);
                if (it == cache().end()) return false;
                lastUsed = it->second->impl->lastUsed;
                name = it->second->impl->path; // as it was first asked for; the cache's key is assetFileKey's
                return true;
            },
            [] {
                const auto it = oldestUnused(Held);
                if (it != cache().end()) releaseModel(it);
            }};
}

int64_t residentBytes(const Model::Impl& m) { return m.residentCharge.bytes(); }

void installPictureReleaser() { scenePictureBudget().setReleaser("models", modelReleaser<pictureBytes>()); }

// Main thread, at an upload: charges what the model keeps, after giving back models not asked
// for lately while the account would pass its limit. Models still in use are kept past it.
void chargeResident(PictureCharge& charge, int64_t bytes) {
    PictureBudget& budget = modelResidentBudget();
    static const bool installed = (budget.setReleaser("models", modelReleaser<residentBytes>()), true);
    (void)installed;
    while (budget.used() + bytes > budget.limit() && budget.releaseOne()) {
    }
    charge.takePastLimit(budget, std::max<int64_t>(bytes, 1));
}

void describeVertexLayout() {
    constexpr GLsizei stride = kVertexFloats * sizeof(float);
    const GLint sizes[5] = {3, 3, 2, 4, 4};
    const size_t offsets[5] = {0, 12, 24, 32, 48};
    for (GLuint i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsets[i]));
    }
}

} // namespace

void describeModelVertexLayout() { describeVertexLayout(); }

PictureBudget& modelLoadBudget() {
    static PictureBudget budget(kModelLoadBytes);
    return budget;
}

PictureBudget& modelResidentBudget() {
    static PictureBudget budget(kModelResidentBytes, 1, "Modellspeicher voll, Modell freigegeben: ");
    return budget;
}

Model::Impl::~Impl() {
    endDecode();
    loadLine().leave(path);
    // A running load owns its own copy of the path; its result is simply dropped.
    if (vao) glDeleteVertexArrays(1, &vao);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (ebo) glDeleteBuffers(1, &ebo);
    if (!glTextures.empty()) glDeleteTextures(GLsizei(glTextures.size()), glTextures.data());
    vks::destroyMesh(vkMesh);
    for (vks::Tex* t : vkTextures) vks::destroyTexture(t);
}

void Model::Impl::poll() {
    lastUsed = pictureFrame();
    if (ready || failed || path.empty()) return;
    if (!rendererAvailable()) return;
    if (!loadingImages) {
        if (!load.valid()) {
            std::string local;
            const int status = assets::request(path, local);
            if (status == 1) return;
            if (status != 0) {
                logWarn("3D-Modell fehlt: " + path);
                failed = true;
                {
                    MissingModels& missing = missingModels();
                    std::lock_guard<std::mutex> hold(missing.lock);
                    std::vector<std::string>& names = missing.names[this];
                    if (names.size() < kMaxMissingNames) names.push_back(path);
                }
                loadLine().leave(path);
                return;
            }
            {
                // Found: a later failure of this file is no missing name.
                MissingModels& missing = missingModels();
                std::lock_guard<std::mutex> hold(missing.lock);
                missing.names.erase(this);
            }
            PictureCharge share;
            if (!takeLoadShare(path, local, share)) return;
            load = tasks::run([local, share = std::move(share)]() mutable {
                return loadModelForUpload(local, std::move(share));
            });
            return;
        }
        if (!tasks::ready(load)) return;
        if (vkr::active() && !vks::ensureInit() && vks::initPending()) return;
        LoadedModel loaded;
        try {
            loaded = load.get();
        } catch (...) {
            loaded = LoadedModel{};
        }
        load = {};
        loadCharge = std::move(loaded.charge);
        // Without a working scene renderer (the OpenGL program, or the Vulkan scene renderer) the
        // model could never be drawn: it fails, so its owner shows its own substitute instead.
        if (!loaded.cpu.ok || !ensureSceneProgram()) {
            heldNothing = loaded.cpu.read && !loaded.cpu.ok;
            failed = true;
            loadCharge.reset();
            return;
        }
        pendingModel = std::move(loaded.cpu);
        encodedImages = std::move(loaded.images);
        imageKeys = std::move(loaded.imageKeys);
        nextImage = 0;
        chargeLoaded();
        const size_t count = pendingModel.images.size();
        if (vkr::active()) vkTextures.assign(count, nullptr);
        else glTextures.assign(count, 0);
        pictureCharges.resize(count);
        if (count > 0) installPictureReleaser();
        loadingImages = true;
    }
    if (!loadImages()) return;
    loadingImages = false;
    encodedImages = {};
    imageKeys = {};
    upload(std::move(pendingModel));
    pendingModel = CpuModel{};
    loadCharge.reset();
}

void Model::Impl::chargeLoaded() {
    const int64_t held = std::max<int64_t>(loadedModelBytes(pendingModel, encodedImages), 1);
    if (held <= loadCharge.bytes()) {
        loadCharge.keepAtMost(held);
        return;
    }
    // Taken past the limit: the model holds it already, the loads that wait only see less room.
    loadCharge.reset();
    loadCharge.takePastLimit(modelLoadBudget(), held);
}

// The pictures decode one after another, each fitted to the scene's budget on its worker before
// the next starts, so a model with many large pictures never holds more than one of them decoded
// beside what the budget holds and the one going up. A picture goes up one band a call.
bool Model::Impl::loadImages() {
    bool released = false;
    bool sent = stepImageUpload();
    for (;;) {
        const PictureLoad::State state = imageLoad.poll();
        if (state == PictureLoad::State::Running) break;
        if (state == PictureLoad::State::Ready) {
            if (imageUpload.state() != TextureUpload::State::Idle) break; // waits for the one going up
            FittedPicture picture = imageLoad.take();
            uploadingImage = decodingImage;
            if (uploadingImage < pictureCharges.size()) pictureCharges[uploadingImage] = std::move(picture.charge);
            imageUpload.start(std::move(picture), sceneTextureSink(), PictureLane::Model);
            if (!sent) sent = stepImageUpload();
        }
        if (state == PictureLoad::State::Failed && decodingImage < imageKeys.size())
            undecodablePictures().insert(imageKeys[decodingImage]);
        // The decode has ended: the bytes it read (a buffer other pictures may share) are not needed
        // for it any more.
        if (state != PictureLoad::State::Idle && decodingImage < encodedImages.size()) {
            encodedImages[decodingImage].source.reset();
            released = true;
        }
        endDecode();
        // A picture that failed or that the budget cannot hold even scaled down stays without
        // texture (drawn untextured).
        imageLoad = PictureLoad{};
        while (nextImage < imageKeys.size() && undecodablePictures().contains(imageKeys[nextImage])) {
            encodedImages[nextImage].source.reset();
            released = true;
            ++nextImage;
        }
        if (nextImage >= encodedImages.size()) break;
        if (nextImage < imageKeys.size() && picturesDecoding().contains(imageKeys[nextImage])) break;
        EncodedImage& next = encodedImages[nextImage];
        const std::string name = path + "#" + std::to_string(nextImage);
        PictureCharge share;
        int width = 0, height = 0;
        if (!takeDecodeShare(name, next.data(), next.size, share, &width, &height)) break;
        imageLoad.start(
            scenePictureBudget(), name, std::move(share),
            [picture = next](int& w, int& h, std::vector<unsigned char>& pixels) {
                return decodePicture(picture.data(), picture.size, picture.name, w, h, pixels);
            },
            width, height, pictureBytes(*this), PictureLane::Model);
        decodingImage = nextImage++;
        if (decodingImage < imageKeys.size()) decodingKeyHeld = picturesDecoding().insert(imageKeys[decodingImage]).second;
    }
    // Pictures decoded or left out no longer count here.
    if (released) chargeLoaded();
    return nextImage >= encodedImages.size() && imageLoad.state() == PictureLoad::State::Idle &&
           imageUpload.state() == TextureUpload::State::Idle;
}

void Model::Impl::endDecode() {
    if (decodingKeyHeld && decodingImage < imageKeys.size()) picturesDecoding().erase(imageKeys[decodingImage]);
    decodingKeyHeld = false;
}

bool Model::Impl::stepImageUpload() {
    if (imageUpload.state() == TextureUpload::State::Idle) return false;
    const TextureUpload::State state = imageUpload.step();
    if (state == TextureUpload::State::Uploading) return true;
    const size_t i = uploadingImage;
    const uint64_t handle = state == TextureUpload::State::Done ? imageUpload.handle() : 0;
    imageUpload.take();
    if (vkr::active() && i < vkTextures.size()) vkTextures[i] = reinterpret_cast<vks::Tex*>(static_cast<uintptr_t>(handle));
    if (!vkr::active() && i < glTextures.size()) glTextures[i] = uint32_t(handle);
    if (!handle && i < pictureCharges.size()) pictureCharges[i].reset();
    return true;
}

void Model::Impl::uploadImage(size_t i, FittedPicture* picture) {
    // A picture that failed or that the budget cannot hold even scaled down stays without texture
    // (drawn untextured).
    if (!picture || i >= pictureCharges.size()) return;
    bool made = false;
    if (vkr::active()) {
        if (i < vkTextures.size()) vkTextures[i] = vks::createTexture(picture->pixels.data(), picture->width, picture->height);
        made = i < vkTextures.size() && vkTextures[i];
    } else if (i < glTextures.size()) {
        Image image;
        image.width = picture->width;
        image.height = picture->height;
        image.pixels = std::move(picture->pixels);
        glTextures[i] = createGlTexture(image);
        made = glTextures[i] != 0;
    }
    if (made) pictureCharges[i] = std::move(picture->charge);
}

void Model::Impl::upload(CpuModel&& cpu) {
    chargeResident(residentCharge, residentModelBytes(cpu));
    // Pictures handed over already decoded (tools) are made textures as they are.
    const size_t count = cpu.images.size();
    if (vkr::active() ? vkTextures.size() != count : glTextures.size() != count) {
        vkTextures.assign(vkr::active() ? count : 0, nullptr);
        glTextures.assign(vkr::active() ? 0 : count, 0);
        pictureCharges.resize(count);
        for (size_t i = 0; i < count; ++i) {
            Image& im = cpu.images[i];
            FittedPicture picture;
            picture.width = im.width;
            picture.height = im.height;
            picture.pixels = std::move(im.pixels);
            picture.charge.take(scenePictureBudget(), int64_t(im.width) * im.height * 4);
            uploadImage(i, &picture);
        }
    }
    if (vkr::active()) {
        if (!cpu.vertices.empty())
            vkMesh = vks::createMesh(cpu.vertices.data(), cpu.vertices.size(), cpu.indices.data(), cpu.indices.size());
    } else {
        if (!cpu.vertices.empty()) {
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            glGenBuffers(1, &vbo);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cpu.vertices.size() * sizeof(float)), cpu.vertices.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &ebo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cpu.indices.size() * sizeof(uint32_t)), cpu.indices.data(),
                         GL_STATIC_DRAW);
            describeVertexLayout();
            glBindVertexArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
    }
    adopt(std::move(cpu));
}

void Model::Impl::adopt(CpuModel&& cpu) {
    shadowBounds = casterBounds(cpu);
    primitives = std::move(cpu.primitives);
    nodes = std::move(cpu.nodes);
    nodeOrder = std::move(cpu.nodeOrder);
    joints = std::move(cpu.joints);
    inverseBind = std::move(cpu.inverseBind);
    nodeNames = std::move(cpu.nodeNames);
    channels = std::move(cpu.channels);
    duration = cpu.duration;
    boundsMin = cpu.boundsMin;
    boundsMax = cpu.boundsMax;
    flagAxis = cpu.flagAxis;
    for (size_t i = 0; i < nodeNames.size(); ++i)
        if (!nodeNames[i].empty()) nodeByName.emplace(nodeNames[i], int32_t(i));
    ready = true;
}

Model::Model(const std::string& path) : impl(new Impl(path)) {}
Model::~Model() {
    {
        MissingModels& missing = missingModels();
        std::lock_guard<std::mutex> hold(missing.lock);
        missing.names.erase(impl);
    }
    delete impl;
}

// One model per file: every spelling of one file ("a//b.glb", "A/B.GLB") finds the one file, and
// is kept once. A name the resolver did not find says nothing of another spelling: while the model
// is missing, a name not asked before is looked for in its turn.
std::shared_ptr<Model> Model::get(const std::string& path) {
    auto& map = cache();
    const std::string key = assetFileKey(path);
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, std::make_shared<Model>(path)).first;
    Impl& m = *it->second->impl;
    if (m.failed && path != m.path) {
        MissingModels& missing = missingModels();
        std::lock_guard<std::mutex> hold(missing.lock);
        auto names = missing.names.find(&m);
        if (names != missing.names.end() && names->second.size() < kMaxMissingNames &&
            std::find(names->second.begin(), names->second.end(), path) == names->second.end()) {
            m.path = path;
            m.failed = false;
        }
    }
    m.poll();
    return it->second;
}

std::shared_ptr<Model> Model::fromCpu(const std::string& name, CpuModel cpu) {
    auto model = std::make_shared<Model>(name);
    model->impl->adopt(std::move(cpu));
    return model;
}

void Model::put(const std::string& path, std::shared_ptr<Model> model) {
    if (model) cache()[assetFileKey(path)] = std::move(model);
}

bool Model::ready() {
    impl->poll();
    return impl->ready;
}
bool Model::failed() const { return impl->failed; }
bool Model::heldNothing() const { return impl->heldNothing; }
glm::vec3 Model::boundsMin() const { return impl->boundsMin; }
glm::vec3 Model::boundsMax() const { return impl->boundsMax; }
float Model::duration() const { return impl->duration; }
size_t Model::triangles() const {
    size_t n = 0;
    for (const Primitive& p : impl->primitives) n += size_t(std::max(p.indexCount, 0)) / 3;
    return n;
}
bool Model::hasAnimation() const { return !impl->channels.empty(); }
glm::vec3 Model::flagAxis() const { return impl->flagAxis; }
const std::vector<std::string>& Model::nodeNames() const { return impl->nodeNames; }

glm::vec4 slerp(glm::vec4 q0, glm::vec4 q1, float f) {
    float c = glm::dot(q0, q1);
    if (c < 0.0f) {
        q1 = -q1;
        c = -c;
    }
    if (c > 1.0f - std::numeric_limits<float>::epsilon()) return q0 * (1.0f - f) + q1 * f;
    const float a = std::acos(c);
    return (std::sin((1.0f - f) * a) * q0 + std::sin(f * a) * q1) / std::sin(a);
}

glm::vec4 channelValue(const AnimChannel& ch, size_t element) {
    const size_t at = (ch.interpolation == 2 ? element * 3 + 1 : element) * size_t(ch.components);
    glm::vec4 v(0.0f);
    if (at + size_t(ch.components) > ch.values.size()) return v;
    for (int c = 0; c < ch.components && c < 4; ++c) v[c] = ch.values[at + size_t(c)];
    return v;
}

glm::vec4 sampleChannel(const AnimChannel& ch, float t) {
    if (ch.times.empty()) return glm::vec4(0.0f);
    if (ch.times.size() == 1 || t <= ch.times.front()) return channelValue(ch, 0);
    if (t >= ch.times.back()) return channelValue(ch, ch.times.size() - 1);
    const size_t k1 = size_t(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
    const size_t k0 = k1 - 1;
    const float span = ch.times[k1] - ch.times[k0];
    const float f = (ch.interpolation == 1 || span <= 0.0f) ? 0.0f : (t - ch.times[k0]) / span;
    const glm::vec4 a = channelValue(ch, k0), b = channelValue(ch, k1);
    if (ch.path == 1) return slerp(a, b, f);
    return a * (1.0f - f) + b * f;
}

const std::vector<int32_t>& Model::clipRemap(Impl& clip) {
    auto found = impl->clipRemaps.find(&clip);
    if (found != impl->clipRemaps.end()) return found->second;
    std::vector<int32_t> table(clip.channels.size(), -1);
    bool any = false;
    for (size_t i = 0; i < clip.channels.size(); ++i) {
        const int32_t node = clip.channels[i].node;
        if (&clip == impl) {
            table[i] = node;
        } else if (node >= 0 && size_t(node) < clip.nodeNames.size()) {
            auto it = impl->nodeByName.find(clip.nodeNames[size_t(node)]);
            if (it != impl->nodeByName.end()) table[i] = it->second;
        }
        any = any || table[i] >= 0;
    }
    // Said once per pair: the clip would otherwise silently leave the model in its rest pose.
    if (!any && !clip.channels.empty())
        logWarn("3D-Animation passt nicht zum Modell: " + clip.path + " -> " + impl->path);
    return impl->clipRemaps.emplace(&clip, std::move(table)).first->second;
}

void Model::applyClip(Impl& clip, float time, std::vector<Node>& nodes, bool inPlace, bool keepMatrices) {
    const std::vector<int32_t>& remap = clipRemap(clip);
    const bool noScale = lowerAscii(clip.path).find("elefant") != std::string::npos;
    for (size_t i = 0; i < clip.channels.size() && i < remap.size(); ++i) {
        const AnimChannel& ch = clip.channels[i];
        const int32_t n = remap[i];
        if (n < 0 || size_t(n) >= nodes.size()) continue;
        if (noScale && ch.path == 2) continue;
        if (inPlace && ch.node >= 0 && size_t(ch.node) < clip.nodeNames.size() &&
            isRootNodeName(clip.nodeNames[size_t(ch.node)]))
            continue;
        const glm::vec4 v = sampleChannel(ch, time);
        Node& node = nodes[size_t(n)];
        if (!keepMatrices) node.hasMatrix = false;
        if (ch.path == 0) {
            node.translation = glm::vec3(v);
        } else if (ch.path == 1) {
            const float len = glm::length(v);
            node.rotation = len > 0.0f ? v / len : glm::vec4(0, 0, 0, 1);
        } else {
            node.scale = glm::vec3(v);
        }
    }
}

std::vector<glm::mat4> Model::pose(const std::vector<AnimLayer>& layers) {
    std::vector<Node> nodes = impl->nodes;
    float sum = 0.0f;
    for (const AnimLayer& layer : layers) {
        if (!layer.clip || layer.weight <= 0.0f) continue;
        Impl& clip = *layer.clip->impl;
        if (!clip.ready || clip.channels.empty()) continue;
        if (sum <= 0.0f) {
            applyClip(clip, layer.time, nodes, layer.inPlace, layer.keepMatrices);
            sum = layer.weight;
            continue;
        }
        std::vector<Node> tmp = impl->nodes;
        applyClip(clip, layer.time, tmp, layer.inPlace, layer.keepMatrices);
        const float f = layer.weight / (layer.weight + sum);
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].translation = nodes[i].translation * (1.0f - f) + tmp[i].translation * f;
            nodes[i].rotation = slerp(nodes[i].rotation, tmp[i].rotation, f);
            nodes[i].scale = nodes[i].scale * (1.0f - f) + tmp[i].scale * f;
            nodes[i].hasMatrix = nodes[i].hasMatrix && tmp[i].hasMatrix;
        }
        sum += layer.weight;
    }
    return nodeWorldMatrices(nodes, impl->nodeOrder);
}

bool Model::nodeMatrix(const std::vector<AnimLayer>& layers, int32_t index, glm::mat4& out) {
    if (!impl->ready || index < 0 || size_t(index) >= impl->nodes.size()) return false;
    out = pose(layers)[size_t(index)];
    return true;
}

bool Model::findChild(int32_t parent, const std::string& name, glm::vec3& out) const {
    if (!impl || parent < 0) return false;
    const std::string n = normalizeNodeName(name);
    if (n.empty() || size_t(parent) >= impl->nodes.size()) return false;
    for (size_t i = 0; i < impl->nodeNames.size() && i < impl->nodes.size(); ++i) {
        if (impl->nodes[i].parent == parent && normalizeNodeName(impl->nodeNames[i]).find(n) != std::string::npos) {
            out = impl->nodes[i].translation;
            return true;
        }
    }
    return false;
}

void jointMatrices(const Model::Impl& m, const std::vector<glm::mat4>& nodeMatrices, std::vector<glm::mat4>& out) {
    out.clear();
    const size_t n = std::min(m.joints.size(), size_t(kMaxJoints));
    for (size_t j = 0; j < n; ++j) {
        const int32_t node = m.joints[j];
        const glm::mat4 world = (node >= 0 && size_t(node) < nodeMatrices.size()) ? nodeMatrices[size_t(node)] : glm::mat4(1.0f);
        out.push_back(world * m.inverseBind[j]);
    }
}

size_t cachedModelCount() { return cache().size(); }

void releaseAll() {
    cache().clear();
    releaseSceneGl();
    // The GL textures would go with the context; clearing the cache also serves a new context.
    releaseTextures3d();
    if (vkr::active()) vks::shutdown();
}

} // namespace gfx
