// IReplayController: one active replay of a capture. A local replay is released
// by Shutdown, one opened on a remote server by that server's CloseCapture.
// Borrowed results stay valid while the replay stays at the same event.
#pragma once

#include "replay/actions.h"
#include "replay/counters.h"
#include "replay/frame_info.h"
#include "replay/mesh.h"
#include "replay/descriptors.h"
#include "replay/pipestate_d3d11.h"
#include "replay/pipestate_d3d12.h"
#include "replay/pipestate_gl.h"
#include "replay/pipestate_vk.h"
#include "replay/replay_output.h"
#include "replay/resources.h"
#include "replay/replay_types.h"
#include "replay/texture_save.h"

class IReplayController {
 public:
  // --- lifetime and event selection ---
  virtual void Shutdown() = 0;
  virtual void SetFrameEvent(uint32_t eventId, bool force) = 0;

  // --- frame inspection ---
  virtual const rdcarray<ActionDescription> &GetRootActions() = 0;
  virtual const SDFile *GetStructuredFile() = 0;  // null when the capture has none
  virtual const rdcarray<ResourceDescription> &GetResources() = 0;
  virtual const rdcarray<TextureDescription> &GetTextures() = 0;
  virtual const rdcarray<BufferDescription> &GetBuffers() = 0;
  virtual FrameDescription GetFrameInfo() = 0;
  virtual rdcarray<GPUCounter> EnumerateCounters() = 0;
  // One result per measured event and counter; durations in seconds.
  virtual rdcarray<CounterResult> FetchCounters(const rdcarray<GPUCounter> &counters) = 0;
  // At most len bytes from offset, as they are at the current event; empty when
  // nothing can be read. Never called with len 0.
  virtual bytebuf GetBufferData(ResourceId buff, uint64_t offset, uint64_t len) = 0;
  // Where the current draw's vertices are at one stage, for one instance and view.
  virtual MeshFormat GetPostVSData(uint32_t instance, uint32_t view, MeshDataStage stage) = 0;

  // --- pipeline state ---
  // The state of the current event for the capture's API; null for every other API.
  virtual const GLPipe::State *GetGLPipelineState() = 0;
  virtual const VKPipe::State *GetVulkanPipelineState() = 0;
  virtual const D3D11Pipe::State *GetD3D11PipelineState() = 0;
  virtual const D3D12Pipe::State *GetD3D12PipelineState() = 0;
  virtual APIProperties GetAPIProperties() = 0;
  // Every descriptor access of the current event, all stages.
  virtual rdcarray<DescriptorAccess> GetDescriptorAccess() = 0;
  // One descriptor per element of each range, ranges in order.
  virtual rdcarray<Descriptor> GetDescriptors(ResourceId descriptorStore,
                                              const rdcarray<DescriptorRange> &ranges) = 0;
  virtual rdcarray<SamplerDescriptor> GetSamplerDescriptors(ResourceId descriptorStore,
                                                            const rdcarray<DescriptorRange> &ranges) = 0;
  // The variables of one constant block of a shader with their values, decoded
  // from length bytes at offset of buffer (all 0 when no buffer is bound).
  virtual rdcarray<ShaderVariable> GetCBufferVariableContents(ResourceId pipeline, ResourceId shader,
                                                              ShaderStage stage, const rdcstr &entryPoint,
                                                              uint32_t cbufferSlot, ResourceId buffer,
                                                              uint64_t offset, uint64_t length) = 0;

  // --- render outputs and textures ---
  // A new output drawing into the described window; null on failure.
  virtual IReplayOutput *CreateOutput(WindowingData window, ReplayOutputType type) = 0;
  // The raw bytes of one subresource as stored (compressed blocks stay blocks); empty when unavailable.
  virtual bytebuf GetTextureData(ResourceId tex, const Subresource &sub) = 0;
  // Writes the texture to an image file at path; code 0 = written.
  virtual ResultDetails SaveTexture(const TextureSave &saveData, const rdcstr &path) = 0;

  // --- shaders ---
  // Target names in the library's order; the first is its default.
  virtual rdcarray<rdcstr> GetDisassemblyTargets(bool withPipeline) = 0;
  virtual rdcarray<ShaderEntryPoint> GetShaderEntryPoints(ResourceId shader) = 0;
  // Borrowed from the replay and never freed; null when there is no reflection.
  virtual const ShaderReflection *GetShader(ResourceId pipeline, ResourceId shader, ShaderEntryPoint entry) = 0;
  virtual rdcstr DisassembleShader(ResourceId pipeline, const ShaderReflection *refl, const rdcstr &target) = 0;
  // The built shader's id (0 when nothing was built) and the compiler's log. A
  // built shader is the caller's until FreeTargetResource or ReplaceResource.
  virtual rdcpair<ResourceId, rdcstr> BuildTargetShader(const rdcstr &entry, ShaderEncoding sourceEncoding,
                                                        const bytebuf &source, const ShaderCompileFlags &flags,
                                                        ShaderStage type) = 0;
  virtual void ReplaceResource(ResourceId original, ResourceId replacement) = 0;
  virtual void RemoveReplacement(ResourceId original) = 0;
  virtual void FreeTargetResource(ResourceId id) = 0;

 protected:
  virtual ~IReplayController() = default;
};
