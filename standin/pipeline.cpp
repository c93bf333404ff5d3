// The stand-in's pipeline state: per-event API states, descriptor accesses,
// descriptor stores and shader reflections, read from the capture's "pipeline"
// section (docs/standin/pipeline.md).
//
// Events inherit: the state at event E is the merge (JSON merge patch, in event
// order) of every entry of "events" whose eventId is at most E. Each distinct
// merged state is built once and kept for the replay's lifetime, so every
// pointer handed out stays where it is while the replay stays at an event.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "replay.h"

namespace standin {

namespace {

// The post-transform data of one stage; without an instance or view it answers for every one.
struct PostVSEntry {
  // Starts as VSIn; the PostVSEntry loader replaces it with the stage read from the record, either
  // as a word or as a number.
  MeshDataStage stage = MeshDataStage::VSIn;
  // When unset, GetPostVSData's value_or makes the entry match whatever instance is asked for; the
  // view field below works the same way.
  std::optional<uint32_t> instance;
  std::optional<uint32_t> view;
  MeshFormat data;
};

// The variables GetCBufferVariableContents returns for one block of a shader.
struct CBufferEntry {
  // GetCBufferVariableContents matches an entry on this shader id and the slot together, and the
  // first entry that matches in file order wins.
  ResourceId shader;
  uint32_t slot = 0;
  rdcarray<ShaderVariable> variables;
};

// The states built from one merged entry of "events". Each API pointer is null when the merged
// state has no object under that API's key, so a single entry can carry several API states at
// once.
struct EventPipeline {
  std::unique_ptr<GLPipe::State> gl;
  std::unique_ptr<VKPipe::State> vk;
  std::unique_ptr<D3D11Pipe::State> d3d11;
  std::unique_ptr<D3D12Pipe::State> d3d12;
  // The list GetDescriptorAccess returns unchanged, and the list sceneDraw searches for the
  // texture a pixel shader reads.
  rdcarray<DescriptorAccess> accesses;
  // Kept in file order; GetPostVSData and sceneDraw both take the first entry that matches.
  std::vector<PostVSEntry> postVS;
  std::vector<CBufferEntry> cbuffers;
};

// A store's items are keyed by byte offset, so fromStore finds element k of a range at offset + k
// * descriptorSize. An offset with no item reads as a default-constructed element.
struct DescriptorStore {
  std::map<uint64_t, Descriptor> descriptors;  // by byte offset in the store
  std::map<uint64_t, SamplerDescriptor> samplers;
  // Set only when the store's record gives a numeric "maxReturned"; fromStore then caps the
  // combined count of all ranges in one call at maxReturned.
  bool truncates = false;  // returns at most maxReturned elements per call
  size_t maxReturned = 0;
};

// Builds the ranges part of a trace line. Each range is written as offset+size x count:t type, and
// ranges are joined with commas. For example, offset 64, size 32, count 2, type 3 gives
// "64+32x2:t3". No ranges gives an empty string.
std::string rangesText(const rdcarray<DescriptorRange> &ranges) {
  std::string out;
  for (const DescriptorRange &r : ranges) {
    if (!out.empty()) out += ",";
    out += std::to_string(r.offset) + "+" + std::to_string(r.descriptorSize) + "x" + std::to_string(r.count) +
           ":t" + std::to_string(unsigned(r.type));
  }
  return out;
}

}  // namespace

// Everything read from the "pipeline" section. It is loaded once per replay by
// StandinReplay::pipeline, and the API states built from it are filled in lazily by at().
struct PipelineData {
  bool traced = true;  // "traceCalls": false leaves the pipeline calls out of the trace
  // Keyed by the numeric id. States hold raw pointers to these reflections, so entries must stay
  // in place for as long as the states are used.
  std::map<uint64_t, std::unique_ptr<ShaderReflection>> reflections;
  std::map<uint64_t, DescriptorStore> stores;
  std::optional<uint32_t> pipelineType;  // "pipelineType": what GetAPIProperties reports
  // Sorted with stable_sort, so an eventId can appear more than once, in file order. merged has
  // the same index as this vector.
  std::vector<uint32_t> eventIds;        // ascending
  std::vector<json> merged;              // the merged state of each entry of eventIds
  // Keyed by an index into eventIds/merged. An entry is created the first time at() lands on that
  // index and is never rebuilt afterwards.
  std::map<size_t, std::unique_ptr<EventPipeline>> built;

  // Returns null for an id that has no reflection registered.
  const ShaderReflection *reflection(ResourceId id) const {
    auto it = reflections.find(id.id);
    return it == reflections.end() ? nullptr : it->second.get();
  }
  const EventPipeline *at(uint32_t eventId);
};

namespace {

// The pipeline section's records; reflections are looked up in the data being loaded.
class Loader : public RecordLoader<Loader> {
 public:
  // Keeps a reference to the data, so stage records can resolve reflection ids. States are only
  // built after loadPipelineData has read every reflection.
  explicit Loader(const PipelineData &data) : m_data(data) {}
  using RecordLoader<Loader>::load;

  // A bare number or id string is a descriptor of that resource.
  void load(const json &v, Descriptor &o) const {
    // Shorthand: a record that is not an object is taken as a resource id alone, and the offset
    // and size fields are left as they were.
    if (!v.is_object()) {
      o.resource = idFrom(v);
      return;
    }
    rd(v, "resource", o.resource);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "byteSize", o.byteSize);
  }
  void load(const json &v, StencilFace &o) const {
    rd(v, "failOperation", o.failOperation);
    rd(v, "depthFailOperation", o.depthFailOperation);
    rd(v, "passOperation", o.passOperation);
    rd(v, "function", o.function);
    rd(v, "reference", o.reference);
    rd(v, "compareMask", o.compareMask);
    rd(v, "writeMask", o.writeMask);
  }
  void load(const json &v, BlendEquation &o) const {
    rd(v, "source", o.source);
    rd(v, "destination", o.destination);
    rd(v, "operation", o.operation);
  }
  void load(const json &v, ColorBlend &o) const {
    rd(v, "colorBlend", o.colorBlend);
    rd(v, "alphaBlend", o.alphaBlend);
    rd(v, "logicOperation", o.logicOperation);
    rd(v, "enabled", o.enabled);
    rd(v, "logicOperationEnabled", o.logicOperationEnabled);
    rd(v, "writeMask", o.writeMask);
  }
  void load(const json &v, DescriptorAccess &o) const {
    rd(v, "stage", o.stage);
    rd(v, "type", o.type);
    rd(v, "index", o.index);
    rd(v, "arrayElement", o.arrayElement);
    rd(v, "descriptorStore", o.descriptorStore);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "byteSize", o.byteSize);
    rd(v, "staticallyUnused", o.staticallyUnused);
  }

