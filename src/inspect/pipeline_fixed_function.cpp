// The rasterizer, depthStencil and blendState sections: the fixed-function
// state of the first API state the event has, enumerations written as texts.
#include "inspect/pipeline_sections.h"

namespace {

const char *const kFillModes[] = {"Solid", "Wireframe", "Point"};
const char *const kCullModes[] = {"NoCull", "Front", "Back", "FrontAndBack"};
const char *const kCompareFunctions[] = {"Never",   "Always",       "Less",  "LessEqual",
                                         "Greater", "GreaterEqual", "Equal", "NotEqual"};
const char *const kStencilOps[] = {"Keep", "Zero", "Replace", "IncSat", "DecSat", "IncWrap", "DecWrap", "Invert"};
const char *const kBlendOps[] = {"Add", "Subtract", "RevSubtract", "Min", "Max"};
const char *const kBlendMultipliers[] = {
    "Zero",      "One",         "SrcColor",    "InvSrcColor", "DstColor",         "InvDstColor",
    "SrcAlpha",  "InvSrcAlpha", "DstAlpha",    "InvDstAlpha", "SrcAlphaSat",      "BlendFactor",
    "InvBlendFactor", "BlendFactorAlpha", "InvBlendFactorAlpha"};

double widen(float f) { return double(f); }

json stencilFaceToJson(const StencilFace &f) {
  json out = json::object();
  out["failOp"] = tableText(kStencilOps, uint32_t(f.failOperation));
  out["depthFailOp"] = tableText(kStencilOps, uint32_t(f.depthFailOperation));
  out["passOp"] = tableText(kStencilOps, uint32_t(f.passOperation));
  out["compareFunc"] = tableText(kCompareFunctions, uint32_t(f.function));
  out["reference"] = f.reference;
  out["compareMask"] = f.compareMask;
  out["writeMask"] = f.writeMask;
  return out;
}

json equationToJson(const BlendEquation &e) {
  return {{"src", tableText(kBlendMultipliers, uint32_t(e.source))},
          {"dst", tableText(kBlendMultipliers, uint32_t(e.destination))},
          {"op", tableText(kBlendOps, uint32_t(e.operation))}};
}

json colorBlendToJson(const ColorBlend &b, int32_t index) {
  json out = json::object();
  out["index"] = index;
  out["enabled"] = b.enabled;
  out["writeMask"] = unsigned(b.writeMask);
  out["logicOpEnabled"] = b.logicOperationEnabled;
  out["colorBlend"] = equationToJson(b.colorBlend);
  out["alphaBlend"] = equationToJson(b.alphaBlend);
  return out;
}

void blendFactorToJson(const rdcfixedarray<float, 4> &factor, json &blendState) {
  json values = json::array();
  for (float f : factor) values.push_back(widen(f));
  blendState["blendFactor"] = std::move(values);
}

void addBlends(const rdcarray<ColorBlend> &blends, json &blendState) {
  json &targets = blendState["targets"];
  int32_t index = 0;
  for (const ColorBlend &b : blends) targets.push_back(colorBlendToJson(b, index++));
}

json depthStencilToJson(bool depthEnable, CompareFunction depthFunction, bool depthWrites, bool stencilEnable,
                        const StencilFace &front, const StencilFace &back) {
  json out = json::object();
  out["depthEnable"] = depthEnable;
  out["depthFunc"] = tableText(kCompareFunctions, uint32_t(depthFunction));
  out["depthWrites"] = depthWrites;
  out["stencilEnable"] = stencilEnable;
  out["frontFace"] = stencilFaceToJson(front);
  out["backFace"] = stencilFaceToJson(back);
  return out;
}

// The keys every API shares; the rest are the API's own.
template <typename R>
json rasterizerCommon(const R &r) {
  json out = json::object();
  out["fillMode"] = tableText(kFillModes, uint32_t(r.fillMode));
  out["cullMode"] = tableText(kCullModes, uint32_t(r.cullMode));
  out["frontCCW"] = r.frontCCW;
  out["slopeScaledDepthBias"] = widen(r.slopeScaledDepthBias);
  return out;
}

}  // namespace

