// The pipeline state at the replay's current event, read through one reader
// per API. Every query that looks at an event's pipeline reads it here: the
// getPipelineState sections, the bound shader stages, mesh data (vertex input,
// index and vertex buffers), the current-draw preview and the drawcall overlay
// (framebuffer colour targets), constant buffers (the bound stages and their
// constant blocks) and shaders at an event (the stage shaders).
//
// How to use it:
//   PipelineStates states = PipelineStates::read();      // four library calls
//   std::vector<StageShader> stages;
//   states.visit([&](const auto &s) { readStageShaders(s, stages); });
//   FramebufferTargets fb;
//   states.visit([&](const auto &s) { readFramebuffer(s, fb); });
//   states.visitFirst([&](const auto &s) { RasterizerView r = readRasterizer(s); ... });
//   states.visitApi(g_replay->GetAPIProperties().pipelineType, [&](const auto &s) { ... });
//
// A capture has exactly one API state; a replay that answers for several is
// read state by state (visit) and the results add up, or only the first state
// counts (visitFirst), or only the state of the API the replay reports
// (visitApi), as each section has always done. Each read* function
// has one overload per API state type, each API's in its own file
// (pipeline_api_gl.cpp, pipeline_api_vulkan.cpp, pipeline_api_d3d.cpp), so a
// new query adds its reading there, once per API, and never branches on the
// API itself. Everything returned borrows from the replay: valid while it stays
// at the event. Request thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replay/replay_controller.h"

// The four API states of the event; for a capture exactly one is not null.
struct PipelineStates {
  const GLPipe::State *gl = nullptr;
  const VKPipe::State *vk = nullptr;
  const D3D11Pipe::State *d3d11 = nullptr;
  const D3D12Pipe::State *d3d12 = nullptr;

  // Asks the active replay for the states, in the order OpenGL, Vulkan, D3D11,
  // D3D12, one call each. Needs an active replay.
  static PipelineStates read();

  bool any() const { return gl || vk || d3d11 || d3d12; }
  // A compute shader is bound in some state (for OpenGL its own shader id, not a program).
  bool computeShaderBound() const;

  // Calls f(state) for each state there is, in the order of read().
  template <typename F>
  void visit(F &&f) const {
    if (gl) f(*gl);
    if (vk) f(*vk);
    if (d3d11) f(*d3d11);
    if (d3d12) f(*d3d12);
  }
  // Calls f(state) for the first state there is only; false when there is none.
  template <typename F>
  bool visitFirst(F &&f) const {
    if (gl) f(*gl);
    else if (vk) f(*vk);
    else if (d3d11) f(*d3d11);
    else if (d3d12) f(*d3d12);
    else return false;
    return true;
  }
  // Calls f(state) for the state of the API the replay reports, when there is
  // one; false when there is none (another API's state counts for nothing).
  template <typename F>
  bool visitApi(GraphicsAPI api, F &&f) const {
    if (api == GraphicsAPI::OpenGL && gl) f(*gl);
    else if (api == GraphicsAPI::Vulkan && vk) f(*vk);
    else if (api == GraphicsAPI::D3D11 && d3d11) f(*d3d11);
    else if (api == GraphicsAPI::D3D12 && d3d12) f(*d3d12);
    else return false;
    return true;
  }
};

// The API's name as replies give it: "OpenGL", "Vulkan", "D3D11", "D3D12".
const char *apiName(const GLPipe::State &);
const char *apiName(const VKPipe::State &);
const char *apiName(const D3D11Pipe::State &);
const char *apiName(const D3D12Pipe::State &);

// One shader stage of the state, bound or not.
struct StageShader {
  ShaderStage stage = ShaderStage::Vertex;
  // The API family's stage word: "vertex", "tessCtrl", "tessEval", "geometry",
  // "fragment", "compute" for OpenGL and Vulkan; "vertex", "hull", "domain",
  // "geometry", "pixel", "compute" for D3D11 and D3D12.
  const char *word = "";
  ResourceId shader;    // 0: unbound. OpenGL: the separate shader, else the stage's program
  ResourceId program;   // OpenGL's program of the stage; 0 for the other APIs
  ResourceId pipeline;  // as the library's shader calls expect it: OpenGL's program pipeline (else
                        // the program), Vulkan's graphics or compute pipeline, D3D12's pipeline; 0 for D3D11
  const ShaderReflection *reflection = nullptr;
};
// Appends the six stages in stage order (vertex to compute), unbound ones included.
void readStageShaders(const GLPipe::State &, std::vector<StageShader> &out);
void readStageShaders(const VKPipe::State &, std::vector<StageShader> &out);
void readStageShaders(const D3D11Pipe::State &, std::vector<StageShader> &out);
void readStageShaders(const D3D12Pipe::State &, std::vector<StageShader> &out);