  // A stage's reflection: the one named by "reflection" (null for none), else
  // the one registered under the stage's shader id.
  const ShaderReflection *reflectionOf(const json &v, ResourceId shader) const {
    // With no "reflection" key, the stage's own shader id chooses the reflection. An explicit null
    // forces none, and any other value is read as an id.
    auto it = v.find("reflection");
    if (it == v.end()) return m_data.reflection(shader);
    if (it->is_null()) return nullptr;
    return m_data.reflection(idFrom(*it));
  }

  // --- OpenGL ---
  void load(const json &v, GLPipe::Shader &o) const {
    rd(v, "shaderResourceId", o.shaderResourceId);
    rd(v, "programResourceId", o.programResourceId);
    // GL stages can name only a program; in that case the program id is used to look up the
    // reflection.
    o.reflection = reflectionOf(v, o.shaderResourceId.isNull() ? o.programResourceId : o.shaderResourceId);
  }
  void load(const json &v, GLPipe::VertexBuffer &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "byteStride", o.byteStride);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "instanceDivisor", o.instanceDivisor);
  }
  void load(const json &v, GLPipe::VertexAttribute &o) const {
    rd(v, "enabled", o.enabled);
    rd(v, "boundShaderInput", o.boundShaderInput);
    rd(v, "format", o.format);
    rd(v, "vertexBufferSlot", o.vertexBufferSlot);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "genericValue", o.genericValue);
  }
  // {"float": [...]}, {"uint": [...]} or {"int": [...]}: up to four components of one view.
  void load(const json &v, GLPipe::PixelValue &o) const {
    // Each of the three lists fills its own array independently, so several of them can be given
    // together. Entries past the fourth are ignored, and components a list does not reach stay as
    // they were.
    for (size_t i = 0; i < 4; i++) {
      if (v.contains("float") && i < v["float"].size()) o.floatValue[i] = float(doubleFrom(v["float"][i]));
      if (v.contains("uint") && i < v["uint"].size()) o.uintValue[i] = v["uint"][i].get<uint32_t>();
      if (v.contains("int") && i < v["int"].size()) o.intValue[i] = v["int"][i].get<int32_t>();
    }
  }
  void load(const json &v, GLPipe::VertexInput &o) const {
    rd(v, "attributes", o.attributes);
    rd(v, "vertexBuffers", o.vertexBuffers);
    rd(v, "indexBuffer", o.indexBuffer);
    rd(v, "indexByteStride", o.indexByteStride);
    rd(v, "primitiveRestart", o.primitiveRestart);
    rd(v, "restartIndex", o.restartIndex);
    rd(v, "topology", o.topology);
  }
  void load(const json &v, GLPipe::FBO &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "colorAttachments", o.colorAttachments);
    rd(v, "depthAttachment", o.depthAttachment);
    rd(v, "stencilAttachment", o.stencilAttachment);
    rd(v, "drawBuffers", o.drawBuffers);
    rd(v, "readBuffer", o.readBuffer);
  }
  void load(const json &v, GLPipe::BlendState &o) const {
    rd(v, "blends", o.blends);
    rd(v, "blendFactor", o.blendFactor);
  }
  void load(const json &v, GLPipe::FrameBuffer &o) const {
    rd(v, "framebufferSRGB", o.framebufferSRGB);
    rd(v, "dither", o.dither);
    rd(v, "drawFBO", o.drawFBO);
    rd(v, "readFBO", o.readFBO);
    rd(v, "blendState", o.blendState);
  }
  void load(const json &v, GLPipe::RasterizerState &o) const {
    rd(v, "fillMode", o.fillMode);
    rd(v, "cullMode", o.cullMode);
    rd(v, "frontCCW", o.frontCCW);
    rd(v, "depthBias", o.depthBias);
    rd(v, "slopeScaledDepthBias", o.slopeScaledDepthBias);
    rd(v, "offsetClamp", o.offsetClamp);
    rd(v, "depthClamp", o.depthClamp);
    rd(v, "multisampleEnable", o.multisampleEnable);
    rd(v, "sampleShading", o.sampleShading);
    rd(v, "alphaToCoverage", o.alphaToCoverage);
    rd(v, "alphaToOne", o.alphaToOne);
    rd(v, "pointSize", o.pointSize);
    rd(v, "lineWidth", o.lineWidth);
  }
  void load(const json &v, Viewport &o) const {
    rd(v, "enabled", o.enabled);
    rd(v, "x", o.x);
    rd(v, "y", o.y);
    rd(v, "width", o.width);
    rd(v, "height", o.height);
    rd(v, "minDepth", o.minDepth);
    rd(v, "maxDepth", o.maxDepth);
  }
  void load(const json &v, Scissor &o) const {
    rd(v, "x", o.x);
    rd(v, "y", o.y);
    rd(v, "width", o.width);
    rd(v, "height", o.height);
    rd(v, "enabled", o.enabled);
  }
  template <typename R>
  void loadViews(const json &v, R &o) const {
    rd(v, "viewports", o.viewports);
    rd(v, "scissors", o.scissors);
  }
  void load(const json &v, GLPipe::Rasterizer &o) const {
    loadViews(v, o);
    rd(v, "state", o.state);
  }
  void load(const json &v, GLPipe::DepthState &o) const {
    rd(v, "depthEnable", o.depthEnable);
    rd(v, "depthFunction", o.depthFunction);
    rd(v, "depthWrites", o.depthWrites);
    rd(v, "depthBounds", o.depthBounds);
  }
  void load(const json &v, GLPipe::StencilState &o) const {
    rd(v, "stencilEnable", o.stencilEnable);
    rd(v, "frontFace", o.frontFace);
    rd(v, "backFace", o.backFace);
  }
  void load(const json &v, GLPipe::State &o) const {
    rd(v, "pipelineResourceId", o.pipelineResourceId);
    // A table that pairs each JSON key with its member and its stage, so the read loop below stays
    // short.
    struct {
      const char *key;
      GLPipe::Shader &shader;
      ShaderStage stage;
    } stages[] = {
        {"vertexShader", o.vertexShader, ShaderStage::Vertex},
        {"tessControlShader", o.tessControlShader, ShaderStage::TessControl},
        {"tessEvalShader", o.tessEvalShader, ShaderStage::TessEval},
        {"geometryShader", o.geometryShader, ShaderStage::Geometry},
        {"fragmentShader", o.fragmentShader, ShaderStage::Fragment},
        {"computeShader", o.computeShader, ShaderStage::Compute},
    };
    for (auto &s : stages) {
      rd(v, s.key, s.shader);
      // The stage is assigned whether or not the key exists, so every shader slot reports its own
      // stage.
      s.shader.stage = s.stage;
    }
    rd(v, "vertexInput", o.vertexInput);
    rd(v, "rasterizer", o.rasterizer);
    rd(v, "depthState", o.depthState);
    rd(v, "stencilState", o.stencilState);
    rd(v, "framebuffer", o.framebuffer);
  }

  // --- Vulkan ---
  void load(const json &v, VKPipe::Pipeline &o) const {
    rd(v, "pipelineResourceId", o.pipelineResourceId);
    rd(v, "pipelineLayoutResourceId", o.pipelineLayoutResourceId);
    rd(v, "flags", o.flags);
  }
  void load(const json &v, VKPipe::Shader &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "entryPoint", o.entryPoint);
    o.reflection = reflectionOf(v, o.resourceId);
  }
  void load(const json &v, VKPipe::VertexAttribute &o) const {
    rd(v, "location", o.location);
    rd(v, "binding", o.binding);
    rd(v, "format", o.format);
    rd(v, "byteOffset", o.byteOffset);
  }
  void load(const json &v, VKPipe::VertexBinding &o) const {
    rd(v, "vertexBufferBinding", o.vertexBufferBinding);
    rd(v, "perInstance", o.perInstance);
    rd(v, "instanceDivisor", o.instanceDivisor);
  }
  void load(const json &v, VKPipe::VertexBuffer &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "byteStride", o.byteStride);
    rd(v, "byteSize", o.byteSize);
  }
  void load(const json &v, VKPipe::VertexInput &o) const {
    rd(v, "attributes", o.attributes);
    rd(v, "bindings", o.bindings);
    rd(v, "vertexBuffers", o.vertexBuffers);
  }
  void load(const json &v, VKPipe::IndexBuffer &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "byteStride", o.byteStride);
  }
  void load(const json &v, VKPipe::InputAssembly &o) const {
    rd(v, "primitiveRestartEnable", o.primitiveRestartEnable);
    rd(v, "topology", o.topology);
    rd(v, "indexBuffer", o.indexBuffer);
  }
  void load(const json &v, VKPipe::Rasterizer &o) const {
    rd(v, "depthClampEnable", o.depthClampEnable);
    rd(v, "depthClipEnable", o.depthClipEnable);
    rd(v, "rasterizerDiscardEnable", o.rasterizerDiscardEnable);
    rd(v, "frontCCW", o.frontCCW);
    rd(v, "fillMode", o.fillMode);
    rd(v, "cullMode", o.cullMode);
    rd(v, "depthBias", o.depthBias);
    rd(v, "depthBiasClamp", o.depthBiasClamp);
    rd(v, "slopeScaledDepthBias", o.slopeScaledDepthBias);
    rd(v, "lineWidth", o.lineWidth);
  }
  void load(const json &v, VKPipe::ViewportScissor &o) const {
    rd(v, "vp", o.vp);
    rd(v, "scissor", o.scissor);
  }
  void load(const json &v, VKPipe::ViewState &o) const { rd(v, "viewportScissors", o.viewportScissors); }
  void load(const json &v, VKPipe::MultiSample &o) const {
    rd(v, "rasterSamples", o.rasterSamples);
    rd(v, "sampleShadingEnable", o.sampleShadingEnable);
    rd(v, "minSampleShading", o.minSampleShading);
    rd(v, "sampleMask", o.sampleMask);
  }
  void load(const json &v, VKPipe::ColorBlendState &o) const {
    rd(v, "alphaToCoverageEnable", o.alphaToCoverageEnable);
    rd(v, "alphaToOneEnable", o.alphaToOneEnable);
    rd(v, "blends", o.blends);
    rd(v, "blendFactor", o.blendFactor);
  }
  void load(const json &v, VKPipe::DepthStencil &o) const {
    rd(v, "depthTestEnable", o.depthTestEnable);
    rd(v, "depthWriteEnable", o.depthWriteEnable);
    rd(v, "depthBoundsEnable", o.depthBoundsEnable);
    rd(v, "depthFunction", o.depthFunction);
    rd(v, "stencilTestEnable", o.stencilTestEnable);
    rd(v, "frontFace", o.frontFace);
    rd(v, "backFace", o.backFace);
  }
  void load(const json &v, VKPipe::RenderPass &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "subpass", o.subpass);
    rd(v, "inputAttachments", o.inputAttachments);
    rd(v, "colorAttachments", o.colorAttachments);
    rd(v, "resolveAttachments", o.resolveAttachments);
    rd(v, "depthstencilAttachment", o.depthstencilAttachment);
    rd(v, "depthstencilResolveAttachment", o.depthstencilResolveAttachment);
  }
  void load(const json &v, VKPipe::Framebuffer &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "attachments", o.attachments);
    rd(v, "width", o.width);
    rd(v, "height", o.height);
    rd(v, "layers", o.layers);
  }
  void load(const json &v, VKPipe::CurrentPass &o) const {
    rd(v, "renderpass", o.renderpass);
    rd(v, "framebuffer", o.framebuffer);
  }
  // Reads the compute and graphics pipeline records first, then the stage table, then the
  // fixed-function blocks.
  void load(const json &v, VKPipe::State &o) const {
    rd(v, "compute", o.compute);
    rd(v, "graphics", o.graphics);
    struct {
      const char *key;
      VKPipe::Shader &shader;
      ShaderStage stage;
    } stages[] = {
        {"vertexShader", o.vertexShader, ShaderStage::Vertex},
        {"tessControlShader", o.tessControlShader, ShaderStage::TessControl},
        {"tessEvalShader", o.tessEvalShader, ShaderStage::TessEval},
        {"geometryShader", o.geometryShader, ShaderStage::Geometry},
        {"fragmentShader", o.fragmentShader, ShaderStage::Fragment},
        {"computeShader", o.computeShader, ShaderStage::Compute},
        {"taskShader", o.taskShader, ShaderStage::Task},
        {"meshShader", o.meshShader, ShaderStage::Mesh},
    };
    for (auto &s : stages) {
      rd(v, s.key, s.shader);
      // As in the GL loader, each Vulkan shader slot gets its stage even when the JSON omits that
      // shader.
      s.shader.stage = s.stage;
    }
    rd(v, "vertexInput", o.vertexInput);
    rd(v, "inputAssembly", o.inputAssembly);
    rd(v, "rasterizer", o.rasterizer);
    rd(v, "viewportScissor", o.viewportScissor);
    rd(v, "multisample", o.multisample);
    rd(v, "colorBlend", o.colorBlend);
    rd(v, "depthStencil", o.depthStencil);
    rd(v, "currentPass", o.currentPass);
  }

  // --- D3D11 and D3D12 share their shape in most records ---
  template <typename L>
  void loadLayout(const json &v, L &o) const {
    rd(v, "semanticName", o.semanticName);
    rd(v, "semanticIndex", o.semanticIndex);
    rd(v, "format", o.format);
    rd(v, "inputSlot", o.inputSlot);
    rd(v, "byteOffset", o.byteOffset);
    rd(v, "perInstance", o.perInstance);
    rd(v, "instanceDataStepRate", o.instanceDataStepRate);
  }
  void load(const json &v, D3D11Pipe::Layout &o) const { loadLayout(v, o); }
  void load(const json &v, D3D12Pipe::Layout &o) const { loadLayout(v, o); }
  template <typename B>
  void loadBuffer(const json &v, B &o) const {
    rd(v, "resourceId", o.resourceId);
    rd(v, "byteStride", o.byteStride);
    rd(v, "byteOffset", o.byteOffset);
  }
  void load(const json &v, D3D11Pipe::VertexBuffer &o) const { loadBuffer(v, o); }
  void load(const json &v, D3D11Pipe::IndexBuffer &o) const { loadBuffer(v, o); }
  void load(const json &v, D3D12Pipe::VertexBuffer &o) const {
    loadBuffer(v, o);
    rd(v, "byteSize", o.byteSize);
  }
  void load(const json &v, D3D12Pipe::IndexBuffer &o) const {
    loadBuffer(v, o);
    rd(v, "byteSize", o.byteSize);
  }
  template <typename S>
  void loadShader(const json &v, S &o) const {
    rd(v, "resourceId", o.resourceId);
    o.reflection = reflectionOf(v, o.resourceId);
  }
  void load(const json &v, D3D11Pipe::Shader &o) const { loadShader(v, o); }
  void load(const json &v, D3D12Pipe::Shader &o) const { loadShader(v, o); }
  template <typename D>
  void loadDepthStencil(const json &v, D &o) const {
    rd(v, "depthEnable", o.depthEnable);
    rd(v, "depthFunction", o.depthFunction);
    rd(v, "depthWrites", o.depthWrites);
    rd(v, "stencilEnable", o.stencilEnable);
    rd(v, "frontFace", o.frontFace);
    rd(v, "backFace", o.backFace);
  }
  template <typename B>
  void loadBlend(const json &v, B &o) const {
    rd(v, "alphaToCoverage", o.alphaToCoverage);
    rd(v, "independentBlend", o.independentBlend);
    rd(v, "blends", o.blends);
    rd(v, "blendFactor", o.blendFactor);
  }
  template <typename M>
  void loadOutputMerger(const json &v, M &o) const {
    rd(v, "depthStencilState", o.depthStencilState);
    rd(v, "blendState", o.blendState);
    rd(v, "renderTargets", o.renderTargets);
    rd(v, "depthTarget", o.depthTarget);
    rd(v, "depthReadOnly", o.depthReadOnly);
    rd(v, "stencilReadOnly", o.stencilReadOnly);
  }
  template <typename R>
  void loadRasterizerCommon(const json &v, R &o) const {
    rd(v, "fillMode", o.fillMode);
    rd(v, "cullMode", o.cullMode);
    rd(v, "frontCCW", o.frontCCW);
    rd(v, "depthBias", o.depthBias);
    rd(v, "depthBiasClamp", o.depthBiasClamp);
    rd(v, "slopeScaledDepthBias", o.slopeScaledDepthBias);
    rd(v, "depthClip", o.depthClip);
  }

  void load(const json &v, D3D11Pipe::InputAssembly &o) const {
    rd(v, "layouts", o.layouts);
    rd(v, "resourceId", o.resourceId);
    auto it = v.find("bytecode");
    // An absent "bytecode" leaves the field untouched, null clears it, and any other value is
    // resolved as a reflection id.
    if (it != v.end()) o.bytecode = it->is_null() ? nullptr : m_data.reflection(idFrom(*it));
    rd(v, "vertexBuffers", o.vertexBuffers);
    rd(v, "indexBuffer", o.indexBuffer);
    rd(v, "topology", o.topology);
  }
  void load(const json &v, D3D11Pipe::RasterizerState &o) const {
    loadRasterizerCommon(v, o);
    rd(v, "resourceId", o.resourceId);
    rd(v, "scissorEnable", o.scissorEnable);
    rd(v, "multisampleEnable", o.multisampleEnable);
    rd(v, "antialiasedLines", o.antialiasedLines);
  }
  void load(const json &v, D3D11Pipe::Rasterizer &o) const {
    loadViews(v, o);
    rd(v, "state", o.state);
  }
  void load(const json &v, D3D11Pipe::DepthStencilState &o) const {
    loadDepthStencil(v, o);
    rd(v, "resourceId", o.resourceId);
  }
  void load(const json &v, D3D11Pipe::BlendState &o) const {
    loadBlend(v, o);
    rd(v, "resourceId", o.resourceId);
    rd(v, "sampleMask", o.sampleMask);
  }
  void load(const json &v, D3D11Pipe::OutputMerger &o) const { loadOutputMerger(v, o); }
  void load(const json &v, D3D11Pipe::State &o) const {
    rd(v, "inputAssembly", o.inputAssembly);
    struct {
      const char *key;
      D3D11Pipe::Shader &shader;
      ShaderStage stage;
    } stages[] = {
        {"vertexShader", o.vertexShader, ShaderStage::Vertex},
        {"hullShader", o.hullShader, ShaderStage::Hull},
        {"domainShader", o.domainShader, ShaderStage::Domain},
        {"geometryShader", o.geometryShader, ShaderStage::Geometry},
        {"pixelShader", o.pixelShader, ShaderStage::Pixel},
        {"computeShader", o.computeShader, ShaderStage::Compute},
    };
    for (auto &s : stages) {
      rd(v, s.key, s.shader);
      s.shader.stage = s.stage;
    }
    rd(v, "rasterizer", o.rasterizer);
    rd(v, "outputMerger", o.outputMerger);
  }

  void load(const json &v, D3D12Pipe::InputAssembly &o) const {
    rd(v, "layouts", o.layouts);
    rd(v, "vertexBuffers", o.vertexBuffers);
    rd(v, "indexBuffer", o.indexBuffer);
    rd(v, "indexStripCutValue", o.indexStripCutValue);
    rd(v, "topology", o.topology);
  }
  void load(const json &v, D3D12Pipe::RasterizerState &o) const {
    loadRasterizerCommon(v, o);
    rd(v, "conservativeRasterization", o.conservativeRasterization);
  }
  void load(const json &v, D3D12Pipe::Rasterizer &o) const {
    // Unlike D3D11, the D3D12 rasterizer block also carries the sample mask alongside the
    // viewports and scissors.
    rd(v, "sampleMask", o.sampleMask);
    loadViews(v, o);
    rd(v, "state", o.state);
  }
  void load(const json &v, D3D12Pipe::DepthStencilState &o) const {
    loadDepthStencil(v, o);
    rd(v, "depthBoundsEnable", o.depthBoundsEnable);
  }
  void load(const json &v, D3D12Pipe::BlendState &o) const { loadBlend(v, o); }
  void load(const json &v, D3D12Pipe::OutputMerger &o) const { loadOutputMerger(v, o); }
  // Reads the two top-level ids, then the eight stage slots (D3D11's six plus amplification and
  // mesh), then the fixed-function blocks.
  void load(const json &v, D3D12Pipe::State &o) const {
    rd(v, "pipelineResourceId", o.pipelineResourceId);
    rd(v, "rootSignatureResourceId", o.rootSignatureResourceId);
    struct {
      const char *key;
      D3D12Pipe::Shader &shader;
      ShaderStage stage;
    } stages[] = {
        {"vertexShader", o.vertexShader, ShaderStage::Vertex},
        {"hullShader", o.hullShader, ShaderStage::Hull},
        {"domainShader", o.domainShader, ShaderStage::Domain},
        {"geometryShader", o.geometryShader, ShaderStage::Geometry},
        {"pixelShader", o.pixelShader, ShaderStage::Pixel},
        {"computeShader", o.computeShader, ShaderStage::Compute},
        {"ampShader", o.ampShader, ShaderStage::Amplification},
        {"meshShader", o.meshShader, ShaderStage::Mesh},
    };
    for (auto &s : stages) {
      rd(v, s.key, s.shader);
      s.shader.stage = s.stage;
    }
    rd(v, "inputAssembly", o.inputAssembly);
    rd(v, "rasterizer", o.rasterizer);
    rd(v, "outputMerger", o.outputMerger);
  }

  // --- reflections and descriptor stores ---
  void load(const json &v, SigParameter &o) const {
    rd(v, "varName", o.varName);
    rd(v, "semanticName", o.semanticName);
    rd(v, "semanticIndex", o.semanticIndex);
    rd(v, "regIndex", o.regIndex);
    rd(v, "systemValue", o.systemValue);
    rd(v, "compCount", o.compCount);
    rd(v, "varType", o.varType);
  }
  void load(const json &v, ShaderResource &o) const {
    rd(v, "name", o.name);
    rd(v, "fixedBindNumber", o.fixedBindNumber);
    rd(v, "fixedBindSetOrSpace", o.fixedBindSetOrSpace);
    rd(v, "bindArraySize", o.bindArraySize);
    rd(v, "isTexture", o.isTexture);
    rd(v, "hasSampler", o.hasSampler);
    rd(v, "isInputAttachment", o.isInputAttachment);
  }
  void load(const json &v, ShaderSampler &o) const {
    rd(v, "name", o.name);
    rd(v, "fixedBindNumber", o.fixedBindNumber);
    rd(v, "fixedBindSetOrSpace", o.fixedBindSetOrSpace);
    rd(v, "bindArraySize", o.bindArraySize);
  }
  // A variable is given by its name, or as an object.
  void load(const json &v, ShaderConstant &o) const {
    // A bare string is treated as the variable's name, with the remaining fields left at their
    // defaults.
    if (v.is_string()) {
      o.name = rdcstr(v.get<std::string>());
      return;
    }
    rd(v, "name", o.name);
    rd(v, "byteOffset", o.byteOffset);
  }
  void load(const json &v, ConstantBlock &o) const {
    rd(v, "name", o.name);
    auto vars = v.find("variables");
    // A numeric "variables" only sets how many entries there are. For example, 3 gives three
    // default-constructed, unnamed constants.
    if (vars != v.end() && vars->is_number())
      o.variables.resize(vars->get<size_t>());  // only a count
    else
      rd(v, "variables", o.variables);
    rd(v, "fixedBindNumber", o.fixedBindNumber);
    rd(v, "fixedBindSetOrSpace", o.fixedBindSetOrSpace);
    rd(v, "bindArraySize", o.bindArraySize);
    rd(v, "byteSize", o.byteSize);
    rd(v, "bufferBacked", o.bufferBacked);
    rd(v, "inlineDataBytes", o.inlineDataBytes);
    rd(v, "compileConstants", o.compileConstants);
  }
  void load(const json &v, ShaderReflection &o) const {
    rd(v, "entryPoint", o.entryPoint);
    rd(v, "stage", o.stage);
    rd(v, "inputSignature", o.inputSignature);
    rd(v, "readOnlyResources", o.readOnlyResources);
    rd(v, "samplers", o.samplers);
    rd(v, "constantBlocks", o.constantBlocks);
  }
  // --- post-transform data and constant-block contents ---
  void load(const json &v, MeshFormat &o) const {
    rd(v, "indexResourceId", o.indexResourceId);
    rd(v, "indexByteOffset", o.indexByteOffset);
    rd(v, "indexByteStride", o.indexByteStride);
    rd(v, "baseVertex", o.baseVertex);
    rd(v, "vertexResourceId", o.vertexResourceId);
    rd(v, "vertexByteOffset", o.vertexByteOffset);
    rd(v, "vertexByteStride", o.vertexByteStride);
    rd(v, "format", o.format);
    rd(v, "topology", o.topology);
    rd(v, "numIndices", o.numIndices);
  }
  void load(const json &v, PostVSEntry &o) const {
    // Only "vsout" and "gsout" are recognised words; any other string falls back to VSIn. A
    // non-string value is read as the enum itself.
    if (auto s = v.find("stage"); s != v.end() && s->is_string()) {
      std::string word = s->get<std::string>();
      o.stage = word == "vsout"   ? MeshDataStage::VSOut
                : word == "gsout" ? MeshDataStage::GSOut
                                  : MeshDataStage::VSIn;
    } else {
      rd(v, "stage", o.stage);
    }
    // instance and view are set only when their keys exist, which is what lets an entry match any
    // instance or view.
    if (v.contains("instance")) o.instance = v["instance"].get<uint32_t>();
    if (v.contains("view")) o.view = v["view"].get<uint32_t>();
    // The MeshFormat fields sit in the same object as "stage", not in a nested one.
    load(v, o.data);
  }
  // The value as lists per view: {"f32": [...]}, "f64", "u32", "s32", "u64", "s64",
  // "u16" (also half bit patterns), "s16", "u8", "s8"; floats also "NaN", "Inf", "-Inf".
  void load(const json &v, ShaderValue &o) const {
    // Fills at most 16 elements of the chosen array. Floating types go through doubleFrom, which
    // is where the "NaN"/"Inf" words are handled, while integer types use the json get of their
    // own width.
    auto fill = [&](const char *key, auto *out) {
      auto it = v.find(key);
      if (it == v.end()) return;
      for (size_t i = 0; i < 16 && i < it->size(); i++) {
        using T = std::remove_reference_t<decltype(out[0])>;
        if constexpr (std::is_floating_point_v<T>)
          out[i] = T(doubleFrom((*it)[i]));
        else
          out[i] = (*it)[i].template get<T>();
      }
    };
    fill("f32", o.f32v);
    fill("f64", o.f64v);
    fill("u32", o.u32v);
    fill("s32", o.s32v);
    fill("u64", o.u64v);
    fill("s64", o.s64v);
    fill("u16", o.u16v);
    fill("s16", o.s16v);
    fill("u8", o.u8v);
    fill("s8", o.s8v);
  }
  void load(const json &v, ShaderVariable &o) const {
    rd(v, "name", o.name);
    rd(v, "rows", o.rows);
    rd(v, "columns", o.columns);
    rd(v, "type", o.type);
    rd(v, "flags", o.flags);
    // "rowMajor": true adds the row-major flag on top of whatever "flags" set; false leaves the
    // flags as they were.
    if (v.value("rowMajor", false)) o.flags |= uint32_t(ShaderVariableFlags::RowMajorMatrix);
    rd(v, "value", o.value);
    rd(v, "members", o.members);
  }
  void load(const json &v, CBufferEntry &o) const {
    rd(v, "shader", o.shader);
    rd(v, "slot", o.slot);
    rd(v, "variables", o.variables);
  }

  void load(const json &v, TextureFilter &o) const {
    rd(v, "minify", o.minify);
    rd(v, "magnify", o.magnify);
    rd(v, "mip", o.mip);
  }
  void load(const json &v, SamplerDescriptor &o) const {
    rd(v, "object", o.object);
    rd(v, "addressU", o.addressU);
    rd(v, "addressV", o.addressV);
    rd(v, "addressW", o.addressW);
    rd(v, "compareFunction", o.compareFunction);
    rd(v, "filter", o.filter);
    rd(v, "maxAnisotropy", o.maxAnisotropy);
    rd(v, "maxLOD", o.maxLOD);
    rd(v, "minLOD", o.minLOD);
    rd(v, "mipBias", o.mipBias);
  }

 private:
  const PipelineData &m_data;
};

