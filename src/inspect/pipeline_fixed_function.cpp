// The rasterizer, depthStencil and blendState sections: the fixed-function
// state of the first API state the event has, enumerations written as texts.
#include <type_traits>

#include "inspect/pipeline_sections.h"

namespace {

// Each table is indexed by the enumeration's numeric value through tableText, so its order must
// match the enumeration's; a value past the end gives "Unknown", e.g. cull mode 2 gives "Back" and
// 4 gives "Unknown".
const char *const kFillModes[] = {"Solid", "Wireframe", "Point"};
const char *const kCullModes[] = {"NoCull", "Front", "Back", "FrontAndBack"};
const char *const kStencilOps[] = {"Keep", "Zero", "Replace", "IncSat", "DecSat", "IncWrap", "DecWrap", "Invert"};
const char *const kBlendOps[] = {"Add", "Subtract", "RevSubtract", "Min", "Max"};
// Fifteen texts, so multiplier values 0 to 14 have a name and 15 or more give "Unknown".
const char *const kBlendMultipliers[] = {
    // clang-format off
    "Zero",      "One",         "SrcColor",    "InvSrcColor", "DstColor",         "InvDstColor",
    "SrcAlpha",  "InvSrcAlpha", "DstAlpha",    "InvDstAlpha", "SrcAlphaSat",      "BlendFactor",
    "InvBlendFactor", "BlendFactorAlpha", "InvBlendFactorAlpha"};
// clang-format on

template <typename T>
void optionalMember(JsonWriter &w, JsonKey key, const std::optional<T> &v) {
  // An absent value writes no member at all, so the reply omits the key rather than writing null.
  if (!v) return;
  // Float values go out as double; bools and integers keep their own type.
  if constexpr (std::is_same_v<T, float>)
    w.member(key, double(*v));
  else
    w.member(key, *v);
}

// Writes only the object, so the caller must write its key first; members go in key order as in
// the other sections.
void writeStencilFace(JsonWriter &w, const StencilFace &f) {
  w.beginObject()
      .member("compareFunc", compareFunctionText(uint32_t(f.function)))
      .member("compareMask", f.compareMask)
      .member("depthFailOp", tableText(kStencilOps, uint32_t(f.depthFailOperation)))
      .member("failOp", tableText(kStencilOps, uint32_t(f.failOperation)))
      .member("passOp", tableText(kStencilOps, uint32_t(f.passOperation)))
      .member("reference", f.reference)
      .member("writeMask", f.writeMask)
      .endObject();
}

void writeEquation(JsonWriter &w, const BlendEquation &e) {
  w.beginObject()
      .member("dst", tableText(kBlendMultipliers, uint32_t(e.destination)))
      .member("op", tableText(kBlendOps, uint32_t(e.operation)))
      .member("src", tableText(kBlendMultipliers, uint32_t(e.source)))
      .endObject();
}

}  // namespace

void writeRasterizer(JsonWriter &w, const PipelineStates &states) {
  w.beginObject();
  // Only the first state is read; with no state the section stays an empty object.
  states.visitFirst([&](const auto &s) {
    const RasterizerView r = readRasterizer(s);
    optionalMember(w, "alphaToCoverage", r.alphaToCoverage);
    optionalMember(w, "antialiasedLineEnable", r.antialiasedLineEnable);
    w.member("cullMode", tableText(kCullModes, uint32_t(r.cullMode)));
    optionalMember(w, "depthBias", r.depthBias);
    // The integer bias goes under the same "depthBias" key; by the view's rules only one of the
    // two is set for an API, so the key appears once.
    optionalMember(w, "depthBias", r.depthBiasInteger);
    optionalMember(w, "depthBiasClamp", r.depthBiasClamp);
    optionalMember(w, "depthClamp", r.depthClamp);
    optionalMember(w, "depthClampEnable", r.depthClampEnable);
    optionalMember(w, "depthClip", r.depthClip);
    optionalMember(w, "depthClipEnable", r.depthClipEnable);
    w.member("fillMode", tableText(kFillModes, uint32_t(r.fillMode))).member("frontCCW", r.frontCCW);
    optionalMember(w, "lineWidth", r.lineWidth);
    optionalMember(w, "multisampleEnable", r.multisampleEnable);
    optionalMember(w, "pointSize", r.pointSize);
    optionalMember(w, "rasterizerDiscard", r.rasterizerDiscard);
    optionalMember(w, "scissorEnable", r.scissorEnable);
    // Written for every API, unlike the optional members around it.
    w.member("slopeScaledDepthBias", double(r.slopeScaledDepthBias));
  });
  w.endObject();
}

void writeDepthStencil(JsonWriter &w, const PipelineStates &states) {
  w.beginObject();
  states.visitFirst([&](const auto &s) {
    const DepthStencilView d = readDepthStencil(s);
    // The key must come before writeStencilFace, which writes the bare object.
    w.key("backFace");
    writeStencilFace(w, d.backFace);
    w.member("depthEnable", d.depthEnable)
        .member("depthFunc", compareFunctionText(uint32_t(d.depthFunction)))
        .member("depthWrites", d.depthWrites)
        .key("frontFace");
    writeStencilFace(w, d.frontFace);
    w.member("stencilEnable", d.stencilEnable);
  });
  w.endObject();
}

void writeBlendState(JsonWriter &w, const PipelineStates &states) {
  BlendView b;
  // The view is read before the object opens, so whether any state exists is known when the
  // members are written; with none, b stays default: no alphaToCoverage, no independentBlend, and
  // empty blendFactor and targets arrays.
  const bool any = states.visitFirst([&](const auto &s) { b = readBlend(s); });
  w.beginObject();
  if (any) w.member("alphaToCoverage", b.alphaToCoverage);
  // Always an array, empty when the state gives no blend factor.
  w.key("blendFactor").beginArray();
  if (b.blendFactor)
    for (float f : *b.blendFactor) w.value(double(f));
  w.endArray();
  optionalMember(w, "independentBlend", b.independentBlend);
  w.key("targets").beginArray();
  if (b.blends) {
    // Counts targets from 0 in the order of the state's blends, disabled ones included, e.g. the
    // third blend gets index 2.
    int32_t index = 0;
    for (const ColorBlend &c : *b.blends) {
      w.beginObject().key("alphaBlend");
      writeEquation(w, c.alphaBlend);
      w.key("colorBlend");
      writeEquation(w, c.colorBlend);
      w.member("enabled", c.enabled)
          .member("index", index++)
          .member("logicOpEnabled", c.logicOperationEnabled)
          .member("writeMask", unsigned(c.writeMask))
          .endObject();
    }
  }
  w.endArray().endObject();
}
