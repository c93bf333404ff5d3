// The stand-in's replay controller: answers every query from the capture data
// for the event it was last moved to. Queries of each area live in their own file.
#pragma once

#include <cstdint>
#include <memory>

#include "capture.h"
#include "frame.h"
#include "outputs.h"
#include "replay/replay_controller.h"
#include "scene.h"

namespace standin {

struct PipelineData;
struct ShaderData;
struct Scene;

// Traces a violation for every replacement and built shader still live.
void checkShadersAtShutdown(const ShaderData &shaders);

class StandinReplay : public IReplayController {
 public:
  explicit StandinReplay(CaptureData capture);

  // --- lifetime and event selection ---
  void Shutdown() override;
  void SetFrameEvent(uint32_t eventId, bool force) override;

  // --- frame inspection ---
  const rdcarray<ActionDescription> &GetRootActions() override;
  const SDFile *GetStructuredFile() override;
  const rdcarray<ResourceDescription> &GetResources() override;
  const rdcarray<TextureDescription> &GetTextures() override;
  const rdcarray<BufferDescription> &GetBuffers() override;
  FrameDescription GetFrameInfo() override;
  rdcarray<GPUCounter> EnumerateCounters() override;
  rdcarray<CounterResult> FetchCounters(const rdcarray<GPUCounter> &counters) override;
  bytebuf GetBufferData(ResourceId buff, uint64_t offset, uint64_t len) override;
  MeshFormat GetPostVSData(uint32_t instance, uint32_t view, MeshDataStage stage) override;

  // --- pipeline state ---
  const GLPipe::State *GetGLPipelineState() override;
  const VKPipe::State *GetVulkanPipelineState() override;
  const D3D11Pipe::State *GetD3D11PipelineState() override;
  const D3D12Pipe::State *GetD3D12PipelineState() override;
  APIProperties GetAPIProperties() override;
  rdcarray<DescriptorAccess> GetDescriptorAccess() override;
  rdcarray<Descriptor> GetDescriptors(ResourceId descriptorStore,
                                      const rdcarray<DescriptorRange> &ranges) override;
  rdcarray<SamplerDescriptor> GetSamplerDescriptors(ResourceId descriptorStore,
                                                    const rdcarray<DescriptorRange> &ranges) override;
  rdcarray<ShaderVariable> GetCBufferVariableContents(ResourceId pipeline, ResourceId shader, ShaderStage stage,
                                                      const rdcstr &entryPoint, uint32_t cbufferSlot,
                                                      ResourceId buffer, uint64_t offset, uint64_t length) override;
  // The capture's pipeline section, loaded on first use (standin/pipeline.cpp).
  PipelineData &pipeline();
  // What the stand-in's drawing needs of the state at an event; false without one.
  bool sceneDraw(uint32_t eventId, SceneDraw &out);

 private:
  std::shared_ptr<PipelineData> m_pipeline;

 public:
  // --- render outputs and textures ---
  IReplayOutput *CreateOutput(WindowingData window, ReplayOutputType type) override;
  bytebuf GetTextureData(ResourceId tex, const Subresource &sub) override;
  ResultDetails SaveTexture(const TextureSave &saveData, const rdcstr &path) override;
  // The textures' content and the outputs' settings, made on first use.
  const std::shared_ptr<ImagingState> &imaging();

  // --- shaders (standin/shaders.cpp) ---
  rdcarray<rdcstr> GetDisassemblyTargets(bool withPipeline) override;
  rdcarray<ShaderEntryPoint> GetShaderEntryPoints(ResourceId shader) override;
  const ShaderReflection *GetShader(ResourceId pipeline, ResourceId shader, ShaderEntryPoint entry) override;
  rdcstr DisassembleShader(ResourceId pipeline, const ShaderReflection *refl, const rdcstr &target) override;
  rdcpair<ResourceId, rdcstr> BuildTargetShader(const rdcstr &entry, ShaderEncoding sourceEncoding,
                                                const bytebuf &source, const ShaderCompileFlags &flags,
                                                ShaderStage type) override;
  void ReplaceResource(ResourceId original, ResourceId replacement) override;
  void RemoveReplacement(ResourceId original) override;
  void FreeTargetResource(ResourceId id) override;
  // The capture's shader section, loaded on first use, and the built shaders.
  ShaderData &shaders();
  // The source a built shader that replaces `original` was built from; false
  // when nothing replaces it.
  bool replacementSource(ResourceId original, std::string &source);
  // Changes whenever a replacement is made or removed.
  uint64_t replacementGeneration();

  // --- drawn textures (standin/scene.cpp) ---
  // The pixels of a texture whose content the stand-in draws at the current event.
  bool drawTexture(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, std::vector<uint8_t> &rgba);
  // Changes whenever drawn content may differ: another event or other replacements.
  uint64_t drawVersion();

  const json &capture() const { return *m_capture; }
  uint32_t currentEvent() const { return m_eventId; }

  // Set on a replay a remote server opened: that server's CloseCapture releases
  // it (release()), and Shutdown on it is traced as an anomaly.
  const void *openedBy = nullptr;
  void release();

 private:
  ~StandinReplay() override = default;

  CaptureData m_capture;
  uint32_t m_eventId = 0;
  FrameData m_frame;
  std::shared_ptr<ImagingState> m_imaging;
  std::shared_ptr<ShaderData> m_shaders;
  uint32_t m_drawnEvent = 0xFFFFFFFFu;  // what the drawn content was last made for
  uint64_t m_drawnReplacements = ~uint64_t(0);
  uint64_t m_drawVersion = 0;
  std::shared_ptr<Scene> m_scene;  // the drawn textures at m_sceneVersion
  uint64_t m_sceneVersion = 0;
};

}  // namespace standin