// A missing or non-object section leaves the defaults in place: traced, no pipelineType, and no
// events, so at() returns null for every event.
void loadPipelineData(const json &capture, PipelineData &d) {
  auto section = capture.find("pipeline");
  if (section == capture.end() || !section->is_object()) return;
  const json &p = *section;
  Loader loader(d);
  // Tracing stays on unless the section explicitly turns it off.
  d.traced = p.value("traceCalls", true);
  // Only a numeric value is used; anything else leaves the type to be inferred per event.
  if (auto it = p.find("pipelineType"); it != p.end() && it->is_number()) d.pipelineType = it->get<uint32_t>();

  if (auto it = p.find("reflections"); it != p.end()) {
    for (auto r = it->begin(); r != it->end(); ++r) {
      auto refl = std::make_unique<ShaderReflection>();
      // The object key is the shader's id in text form. The same id is also the map key and the
      // reflection's own resourceId.
      refl->resourceId = idFromText(r.key());
      loader.load(r.value(), *refl);
      d.reflections[refl->resourceId.id] = std::move(refl);
    }
  }

  if (auto it = p.find("descriptorStores"); it != p.end()) {
    for (auto s = it->begin(); s != it->end(); ++s) {
      // operator[] creates the store even when it has no items. A known but empty store then
      // answers with default elements rather than an empty array.
      DescriptorStore &store = d.stores[idFromText(s.key()).id];
      const json &v = s.value();
      // A present but non-numeric maxReturned leaves the store untruncated.
      if (v.contains("maxReturned") && v["maxReturned"].is_number()) {
        store.truncates = true;
        store.maxReturned = v["maxReturned"].get<size_t>();
      }
      for (const json &e : v.value("descriptors", json::array())) {
        Descriptor desc;
        loader.load(e, desc);
        // Items without an "offset" go to offset 0, and a later item at the same offset replaces
        // the earlier one.
        store.descriptors[e.value("offset", uint64_t(0))] = desc;
      }
      for (const json &e : v.value("samplers", json::array())) {
        SamplerDescriptor samp;
        loader.load(e, samp);
        store.samplers[e.value("offset", uint64_t(0))] = samp;
      }
    }
  }

  // Builds a snapshot of the running merged state for every entry, in eventId order.
  if (auto it = p.find("events"); it != p.end()) {
    std::vector<const json *> entries;
    for (const json &e : *it) entries.push_back(&e);
    // Entries without an eventId count as 0. Stable sorting keeps file order among equal ids, so
    // merge-patch order stays predictable.
    std::stable_sort(entries.begin(), entries.end(), [](const json *a, const json *b) {
      return a->value("eventId", 0u) < b->value("eventId", 0u);
    });
    json state = json::object();
    for (const json *e : entries) {
      json patch = *e;
      // The eventId is removed so it never becomes part of the state.
      patch.erase("eventId");
      // A merge patch replaces objects key by key and removes keys set to null. For example,
      // {"OpenGL":{...}} at 10 and {"postVS":[...]} at 20 give a state at 20 that holds both.
      state.merge_patch(patch);
      d.eventIds.push_back(e->value("eventId", 0u));
      // Each entry stores a full copy, so at() can build any event's state without replaying the
      // earlier patches.
      d.merged.push_back(state);
    }
  }
}

