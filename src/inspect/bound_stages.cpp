// The shader stages bound at the current event as one record per stage.
#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/pipeline_shared.h"

namespace {
const char *const kGLWords[] = {"vertex", "tessCtrl", "tessEval", "geometry", "fragment", "compute"};
const char *const kD3DWords[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};
}  // namespace

void appendBoundShaderStage(std::vector<BoundShaderStage> &list, const std::string &name, ShaderStage stage,
                            ResourceId shader, ResourceId pipeline, const ShaderReflection *reflection) {
  if (shader.isNull()) return;
  BoundShaderStage s;
  s.name = name;
  s.stage = stage;
  s.shader = shader;
  s.pipeline = pipeline;
  s.reflection = reflection;
  if (reflection) s.entryPoint = rdcToStr(reflection->entryPoint);
  if (s.entryPoint.empty()) s.entryPoint = "main";
  list.push_back(std::move(s));
}

std::vector<BoundShaderStage> collectBoundShaderStages() {
  std::vector<BoundShaderStage> list;
  if (!g_replay) return list;

  if (const GLPipe::State *gl = g_replay->GetGLPipelineState()) {
    const GLPipe::Shader *stages[] = {&gl->vertexShader,   &gl->tessControlShader, &gl->tessEvalShader,
                                      &gl->geometryShader, &gl->fragmentShader,    &gl->computeShader};
    for (size_t i = 0; i < 6; i++) {
      const GLPipe::Shader &s = *stages[i];
      ResourceId shader = s.shaderResourceId.isNull() ? s.programResourceId : s.shaderResourceId;
      ResourceId pipeline = gl->pipelineResourceId.isNull() ? s.programResourceId : gl->pipelineResourceId;
      appendBoundShaderStage(list, kGLWords[i], ShaderStage(i), shader, pipeline, s.reflection);
    }
  }
  if (const VKPipe::State *vk = g_replay->GetVulkanPipelineState()) {
    const VKPipe::Shader *stages[] = {&vk->vertexShader,   &vk->tessControlShader, &vk->tessEvalShader,
                                      &vk->geometryShader, &vk->fragmentShader,    &vk->computeShader};
    for (size_t i = 0; i < 6; i++) {
      ResourceId pipeline = i == 5 ? vk->compute.pipelineResourceId : vk->graphics.pipelineResourceId;
      appendBoundShaderStage(list, kGLWords[i], ShaderStage(i), stages[i]->resourceId, pipeline,
                             stages[i]->reflection);
    }
  }
  if (const D3D11Pipe::State *d3d = g_replay->GetD3D11PipelineState()) {
    const D3D11Pipe::Shader *stages[] = {&d3d->vertexShader,   &d3d->hullShader,  &d3d->domainShader,
                                         &d3d->geometryShader, &d3d->pixelShader, &d3d->computeShader};
    for (size_t i = 0; i < 6; i++)
      appendBoundShaderStage(list, kD3DWords[i], ShaderStage(i), stages[i]->resourceId, ResourceId(),
                             stages[i]->reflection);
  }
  if (const D3D12Pipe::State *d3d = g_replay->GetD3D12PipelineState()) {
    const D3D12Pipe::Shader *stages[] = {&d3d->vertexShader,   &d3d->hullShader,  &d3d->domainShader,
                                         &d3d->geometryShader, &d3d->pixelShader, &d3d->computeShader};
    for (size_t i = 0; i < 6; i++)
      appendBoundShaderStage(list, kD3DWords[i], ShaderStage(i), stages[i]->resourceId, d3d->pipelineResourceId,
                             stages[i]->reflection);
  }
  return list;
}