// The framebuffer targets the state names.
struct FramebufferTargets {
  // Colour targets in the API's order, 0 ids and repeats included: OpenGL's
  // draw buffers, Vulkan's colour then resolve attachments, D3D's render targets.
  std::vector<ResourceId> colors;
  // The colour attachments themselves, in attachment order, as the overlay
  // paths take them: OpenGL's draw framebuffer's colour attachments, Vulkan's
  // framebuffer attachments the render pass names as colours (no resolves),
  // D3D's render targets.
  std::vector<ResourceId> colorAttachments;
  ResourceId depth;         // Vulkan: the depth-stencil attachment
  ResourceId depthResolve;  // Vulkan only
  ResourceId stencil;       // OpenGL's stencil attachment; Vulkan: the depth-stencil attachment
};
// Appends the colour targets; sets depth, depthResolve and stencil where the
// state has one (not 0) and leaves them as they are otherwise.
void readFramebuffer(const GLPipe::State &, FramebufferTargets &out);
void readFramebuffer(const VKPipe::State &, FramebufferTargets &out);
void readFramebuffer(const D3D11Pipe::State &, FramebufferTargets &out);
void readFramebuffer(const D3D12Pipe::State &, FramebufferTargets &out);

// The state's first viewport and first scissor, each where the state has one
// (Vulkan: the viewport and scissor of its first viewport-scissor pair).
struct FirstViewportScissor {
  std::optional<Viewport> viewport;
  std::optional<Scissor> scissor;
};
FirstViewportScissor readFirstViewportScissor(const GLPipe::State &);
FirstViewportScissor readFirstViewportScissor(const VKPipe::State &);
FirstViewportScissor readFirstViewportScissor(const D3D11Pipe::State &);
FirstViewportScissor readFirstViewportScissor(const D3D12Pipe::State &);

struct VertexBufferBinding {
  ResourceId resource;  // 0: nothing bound in this slot
  uint32_t byteStride = 0;
  uint64_t byteOffset = 0;
};

struct VertexAttributeInput {
  // The shader input's name where the reflection gives it, "attr<i>" for
  // OpenGL and Vulkan without one; D3D: the semantic, its index appended when not 0.
  std::string name;
  int64_t location = 0;  // OpenGL's bound shader input (-1: none), Vulkan's location, D3D's semantic index
  uint32_t slot = 0;     // the vertex buffer slot (Vulkan: the binding)
  ResourceFormat format;
  uint32_t byteOffset = 0;  // D3D's "follows the previous element" offsets resolved
  bool enabled = true;
  bool perInstance = false;
  uint32_t instanceRate = 0;
  bool used = true;  // the vertex shader reads it (always true without a reflection, and for OpenGL)
};

struct VertexInputState {
  std::vector<VertexBufferBinding> vertexBuffers;  // in slot order, unbound slots included
  std::vector<VertexAttributeInput> attributes;
  ResourceId indexBuffer;
  uint32_t indexStride = 0;  // bytes per index
  std::optional<Topology> topology;
  bool primitiveRestart = false;
  uint64_t restartIndex = 0;
  uint64_t indexByteOffset = 0;  // of the index buffer's binding; OpenGL has none
};
// Appends the buffers and attributes; OpenGL sets the index buffer, Vulkan and
// D3D set it when they have one (not 0); each sets the index stride and the
// topology, and every API but D3D11 the primitive restart.
void readVertexInput(const GLPipe::State &, VertexInputState &out);
void readVertexInput(const VKPipe::State &, VertexInputState &out);
void readVertexInput(const D3D11Pipe::State &, VertexInputState &out);
void readVertexInput(const D3D12Pipe::State &, VertexInputState &out);