// Returns null when the API key is absent or not an object; that null is how sceneDraw and
// GetAPIProperties tell which API an event uses.
template <typename T>
std::unique_ptr<T> buildState(const Loader &loader, const json &merged, const char *key) {
  auto it = merged.find(key);
  if (it == merged.end() || !it->is_object()) return nullptr;
  auto state = std::make_unique<T>();
  loader.load(*it, *state);
  return state;
}

// Each traced call also checks the world file; a benchmark's capture turns both off.
template <typename Line>
void traceCall(const PipelineData &d, Line line) {
  // The line is only built when tracing is on, so the string formatting costs nothing when tracing
  // is off.
  if (d.traced) trace(line());
}

// Returns the elements of every range in order, capped at maxReturned when the store truncates.
// For example, ranges {0, size 8, count 3} and {64, size 8, count 2} with maxReturned 4 read
// offsets 0, 8, 16 and 64, then stop.
template <typename T>
rdcarray<T> fromStore(const DescriptorStore &store, const std::map<uint64_t, T> &items,
                      const rdcarray<DescriptorRange> &ranges) {
  rdcarray<T> out;
  size_t total = 0;
  for (const DescriptorRange &r : ranges) total += r.count;
  if (store.truncates) total = std::min(total, store.maxReturned);
  out.reserve(total);
  for (const DescriptorRange &r : ranges) {
    // The offset is computed in 64 bits so a large element index times descriptorSize cannot wrap
    // around in 32 bits.
    for (uint32_t k = 0; k < r.count && out.size() < total; k++) {
      auto it = items.find(uint64_t(r.offset) + uint64_t(k) * r.descriptorSize);
      // An offset with no item still takes up its place as a default element, so positions line up
      // with the requested ranges.
      out.push_back(it == items.end() ? T() : it->second);
    }
  }
  return out;
}

}  // namespace

