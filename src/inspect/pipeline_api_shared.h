// What the per-API readers share. Private to pipeline_api_*.cpp.
#pragma once

#include "inspect/pipeline_reader.h"

// The stage words of StageShader, by stage: OpenGL's and Vulkan's, and D3D's.
inline constexpr const char *kGLFamilyStageWords[] = {"vertex", "tessCtrl", "tessEval", "geometry", "fragment", "compute"};
inline constexpr const char *kD3DStageWords[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};

// The rasterizer members every API's state has under the same names.
template <typename R>
RasterizerView rasterizerCommon(const R &r) {
  RasterizerView v;
  v.fillMode = r.fillMode;
  v.cullMode = r.cullMode;
  v.frontCCW = r.frontCCW;
  v.slopeScaledDepthBias = r.slopeScaledDepthBias;
  return v;
}