// A vertex attribute as the mesh data reads it: the buffer binding it reads and
// the constant it takes instead when it is generic. Names and `used` follow the
// mesh data's own rules (D3D: a semantic name other elements share, letter case
// aside, carries its index; the signature is matched regardless of case).
struct MeshAttribute {
  std::string name;
  ResourceId vertexBufferId;  // 0: reads no buffer
  uint64_t byteOffset = 0;    // the binding's offset into the buffer
  uint32_t byteStride = 0;
  uint32_t relativeOffset = 0;
  ResourceFormat format{.type = ResourceFormatType::Undefined};  // until something sets it
  bool perInstance = false;
  uint32_t instanceRate = 0;
  bool used = false;
  bool genericEnabled = false;
  GLPipe::PixelValue genericValue{};
  int32_t genericKind = 0;  // 0 float, 1 unsigned, 2 signed
};
// Appends the attributes of the state's vertex input, in its order.
void readMeshAttributes(const GLPipe::State &, std::vector<MeshAttribute> &out);
void readMeshAttributes(const VKPipe::State &, std::vector<MeshAttribute> &out);
void readMeshAttributes(const D3D11Pipe::State &, std::vector<MeshAttribute> &out);
void readMeshAttributes(const D3D12Pipe::State &, std::vector<MeshAttribute> &out);

struct IndexRestart {
  bool enabled = false;
  uint32_t index = 0;
};
// The primitive restart of indices of indexWidth bytes by the API's rule, or
// nothing when the state leaves it to the next one (OpenGL and Vulkan with
// restart off, D3D11 without an index stride).
std::optional<IndexRestart> readIndexRestart(const GLPipe::State &, uint32_t indexWidth);
std::optional<IndexRestart> readIndexRestart(const VKPipe::State &, uint32_t indexWidth);
std::optional<IndexRestart> readIndexRestart(const D3D11Pipe::State &, uint32_t indexWidth);
std::optional<IndexRestart> readIndexRestart(const D3D12Pipe::State &, uint32_t indexWidth);

// The rasterizer state: the members every API has, then each API's own under
// the name replies give it (empty where the API has no such member).
struct RasterizerView {
  FillMode fillMode = FillMode::Solid;
  CullMode cullMode = CullMode::NoCull;
  bool frontCCW = false;
  float slopeScaledDepthBias = 0;
  std::optional<float> depthBias;             // all but D3D11
  std::optional<int32_t> depthBiasInteger;    // D3D11's integer depth bias
  std::optional<float> depthBiasClamp;        // Vulkan, D3D11, D3D12
  std::optional<bool> depthClamp;             // OpenGL
  std::optional<bool> depthClampEnable;       // Vulkan
  std::optional<bool> depthClipEnable;        // Vulkan
  std::optional<bool> depthClip;              // D3D11, D3D12
  std::optional<bool> rasterizerDiscard;      // Vulkan
  std::optional<bool> scissorEnable;          // D3D11
  std::optional<bool> multisampleEnable;      // OpenGL, D3D11
  std::optional<bool> antialiasedLineEnable;  // D3D11
  std::optional<bool> alphaToCoverage;        // OpenGL
  std::optional<float> pointSize;             // OpenGL
  std::optional<float> lineWidth;             // OpenGL, Vulkan
};
RasterizerView readRasterizer(const GLPipe::State &);
RasterizerView readRasterizer(const VKPipe::State &);
RasterizerView readRasterizer(const D3D11Pipe::State &);
RasterizerView readRasterizer(const D3D12Pipe::State &);

struct DepthStencilView {
  bool depthEnable = false;
  CompareFunction depthFunction = CompareFunction::Less;
  bool depthWrites = false;
  bool stencilEnable = false;
  StencilFace frontFace;
  StencilFace backFace;
};
DepthStencilView readDepthStencil(const GLPipe::State &);
DepthStencilView readDepthStencil(const VKPipe::State &);
DepthStencilView readDepthStencil(const D3D11Pipe::State &);
DepthStencilView readDepthStencil(const D3D12Pipe::State &);

struct BlendView {
  bool alphaToCoverage = false;
  std::optional<bool> independentBlend;  // D3D11, D3D12
  const rdcfixedarray<float, 4> *blendFactor = nullptr;
  const rdcarray<ColorBlend> *blends = nullptr;  // one per colour target
};
BlendView readBlend(const GLPipe::State &);
BlendView readBlend(const VKPipe::State &);
BlendView readBlend(const D3D11Pipe::State &);
BlendView readBlend(const D3D12Pipe::State &);

// Texts of the enumerations more than one section writes.
const char *compareFunctionText(uint32_t function);  // "Never" ... "NotEqual", "Unknown" past them
const char *topologyText(Topology topology);         // "TriangleList", ..., "Other" for the rest