// Finds the last entry whose eventId is at most eventId. For example, with eventIds [5,10,10,20]
// and event 12, upper_bound lands on index 3 and entry 2, the second 10, whose merge already
// includes the first. Event 3 lands on begin, so the result is null.
const EventPipeline *PipelineData::at(uint32_t eventId) {
  auto next = std::upper_bound(eventIds.begin(), eventIds.end(), eventId);
  if (next == eventIds.begin()) return nullptr;
  size_t entry = size_t(next - eventIds.begin()) - 1;
  // operator[] inserts an empty slot on the first visit, and the block below fills it. Later calls
  // return the same pointer.
  std::unique_ptr<EventPipeline> &slot = built[entry];
  if (!slot) {
    const json &m = merged[entry];
    Loader loader(*this);
    slot = std::make_unique<EventPipeline>();
    slot->gl = buildState<GLPipe::State>(loader, m, "OpenGL");
    slot->vk = buildState<VKPipe::State>(loader, m, "Vulkan");
    slot->d3d11 = buildState<D3D11Pipe::State>(loader, m, "D3D11");
    slot->d3d12 = buildState<D3D12Pipe::State>(loader, m, "D3D12");
    // Lists are read only when they are arrays; otherwise they stay empty.
    if (auto it = m.find("descriptorAccess"); it != m.end() && it->is_array()) loader.load(*it, slot->accesses);
    if (auto it = m.find("postVS"); it != m.end() && it->is_array())
      for (const json &e : *it) loader.load(e, slot->postVS.emplace_back());
    if (auto it = m.find("cbuffers"); it != m.end() && it->is_array())
      for (const json &e : *it) loader.load(e, slot->cbuffers.emplace_back());
  }
  return slot.get();
}

