#pragma once
// A recording stand-in for the 3D scene: attached to a gfx::Scene it keeps every call of a frame
// (quads by name, models, lights, blob shadows, begin and end) and draws nothing, so tests check
// what a frame records without a renderer.
#include "gfx/scene.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fakes {

class RecordingScene {
public:
    using Call = gfx::SceneCall;
    using Kind = gfx::SceneCall::Kind;

    explicit RecordingScene(gfx::Scene& scene) : scene_(scene) { scene_.setRecording(&recording_); }
    ~RecordingScene() { scene_.setRecording(nullptr); }
    RecordingScene(const RecordingScene&) = delete;
    RecordingScene& operator=(const RecordingScene&) = delete;

    void clear() { recording_.calls.clear(); }
    const std::vector<Call>& calls() const { return recording_.calls; }

    std::vector<Call> of(Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : recording_.calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    std::vector<Call> quads(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : recording_.calls)
            if (c.kind == Kind::Quad && c.name == name) out.push_back(c);
        return out;
    }
    size_t count(const std::string& quadName) const { return quads(quadName).size(); }
    // Quads whose name contains part (texture files are named by their resolved path).
    std::vector<Call> quadsNamed(const std::string& part) const {
        std::vector<Call> out;
        for (const Call& c : recording_.calls)
            if (c.kind == Kind::Quad && c.name.find(part) != std::string::npos) out.push_back(c);
        return out;
    }
    std::vector<Call> models(const gfx::Model* model) const {
        std::vector<Call> out;
        for (const Call& c : recording_.calls)
            if (c.kind == Kind::Model && c.model.get() == model) out.push_back(c);
        return out;
    }
    // Index of the first call matching, or -1.
    int indexOf(Kind kind, const std::string& name = {}) const {
        for (size_t i = 0; i < recording_.calls.size(); ++i)
            if (recording_.calls[i].kind == kind && (name.empty() || recording_.calls[i].name == name)) return int(i);
        return -1;
    }
    const gfx::FrameState* frame() const {
        for (const Call& c : recording_.calls)
            if (c.kind == Kind::Begin) return &c.frame;
        return nullptr;
    }

private:
    gfx::Scene& scene_;
    gfx::SceneRecording recording_;
};

} // namespace fakes
