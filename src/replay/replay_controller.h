// IReplayController: one active replay of a capture. A local replay is released
// by Shutdown, one opened on a remote server by that server's CloseCapture.
// Borrowed results stay valid while the replay stays at the same event.
#pragma once

#include "replay/actions.h"
#include "replay/descriptors.h"
#include "replay/pipestate_d3d11.h"
#include "replay/pipestate_d3d12.h"
#include "replay/pipestate_gl.h"
#include "replay/pipestate_vk.h"
#include "replay/replay_output.h"
#include "replay/resources.h"
#include "replay/replay_types.h"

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

  // --- pipeline state ---
  // The state of the current event for the capture's API; null for every other API.
  virtual const GLPipe::State *GetGLPipelineState() = 0;
  virtual const VKPipe::State *GetVulkanPipelineState() = 0;
  virtual const D3D11Pipe::State *GetD3D11PipelineState() = 0;
  virtual const D3D12Pipe::State *GetD3D12PipelineState() = 0;
  // Every descriptor access of the current event, all stages.
  virtual rdcarray<DescriptorAccess> GetDescriptorAccess() = 0;
  // One descriptor per element of each range, ranges in order.
  virtual rdcarray<Descriptor> GetDescriptors(ResourceId descriptorStore,
                                              const rdcarray<DescriptorRange> &ranges) = 0;
  virtual rdcarray<SamplerDescriptor> GetSamplerDescriptors(ResourceId descriptorStore,
                                                            const rdcarray<DescriptorRange> &ranges) = 0;

  // --- render outputs and textures ---

  // --- shaders ---
  virtual void RemoveReplacement(ResourceId original) = 0;
  virtual void FreeTargetResource(ResourceId id) = 0;

 protected:
  virtual ~IReplayController() = default;
};