// Returns false only when no entry covers the event. Otherwise it returns true, even if the event
// gave no geometry, viewport or texture.
bool StandinReplay::sceneDraw(uint32_t eventId, SceneDraw &out) {
  PipelineData &data = pipeline();
  const EventPipeline *e = data.at(eventId);
  if (!e) return false;
  // The geometry is the first VSIn post-transform entry, with its instance and view ignored.
  for (const PostVSEntry &p : e->postVS)
    if (p.stage == MeshDataStage::VSIn) {
      out.geometry = p.data;
      out.hasGeometry = true;
      break;
    }
  // The transform is the first 4 x 4 float matrix among the event's constants.
  for (const CBufferEntry &cb : e->cbuffers)
    for (const ShaderVariable &v : cb.variables) {
      // Every variable is added to the constants, including those that come after the transform
      // has been found.
      out.constants.push_back(v);
      if (out.hasTransform || v.type != VarType::Float || v.rows != 4 || v.columns != 4) continue;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out.transform[r * 4 + c] = v.value.f32v[v.RowMajor() ? r * 4 + c : c * 4 + r];
      out.hasTransform = true;
    }
  // Vulkan is handled separately below because its viewports sit inside viewportScissors entries.
  auto firstViewport = [&](const rdcarray<Viewport> &list) {
    if (list.empty()) return;
    out.viewport = list[0];
    out.hasViewport = true;
  };
  // When an entry carries several API states, the first present in this order (GL, Vulkan, D3D11,
  // D3D12) supplies the shader and viewport.
  if (e->gl) {
    const GLPipe::Shader &fs = e->gl->fragmentShader;
    out.pixelShader = fs.shaderResourceId.isNull() ? fs.programResourceId : fs.shaderResourceId;
    firstViewport(e->gl->rasterizer.viewports);
  } else if (e->vk) {
    out.pixelShader = e->vk->fragmentShader.resourceId;
    if (!e->vk->viewportScissor.viewportScissors.empty()) {
      out.viewport = e->vk->viewportScissor.viewportScissors[0].vp;
      out.hasViewport = true;
    }
  } else if (e->d3d11) {
    out.pixelShader = e->d3d11->pixelShader.resourceId;
    firstViewport(e->d3d11->rasterizer.viewports);
  } else if (e->d3d12) {
    out.pixelShader = e->d3d12->pixelShader.resourceId;
    firstViewport(e->d3d12->rasterizer.viewports);
  }
  // The texture is the first pixel-stage image or image-sampler access that is not statically
  // unused. Its store and exact byte offset must resolve to a descriptor with a non-null resource.
  for (const DescriptorAccess &a : e->accesses) {
    if (a.stage != ShaderStage::Pixel || a.staticallyUnused ||
        (a.type != DescriptorType::Image && a.type != DescriptorType::ImageSampler))
      continue;
    auto store = data.stores.find(a.descriptorStore.id);
    if (store == data.stores.end()) continue;
    auto d = store->second.descriptors.find(a.byteOffset);
    if (d == store->second.descriptors.end() || d->second.resource.isNull()) continue;
    out.texture = d->second.resource;
    break;
  }
  return true;
}