json buildRasterizer(const PipelineStates &s) {
  if (s.gl) {
    const GLPipe::RasterizerState &r = s.gl->rasterizer.state;
    json out = rasterizerCommon(r);
    out["depthBias"] = widen(r.depthBias);
    out["depthClamp"] = r.depthClamp;
    out["multisampleEnable"] = r.multisampleEnable;
    out["alphaToCoverage"] = r.alphaToCoverage;
    out["pointSize"] = widen(r.pointSize);
    out["lineWidth"] = widen(r.lineWidth);
    return out;
  }
  if (s.vk) {
    const VKPipe::Rasterizer &r = s.vk->rasterizer;
    json out = rasterizerCommon(r);
    out["depthBias"] = widen(r.depthBias);
    out["depthBiasClamp"] = widen(r.depthBiasClamp);
    out["depthClampEnable"] = r.depthClampEnable;
    out["depthClipEnable"] = r.depthClipEnable;
    out["rasterizerDiscard"] = r.rasterizerDiscardEnable;
    out["lineWidth"] = widen(r.lineWidth);
    return out;
  }
  if (s.d3d11) {
    const D3D11Pipe::RasterizerState &r = s.d3d11->rasterizer.state;
    json out = rasterizerCommon(r);
    out["depthBias"] = r.depthBias;
    out["depthBiasClamp"] = widen(r.depthBiasClamp);
    out["depthClip"] = r.depthClip;
    out["scissorEnable"] = r.scissorEnable;
    out["multisampleEnable"] = r.multisampleEnable;
    out["antialiasedLineEnable"] = r.antialiasedLines;
    return out;
  }
  if (s.d3d12) {
    const D3D12Pipe::RasterizerState &r = s.d3d12->rasterizer.state;
    json out = rasterizerCommon(r);
    out["depthBias"] = widen(r.depthBias);
    out["depthBiasClamp"] = widen(r.depthBiasClamp);
    out["depthClip"] = r.depthClip;
    return out;
  }
  return json::object();
}

json buildDepthStencil(const PipelineStates &s) {
  if (s.gl) {
    const GLPipe::DepthState &d = s.gl->depthState;
    const GLPipe::StencilState &st = s.gl->stencilState;
    return depthStencilToJson(d.depthEnable, d.depthFunction, d.depthWrites, st.stencilEnable, st.frontFace,
                              st.backFace);
  }
  if (s.vk) {
    const VKPipe::DepthStencil &d = s.vk->depthStencil;
    return depthStencilToJson(d.depthTestEnable, d.depthFunction, d.depthWriteEnable, d.stencilTestEnable,
                              d.frontFace, d.backFace);
  }
  if (s.d3d11) {
    const D3D11Pipe::DepthStencilState &d = s.d3d11->outputMerger.depthStencilState;
    return depthStencilToJson(d.depthEnable, d.depthFunction, d.depthWrites, d.stencilEnable, d.frontFace,
                              d.backFace);
  }
  if (s.d3d12) {
    const D3D12Pipe::DepthStencilState &d = s.d3d12->outputMerger.depthStencilState;
    return depthStencilToJson(d.depthEnable, d.depthFunction, d.depthWrites, d.stencilEnable, d.frontFace,
                              d.backFace);
  }
  return json::object();
}

json buildBlendState(const PipelineStates &s) {
  json out = json::object();
  out["blendFactor"] = json::array();
  out["targets"] = json::array();
  if (s.gl) {
    out["alphaToCoverage"] = s.gl->rasterizer.state.alphaToCoverage;
    blendFactorToJson(s.gl->framebuffer.blendState.blendFactor, out);
    addBlends(s.gl->framebuffer.blendState.blends, out);
  } else if (s.vk) {
    out["alphaToCoverage"] = s.vk->colorBlend.alphaToCoverageEnable;
    blendFactorToJson(s.vk->colorBlend.blendFactor, out);
    addBlends(s.vk->colorBlend.blends, out);
  } else if (s.d3d11) {
    const D3D11Pipe::BlendState &b = s.d3d11->outputMerger.blendState;
    out["alphaToCoverage"] = b.alphaToCoverage;
    out["independentBlend"] = b.independentBlend;
    blendFactorToJson(b.blendFactor, out);
    addBlends(b.blends, out);
  } else if (s.d3d12) {
    const D3D12Pipe::BlendState &b = s.d3d12->outputMerger.blendState;
    out["alphaToCoverage"] = b.alphaToCoverage;
    out["independentBlend"] = b.independentBlend;
    blendFactorToJson(b.blendFactor, out);
    addBlends(b.blends, out);
  }
  return out;
}
