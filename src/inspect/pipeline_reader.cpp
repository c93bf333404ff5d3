// The API-neutral part of the pipeline reader: the four state calls and the
// texts more than one section writes.
#include "inspect/pipeline_reader.h"

#include "core/session_state.h"

// Four library calls in a fixed order, each result stored as returned; which pointers end up null
// is up to the replay, so an active replay is needed.
PipelineStates PipelineStates::read() {
  PipelineStates s;
  s.gl = g_replay->GetGLPipelineState();
  s.vk = g_replay->GetVulkanPipelineState();
  s.d3d11 = g_replay->GetD3D11PipelineState();
  s.d3d12 = g_replay->GetD3D12PipelineState();
  return s;
}

// True as soon as any state's compute shader id is not 0; OpenGL is checked through its own shader
// id.
bool PipelineStates::computeShaderBound() const {
  return (gl && !gl->computeShader.shaderResourceId.isNull()) || (vk && !vk->computeShader.resourceId.isNull()) ||
         (d3d11 && !d3d11->computeShader.resourceId.isNull()) ||
         (d3d12 && !d3d12->computeShader.resourceId.isNull());
}

// Eight texts, so values 0 to 7 have a name: 7 gives "NotEqual", 8 and above "Unknown".
const char *compareFunctionText(uint32_t function) {
  // clang-format off
  static const char *const kTexts[] = {"Never",   "Always",       "Less",  "LessEqual",
                                       "Greater", "GreaterEqual", "Equal", "NotEqual"};
  // clang-format on
  return function < std::size(kTexts) ? kTexts[function] : "Unknown";
}

// Values without a case, such as 4, 7 or 13, give "Other"; only 0 gives "Unknown".
const char *topologyText(Topology topology) {
  switch (uint32_t(topology)) {
    case 0: return "Unknown";
    case 1: return "PointList";
    case 2: return "LineList";
    case 3: return "LineStrip";
    case 5: return "TriangleList";
    case 6: return "TriangleStrip";
    case 8: return "LineListAdj";
    case 9: return "LineStripAdj";
    case 10: return "TriangleListAdj";
    case 11: return "TriangleStripAdj";
    case 12: return "PatchList";
    default: return "Other";
  }
}