// Loads the section on the first call, so every pipeline call after that shares one PipelineData
// for the rest of the replay.
PipelineData &StandinReplay::pipeline() {
  if (!m_pipeline) {
    auto data = std::make_shared<PipelineData>();
    loadPipelineData(capture(), *data);
    m_pipeline = std::move(data);
  }
  return *m_pipeline;
}

// Traces first, then reads the state at the replay's current event. It returns null when no entry
// covers that event or the entry has no OpenGL object.
const GLPipe::State *StandinReplay::GetGLPipelineState() {
  traceCall(pipeline(), [] { return std::string("GetGLPipelineState"); });
  const EventPipeline *e = pipeline().at(m_eventId);
  return e ? e->gl.get() : nullptr;
}

const VKPipe::State *StandinReplay::GetVulkanPipelineState() {
  traceCall(pipeline(), [] { return std::string("GetVulkanPipelineState"); });
  const EventPipeline *e = pipeline().at(m_eventId);
  return e ? e->vk.get() : nullptr;
}

const D3D11Pipe::State *StandinReplay::GetD3D11PipelineState() {
  traceCall(pipeline(), [] { return std::string("GetD3D11PipelineState"); });
  const EventPipeline *e = pipeline().at(m_eventId);
  return e ? e->d3d11.get() : nullptr;
}

