#pragma once
// Process-wide cache of 3D models by asset path. A model loads itself in steps driven by the calls
// game code makes every frame: asset request, a background load, the upload on the main thread.
// Animation clips are models too, applied to other models by node name.
#include "gfx/caster_bounds.h"
#include "gfx/model_load_task.h"
#include "gfx/model_loader.h"
#include "ui/picture_budget.h"
#include "ui/texture_upload.h"

#include <glm/glm.hpp>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx::vks {
struct Mesh;
struct Tex;
}

namespace gfx {

class Model;

// What the loads of models under way may hold together: the files read whole, the vertex lists
// made of them and their pictures still encoded, from the start of each load until its model is
// uploaded. A load that finds no room waits its turn; one alone starts however large it is. A load
// gives back what it no longer holds when it ends; what waits for its upload goes back with the
// model, and a model no one holds or asks for any more goes when another load needs the room.
constexpr int64_t kModelLoadBytes = int64_t(256) << 20;
PictureBudget& modelLoadBudget();

// What uploaded models keep together: their vertex and index buffers and what they keep beside them
// to pose and animate (nodes, bones, clips). When a new model would pass it, the models no one but
// the cache holds and no one asked for lately go first, least recently asked for first; a model
// still held or asked for stays, so what is drawn never goes.
constexpr int64_t kModelResidentBytes = int64_t(512) << 20;
PictureBudget& modelResidentBudget();

struct AnimLayer {
    Model* clip = nullptr; // not owned; the caller keeps the clip's handle alive
    float time = 0.0f;     // seconds, not wrapped
    float weight = 1.0f;
    bool inPlace = false;  // drop the channels of root-motion nodes
    bool keepMatrices = false; // a node given as a matrix keeps it instead of taking the clip's values
};

class Model {
public:
    struct Impl {
        std::string path;
        bool failed = false;
        // Failed because the file, read whole, holds nothing to draw or animate (bones alone).
        bool heldNothing = false;
        std::future<LoadedModel> load;
        // The model's pictures, still encoded, while they are decoded one after another, each going
        // up in bands while the next decodes; the loaded model waits in pendingModel until the last
        // is through.
        std::vector<EncodedImage> encodedImages;
        std::vector<uint64_t> imageKeys;
        size_t nextImage = 0;
        PictureLoad imageLoad;
        size_t decodingImage = 0;
        // The picture decoding is marked as decoding for other models (see loadImages).
        bool decodingKeyHeld = false;
        TextureUpload imageUpload;
        size_t uploadingImage = 0;
        bool loadingImages = false;
        CpuModel pendingModel;
        // The share of modelLoadBudget this model's load holds until it is uploaded: first what a
        // file of its size may make, then what the model holds of it while its pictures decode.
        PictureCharge loadCharge;
        bool ready = false;
        uint32_t vao = 0, vbo = 0, ebo = 0;
        std::vector<uint32_t> glTextures;
        vks::Mesh* vkMesh = nullptr;
        std::vector<vks::Tex*> vkTextures;
        // The share of the scene's picture budget the textures hold.
        std::vector<PictureCharge> pictureCharges;
        // The share of modelResidentBudget the uploaded model keeps.
        PictureCharge residentCharge;
        // The picture frame the model was last asked for in: a model only the cache holds and not
        // asked for lately gives its pictures back when the scene's budget needs room.
        uint64_t lastUsed = 0;
        std::vector<Primitive> primitives;
        std::vector<Node> nodes;
        std::vector<std::string> nodeNames;
        std::map<std::string, int32_t> nodeByName;
        std::vector<int32_t> nodeOrder;
        std::vector<int32_t> joints;
        std::vector<glm::mat4> inverseBind;
        std::vector<AnimChannel> channels;
        float duration = 0.0f;
        glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
        CasterBounds shadowBounds; // what the model can draw into the sun's shadow map
        glm::vec3 flagAxis{0.0f, 1.0f, 0.0f};
        std::unordered_map<const Impl*, std::vector<int32_t>> clipRemaps;

        explicit Impl(std::string p) : path(std::move(p)) {}
        ~Impl();
        void poll();
        // Main thread: starts and takes the picture decodes and sends one band of a picture going
        // up; true once every picture is through.
        bool loadImages();
        // The picture decoding has ended: other models may decode the same one.
        void endDecode();
        // Charges to modelLoadBudget what the loaded model holds until its upload.
        void chargeLoaded();
        // One band of the picture going up; once it has ended, its texture is kept (or left out).
        bool stepImageUpload();
        // A picture handed over decoded, made a texture at once (or left without one).
        void uploadImage(size_t i, FittedPicture* picture);
        void upload(CpuModel&& cpu);
        // The CPU half of the upload: takes over nodes, skin, clip and materials; sets ready.
        void adopt(CpuModel&& cpu);
    };

    explicit Model(const std::string& path);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Never null; the same handle for every spelling of one file (assetFileKey). A name that is
    // not found fails the handle for that name only: another spelling asked for later is looked
    // for (a few at most), and the handle serves every spelling once the file is found.
    static std::shared_ptr<Model> get(const std::string& path);
    // A ready model from data already in memory, without GPU buffers (tools, tests, clips).
    static std::shared_ptr<Model> fromCpu(const std::string& name, CpuModel cpu);
    // Puts a model into the cache under a path, so get(path) answers it (tools and tests).
    static void put(const std::string& path, std::shared_ptr<Model> model);

    bool ready();
    bool failed() const;
    bool heldNothing() const;
    glm::vec3 boundsMin() const;
    glm::vec3 boundsMax() const;
    float duration() const;
    // Triangles one drawing of the model sends (0 until it is ready).
    size_t triangles() const;
    bool hasAnimation() const;
    glm::vec3 flagAxis() const;
    const std::vector<std::string>& nodeNames() const;
    bool nodeMatrix(const std::vector<AnimLayer>& layers, int32_t index, glm::mat4& out);
    bool findChild(int32_t parent, const std::string& name, glm::vec3& out) const;
    std::vector<glm::mat4> pose(const std::vector<AnimLayer>& layers);
    void applyClip(Impl& clip, float time, std::vector<Node>& nodes, bool inPlace, bool keepMatrices = false);
    const std::vector<int32_t>& clipRemap(Impl& clip);

    Impl* impl = nullptr;
};

// One channel at one time (the fourth value is 0 for three-component channels).
glm::vec4 sampleChannel(const AnimChannel& channel, float t);
glm::vec4 channelValue(const AnimChannel& channel, size_t element);
glm::vec4 slerp(glm::vec4 q0, glm::vec4 q1, float f);

// Joint matrices of a skin for posed node matrices: at most kMaxJoints.
void jointMatrices(const Model::Impl& m, const std::vector<glm::mat4>& nodeMatrices, std::vector<glm::mat4>& out);
// Models in the cache (for shutdown and tests).
size_t cachedModelCount();
void releaseAll();

} // namespace gfx
