#include "gfx/charmodel.h"

#include "app/log.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace charmodel {

// The preview draws body and helmet through one scene on both renderers: one loader and one
// shader serve everything, so a Draco-compressed body shows on OpenGL as well.
struct Preview::Impl {
    std::string bodyPath;
    glm::vec3 bodyScale{1.0f};
    float turn = 0.0f;
    ImVec2 rectMin{0, 0}, rectMax{0, 0};
    std::shared_ptr<gfx::Model> bodyModel;
    // A body file without triangles (an animation, or bones alone): the owner's picture stands
    // in until another path is set.
    bool bodyFailed = false;
    gfx::Scene scene;
    bool helmetShown = false;
    std::string helmetPath;
    std::shared_ptr<gfx::Model> helmetModel;
    bool helmetPlaced = false;
};

Preview::Preview() : impl_(std::make_unique<Impl>()) {}
Preview::~Preview() = default;

void Preview::setModel(const std::string& path, float sx, float sy, float sz) {
    impl_->bodyScale = glm::vec3(sx, sy, sz);
    if (path == impl_->bodyPath) return;
    impl_->bodyModel.reset();
    impl_->bodyFailed = false;
    impl_->bodyPath = path;
}

void Preview::setHelmet(const std::string& path, bool shown) {
    impl_->helmetShown = shown && !path.empty();
    if (path == impl_->helmetPath) return;
    impl_->helmetModel.reset();
    impl_->helmetPath = path;
}

void Preview::setTurn(float radians) { impl_->turn = radians; }

bool Preview::poll() {
    Impl& p = *impl_;
    if (!p.bodyModel && !p.bodyPath.empty() && !p.bodyFailed) p.bodyModel = gfx::Model::get(p.bodyPath);
    if (p.helmetShown && !p.helmetModel && !p.helmetPath.empty()) p.helmetModel = gfx::Model::get(p.helmetPath);
    if (!p.bodyModel) return false;
    const bool ready = p.bodyModel->ready();
    if (ready ? p.bodyModel->impl->primitives.empty() : p.bodyModel->heldNothing()) {
        logWarn("3D-Modell ohne Dreiecke: " + p.bodyPath);
        p.bodyModel.reset();
        p.bodyFailed = true;
        return false;
    }
    return ready;
}

const gfx::Scene& Preview::scene() const { return impl_->scene; }
bool Preview::helmetPlaced() const { return impl_->helmetPlaced; }

int headNodeIndex(const std::vector<std::string>& nodeNames) {
    int exact = -1, candidate = -1;
    for (size_t i = 0; i < nodeNames.size(); ++i) {
        const std::string n = gfx::normalizeNodeName(nodeNames[i]);
        if (n == "mixamorighead" || n == "head") exact = int(i);
        else if (candidate < 0 && n.size() > 3 && n.find("head") != std::string::npos && n.find("headtop") == std::string::npos)
            candidate = int(i);
    }
    return exact >= 0 ? exact : candidate;
}

glm::mat4 helmetMatrix(const std::vector<gfx::Node>& nodes, const std::vector<std::string>& nodeNames, int head) {
    glm::vec3 offset(0.0f);
    bool found = false;
    for (size_t i = 0; i < nodes.size() && i < nodeNames.size() && !found; ++i)
        if (nodes[i].parent == head && gfx::normalizeNodeName(nodeNames[i]).find("headtop") != std::string::npos) {
            offset = nodes[i].translation;
            found = true;
        }
    float length = glm::length(offset);
    // Without a usable head-top the helmet sits at a typical head height.
    if (!found || length <= 0.05f) {
        offset = glm::vec3(0.0f, 0.22f, 0.0f);
        length = 0.45f;
    }
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), 0.4f * offset);
    return glm::scale(t, glm::vec3(length * 2.7f / 1.9f));
}

glm::mat4 previewProjection(ImVec2 rectMin, ImVec2 rectMax) {
    const float w = rectMax.x - rectMin.x, h = rectMax.y - rectMin.y;
    const float aspect = std::max(w / std::max(h, 1.0f), 0.1f);
    return glm::perspective(0.34906584f * 2.0f, aspect, 0.1f, 100.0f);
}

glm::mat4 previewView() { return glm::lookAt(glm::vec3(0, 0.9f, 3.2f), glm::vec3(0, 0.8f, 0), glm::vec3(0, 1, 0)); }

glm::mat4 bodyMatrix(const glm::vec3& scale, float turn) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.2f, 0));
    m = glm::rotate(m, 0.2f + turn, glm::vec3(0, 1, 0));
    return glm::scale(m, scale);
}

float animationTime(float duration, double now) {
    return duration > 0.0f ? float(std::fmod(now, double(duration))) : 0.0f;
}

void Preview::draw(ImDrawList* drawList, ImVec2 rectMin, ImVec2 rectMax) {
    if (!poll()) return;
    Impl& p = *impl_;
    p.rectMin = rectMin;
    p.rectMax = rectMax;
    gfx::FrameState fs;
    fs.view = previewView();
    fs.proj = previewProjection(rectMin, rectMax);
    fs.ambient = glm::vec3(1.2f);
    fs.lights.push_back({glm::normalize(glm::vec3(2, 3, 4)), glm::vec3(2.0f)});
    // On OpenGL the body has the preview's own flat light; the Vulkan scene lights it as any model.
    fs.previewLighting = !vkr::active();
    const glm::mat4 body = bodyMatrix(p.bodyScale, p.turn);
    const float t = animationTime(p.bodyModel->duration(), glfwGetTime());
    // On OpenGL a body node given as a matrix keeps it while the body plays; on Vulkan the body
    // is posed as any model.
    const std::vector<gfx::AnimLayer> layers = {{p.bodyModel.get(), t, 1.0f, false, !vkr::active()}};

    p.scene.begin(fs, rectMin, rectMax);
    p.scene.addModel(p.bodyModel, body, layers, glm::vec4(1.0f), glm::vec3(0.0f), 0, 0.0f);
    p.helmetPlaced = false;
    if (p.helmetShown && p.helmetModel && p.helmetModel->ready()) {
        const int head = headNodeIndex(p.bodyModel->nodeNames());
        glm::mat4 headWorld;
        if (head >= 0 && p.bodyModel->nodeMatrix(layers, head, headWorld)) {
            const glm::mat4 helmet = body * headWorld * helmetMatrix(p.bodyModel->impl->nodes, p.bodyModel->nodeNames(), head);
            p.scene.addModel(p.helmetModel, helmet, {}, glm::vec4(1.0f), glm::vec3(0.0f), 21, 0.0f);
            p.helmetPlaced = true;
        }
    }
    p.scene.end(drawList);
}

} // namespace charmodel
