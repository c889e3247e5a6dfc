// GLSL to SPIR-V at run time.
#include "vk/vkr_state.h"

#include "app/log.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

namespace vkr {
namespace {

// Shaders are the program's own: they include nothing, and a request to include is refused.
class RefuseIncludes : public glslang::TShader::Includer {
public:
    // A null result makes the parse fail on the include directive, so glslToSpirv logs the error
    // and returns no words.
    IncludeResult* includeSystem(const char*, const char*, size_t) override { return nullptr; }
    IncludeResult* includeLocal(const char*, const char*, size_t) override { return nullptr; }
    void releaseInclude(IncludeResult*) override {}
};

// Guards g_initialised and the set-up and teardown of glslang's process state, not the compiles
// themselves.
std::mutex g_initMutex;
bool g_initialised = false;

} // namespace

// Stage 0 is vertex, 1 is fragment and any other value compute. The result is empty when parsing
// or linking fails, with the reason in the log under the given name, so callers test for empty.
std::vector<uint32_t> glslToSpirv(int stage, const std::string& source, const std::string& name) {
    {
        // A build task may compile while the main thread does; the process state is made once.
        std::lock_guard<std::mutex> lock(g_initMutex);
        if (!g_initialised) g_initialised = glslang::InitializeProcess();
        state().shaderCompilerReady = g_initialised;
    }

    const EShLanguage language = stage == 0 ? EShLangVertex : stage == 1 ? EShLangFragment : EShLangCompute;
    glslang::TShader shader(language);
    // setStrings keeps the pointer and copies nothing, so source has to stay alive until the parse
    // is done.
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
    const auto messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    RefuseIncludes includer;
    // 450 is the default GLSL version, taken when the source has no #version line of its own; the
    // first false keeps it from overriding one that is there.
    if (!shader.parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer)) {
        logWarn("Vulkan-Shader " + name + ": " + shader.getInfoLog());
        return {};
    }
    // Declared after the shader so that it is destroyed first: glslang wants a linked program gone
    // before the shaders linked into it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        logWarn("Vulkan-Shader " + name + " (Link): " + program.getInfoLog());
        return {};
    }
    std::vector<uint32_t> words;
    glslang::GlslangToSpv(*program.getIntermediate(language), words);
    return words;
}

std::vector<uint32_t> compileGlsl(bool vertex, const std::string& source, const std::string& name) {
    return glslToSpirv(vertex ? 0 : 1, source, name);
}

// Clearing the flag lets a later glslToSpirv set the process state up again. The lock is not held
// during a compile, so call this once none is running.
void finalizeShaderCompiler() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initialised) glslang::FinalizeProcess();
    g_initialised = false;
}

} // namespace vkr