const D3D12Pipe::State *StandinReplay::GetD3D12PipelineState() {
  traceCall(pipeline(), [] { return std::string("GetD3D12PipelineState"); });
  const EventPipeline *e = pipeline().at(m_eventId);
  return e ? e->d3d12.get() : nullptr;
}

rdcarray<DescriptorAccess> StandinReplay::GetDescriptorAccess() {
  traceCall(pipeline(), [] { return std::string("GetDescriptorAccess"); });
  const EventPipeline *e = pipeline().at(m_eventId);
  // Returns a copy of the event's access list, or an empty list when no entry covers the event.
  return e ? e->accesses : rdcarray<DescriptorAccess>();
}

rdcarray<Descriptor> StandinReplay::GetDescriptors(ResourceId descriptorStore,
                                                   const rdcarray<DescriptorRange> &ranges) {
  traceCall(pipeline(), [&] { return "GetDescriptors store=" + std::to_string(descriptorStore.id) + " ranges=" + rangesText(ranges); });
  auto it = pipeline().stores.find(descriptorStore.id);
  // An unknown store id gives an empty array. A known store instead gives one element per
  // requested slot, up to its cap.
  if (it == pipeline().stores.end()) return {};
  return fromStore(it->second, it->second.descriptors, ranges);
}

rdcarray<SamplerDescriptor> StandinReplay::GetSamplerDescriptors(ResourceId descriptorStore,
                                                                 const rdcarray<DescriptorRange> &ranges) {
  traceCall(pipeline(), [&] {
    return "GetSamplerDescriptors store=" + std::to_string(descriptorStore.id) + " ranges=" + rangesText(ranges);
  });
  auto it = pipeline().stores.find(descriptorStore.id);
  if (it == pipeline().stores.end()) return {};
  return fromStore(it->second, it->second.samplers, ranges);
}

// Unlike the state getters, the lookups here match on instance, view and stage rather than
// returning the whole list.
MeshFormat StandinReplay::GetPostVSData(uint32_t instance, uint32_t view, MeshDataStage stage) {
  traceCall(pipeline(), [&] {
    return "GetPostVSData instance=" + std::to_string(instance) + " view=" + std::to_string(view) +
           " stage=" + std::to_string(uint32_t(stage));
  });
  const EventPipeline *e = pipeline().at(m_eventId);
  if (!e) return MeshFormat();
  for (const PostVSEntry &p : e->postVS)
    if (p.stage == stage && p.instance.value_or(instance) == instance && p.view.value_or(view) == view) return p.data;
  return MeshFormat();
}

// Only the shader and the slot choose the result; the other arguments appear only in the trace
// line.
rdcarray<ShaderVariable> StandinReplay::GetCBufferVariableContents(ResourceId pipelineId, ResourceId shader,
                                                                   ShaderStage stage, const rdcstr &entryPoint,
                                                                   uint32_t cbufferSlot, ResourceId buffer,
                                                                   uint64_t offset, uint64_t length) {
  traceCall(pipeline(), [&] {
    return "GetCBufferVariableContents pipe=" + std::to_string(pipelineId.id) + " shader=" + std::to_string(shader.id) +
           " stage=" + std::to_string(unsigned(stage)) + " entry=" + std::string(entryPoint.c_str(), entryPoint.size()) +
           " slot=" + std::to_string(cbufferSlot) + " buf=" + std::to_string(buffer.id) + " off=" +
           std::to_string(offset) + " len=" + std::to_string(length);
  });
  const EventPipeline *e = pipeline().at(m_eventId);
  if (!e) return {};
  for (const CBufferEntry &c : e->cbuffers)
    if (c.shader == shader && c.slot == cbufferSlot) return c.variables;
  return {};
}

// The API of the state at the current event (the first of OpenGL, Vulkan,
// D3D11, D3D12 there), unless the section names a pipelineType.
APIProperties StandinReplay::GetAPIProperties() {
  APIProperties props;
  // An explicit "pipelineType" applies to every event and takes precedence over the per-event
  // inference.
  if (pipeline().pipelineType) {
    props.pipelineType = GraphicsAPI(*pipeline().pipelineType);
  } else if (const EventPipeline *e = pipeline().at(m_eventId)) {
    // D3D12 is reported only when the entry has D3D12 state and no D3D11 state. An entry with none
    // of the four states also reports D3D11, while having no entry at all leaves the default.
    props.pipelineType = e->gl                   ? GraphicsAPI::OpenGL
                         : e->vk                 ? GraphicsAPI::Vulkan
                         : e->d3d12 && !e->d3d11 ? GraphicsAPI::D3D12
                                                 : GraphicsAPI::D3D11;
  }
  // The local renderer is reported as the same API as the pipeline type.
  props.localRenderer = props.pipelineType;
  // Traced after the type is chosen so that the trace line records the result.
  traceCall(pipeline(), [&] { return "GetAPIProperties -> " + std::to_string(uint32_t(props.pipelineType)); });
  return props;
}

}  // namespace standin
