// getPipelineState on one small capture per API: targets, shaders, vertex
// input and fixed-function values as each API's own rules give them.
#include <gtest/gtest.h>

#include "pipeline_support.h"

using namespace tavrix_test;

namespace {

// One event of a capture and the member checks its pipeline state must pass; runCases sends every
// case of a fixture through the same session, so cases of one fixture never get a fresh replay.
struct EventCase {
  // The event the request asks for; cases run in the listed order, so each request follows the
  // previous case's request on the same replay.
  uint32_t eventId;
  // Pairs of a JSON pointer into the result and the expected JSON text, or kAbsent where the
  // member must be missing; a case only sets expectations for the pointers it names.
  std::vector<MemberCheck> checks;
};

// Opens one replay of the fixture and checks every case against it in the given order, so all
// events of one fixture share the session's replay, library trace and stderr.
void runCases(const std::string &fixture, const std::vector<EventCase> &cases) {
  // The session stays open for all cases, so the replay is left at each case's event when the next
  // case starts.
  Session s(fixture);
  // Cases run in vector order against that one replay.
  for (const EventCase &c : cases) {
    // The trace label carries the event id, because every case of a fixture fails under the same
    // test name.
    SCOPED_TRACE("event " + std::to_string(c.eventId));
    // pipelineState sends the request for this event, and the whole result is then matched pointer
    // by pointer against the case's checks.
    expectMembers(pipelineState(s, c.eventId), c.checks);
  }
}

}  // namespace

TEST(PipelineStateD3D11, OutputMergerTargetsInputLayoutAndFixedFunction) {
  // clang-format off
  runCases("pipeline/d3d11.capture", {
    {2, {
      {"/api", R"("D3D11")"},
      {"/shaders", R"({"pixel":{"name":"MainPS","programName":"","resourceId":"101","shaderName":"MainPS","stage":4},
                       "vertex":{"name":"MainVS","programName":"","resourceId":"100","shaderName":"MainVS","stage":0}})"},
      // The second render-target slot is empty.
      {"/framebuffer", R"({"colorTargets":["11"],"depthTarget":"12"})"},
      {"/actionOutputs", R"(["11"])"},
      {"/actionDepth", R"("12")"},
      {"/actionCopyDestination", kAbsent},
      {"/presentationColorTarget", R"("10")"},
      {"/presentationDepthTarget", R"("12")"},
      // Appended elements follow the previous element of their slot; slot 200 has no running end;
      // `used` compares semantic names case-sensitively against the layout's own bytecode.
      {"/vertexInput", R"({"attributes":[
          {"enabled":true,"format":"RGB32_FLOAT","instanceRate":0,"location":0,"name":"POSITION","offset":0,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RGB32_FLOAT","instanceRate":0,"location":0,"name":"NORMAL","offset":12,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG32_FLOAT","instanceRate":0,"location":0,"name":"TEXCOORD","offset":24,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RGBA8_UNORM","instanceRate":1,"location":1,"name":"TEXCOORD1","offset":0,"perInstance":true,"slot":1,"used":false},
          {"enabled":true,"format":"RGBA32_FLOAT","instanceRate":0,"location":0,"name":"position","offset":4294967295,"perInstance":false,"slot":200,"used":false}],
        "indexBuffer":21,"indexStride":2,"primitiveRestart":false,"topology":"TriangleList",
        "vertexBuffers":[{"offset":0,"resourceId":20,"stride":32},{"offset":64,"resourceId":22,"stride":16}]})"},
      {"/rasterizer", R"({"antialiasedLineEnable":true,"cullMode":"Back","depthBias":-100,"depthBiasClamp":0.25,"depthClip":true,
                          "fillMode":"Wireframe","frontCCW":true,"multisampleEnable":false,"scissorEnable":true,"slopeScaledDepthBias":0.5})"},
      {"/depthStencil", R"({"depthEnable":true,"depthFunc":"LessEqual","depthWrites":false,"stencilEnable":true,
          "frontFace":{"compareFunc":"Unknown","compareMask":255,"depthFailOp":"Unknown","failOp":"Keep","passOp":"Replace","reference":1,"writeMask":15},
          "backFace":{"compareFunc":"NotEqual","compareMask":1,"depthFailOp":"DecWrap","failOp":"Invert","passOp":"IncWrap","reference":0,"writeMask":2}})"},
      {"/blendState", R"({"alphaToCoverage":false,"independentBlend":true,"blendFactor":[0.10000000149011612,0.25,0.5,1.0],"targets":[
          {"index":0,"enabled":true,"writeMask":15,"logicOpEnabled":false,"colorBlend":{"src":"SrcAlpha","dst":"InvSrcAlpha","op":"Add"},
           "alphaBlend":{"src":"One","dst":"Unknown","op":"Unknown"}},
          {"index":1,"enabled":false,"writeMask":255,"logicOpEnabled":true,"colorBlend":{"src":"InvBlendFactorAlpha","dst":"SrcAlphaSat","op":"Max"},
           "alphaBlend":{"src":"BlendFactor","dst":"InvBlendFactor","op":"Min"}}]})"},
      {"/boundTextures", R"(["13"])"},
      {"/samplers", R"([{"addressU":"Wrap","addressV":"ClampEdge","addressW":"ClampBorder","compareEnable":false,"compareFunc":"Always",
          "magFilter":"Linear","maxAnisotropy":1.0,"maxLOD":1000.0,"minFilter":"Linear","minLOD":0.0,"mipBias":0.5,"mipFilter":"Point",
          "name":"LinearWrap","resourceId":30}])"},
      {"/stageResources/vertex", R"({"stage":"vertex","shaderResourceId":"100","entryPoint":"VSMain","hasReflection":true,
          "textures":[],"samplers":[],"constantBlocks":[]})"},
      {"/stageResources/pixel", R"({"stage":"pixel","shaderResourceId":"101","entryPoint":"PSMain","hasReflection":true,
          "textures":[{"name":"albedo","bindingIndex":0,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"kind":"Texture",
                       "hasSampler":false,"inputAttachment":false,"staticallyUnused":false,"resourceId":"13","resourceName":"Albedo"}],
          "samplers":[{"name":"linearWrap","bindingIndex":0,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"staticallyUnused":false,
                       "addressU":"Wrap","addressV":"ClampEdge","addressW":"ClampBorder","compareEnable":false,"compareFunc":"Always",
                       "magFilter":"Linear","maxAnisotropy":1.0,"maxLOD":1000.0,"minFilter":"Linear","minLOD":0.0,"mipBias":0.5,
                       "mipFilter":"Point","resourceId":"30","resourceName":"LinearWrap"}],
          "constantBlocks":[{"name":"Constant Buffer 0","cbufferIndex":0,"slot":1,"space":0,"bindArraySize":1,"arrayElement":0,
                             "byteSize":64,"bufferBacked":true,"inlineDataBytes":false,"compileConstants":false,"variablesCount":4,
                             "staticallyUnused":false,"bufferResourceId":"22","bufferResourceName":"Constants",
                             "byteOffset":256,"boundByteSize":64}]})"},
    }},
    // A clear writes only its copy destination.
    {1, {{"/framebuffer", R"({"colorTargets":["11"]})"}, {"/actionCopyDestination", R"("11")"},
         {"/actionOutputs", "[]"}, {"/boundTextures", "[]"}, {"/presentationColorTarget", kAbsent}}},
    // A dispatch with a compute shader: no targets, only the compute stage's textures.
    {3, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/boundTextures", R"(["12"])"},
         {"/shaders/compute", R"({"name":"BlurCS","programName":"","resourceId":"102","shaderName":"BlurCS","stage":5})"},
         {"/stageResources/compute", R"({"stage":"compute","shaderResourceId":"102","entryPoint":"main","hasReflection":true,
             "textures":[{"name":"Texture 0","bindingIndex":0,"slot":3,"space":0,"bindArraySize":1,"arrayElement":0,"kind":"Texture",
                          "hasSampler":false,"inputAttachment":false,"staticallyUnused":false,"resourceId":"12","resourceName":"SceneDepth"}],
             "samplers":[],"constantBlocks":[]})"},
         {"/presentationColorTarget", kAbsent}}},
    // A draw without bound targets falls back to the action's outputs (no repeats) and depth.
    {4, {{"/framebuffer", R"({"colorTargets":["11","13"],"depthTarget":"12"})"},
         {"/actionOutputs", R"(["11","13","11"])"}, {"/boundTextures", R"(["13"])"}, {"/shaders/compute", kAbsent}}},
    // A marker keeps the state's targets; out-of-table modes are "Unknown".
    {5, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/rasterizer/fillMode", R"("Unknown")"},
         {"/rasterizer/cullMode", R"("Unknown")"}, {"/presentationColorTarget", kAbsent}}},
    // A present reads like a copy.
    {6, {{"/framebuffer", R"({"colorTargets":["10"]})"}, {"/actionCopyDestination", R"("10")"},
         {"/boundTextures", R"(["11"])"}}},
  });
  // clang-format on
}

// Runs events 10 to 13 on one OpenGL replay. At event 10 the draw buffers 1, -1, 5, 0, 1 give
// ["51","50"]: 1 gives 51, -1 and 5 add nothing, 0 gives 50, and the second 1 is a repeat. The
// stencil attachment gets its own member. The fragment entry carries the program's name with
// LightingFS only as shaderName. attr1 counts as used although its location is -1, and with 4-byte
// indices the reported restartIndex is 65535, not a value that follows the stride. Event 11 lists
// the repeated 50 of its outputs only once in colorTargets.
TEST(PipelineStateOpenGL, ProgramStagesDrawBuffersAndAttributes) {
  // clang-format off
  runCases("pipeline/opengl.capture", {
    {10, {
      {"/api", R"("OpenGL")"},
      // A stage with a program only is listed under the program.
      {"/shaders", R"({"vertex":{"name":"MainProgram","programName":"MainProgram","resourceId":"200","shaderName":"MainProgram","stage":0},
                       "fragment":{"name":"MainProgram","programName":"MainProgram","resourceId":"201","shaderName":"LightingFS","stage":4}})"},
      // Draw buffers 1, -1, 5 (past the attachments), 0, 1.
      {"/framebuffer", R"({"colorTargets":["51","50"],"depthTarget":"52","stencilTarget":"53"})"},
      // The vertex buffer of slot 1 has id 0: not listed, but its divisor still counts.
      {"/vertexInput", R"({"attributes":[
          {"enabled":true,"format":"RGBA8_UNORM","instanceRate":0,"location":1,"name":"inColor","offset":12,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG32_FLOAT","instanceRate":3,"location":-1,"name":"attr1","offset":0,"perInstance":true,"slot":1,"used":true},
          {"enabled":false,"format":"RGB32_FLOAT","instanceRate":0,"location":7,"name":"attr2","offset":0,"perInstance":false,"slot":5,"used":true}],
        "indexBuffer":61,"indexStride":4,"primitiveRestart":true,"restartIndex":65535,"topology":"TriangleStrip",
        "vertexBuffers":[{"offset":4,"resourceId":60,"stride":16}]})"},
      {"/rasterizer", R"({"alphaToCoverage":true,"cullMode":"FrontAndBack","depthBias":0.5,"depthClamp":true,"fillMode":"Point","frontCCW":false,
                          "lineWidth":0.10000000149011612,"multisampleEnable":true,"pointSize":4.0,"slopeScaledDepthBias":1.5})"},
      {"/blendState", R"({"alphaToCoverage":true,"blendFactor":[0.0,0.0,0.0,0.0],"targets":[]})"},
      {"/depthStencil/depthFunc", R"("Greater")"},
      {"/depthStencil/stencilEnable", "false"},
      {"/boundTextures", R"(["52","50"])"},
      {"/presentationColorTarget", R"("50")"},
      {"/presentationDepthTarget", R"("52")"},
      {"/stageResources/vertex", R"({"stage":"vertex","shaderResourceId":"200","entryPoint":"main","hasReflection":true,
          "textures":[{"name":"Texture 0","bindingIndex":0,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"kind":"Texture",
                       "hasSampler":true,"inputAttachment":false,"staticallyUnused":false,"resourceId":"50","resourceName":"ColorA"}],
          "samplers":[],"constantBlocks":[]})"},
      {"/stageResources/fragment", R"({"stage":"fragment","shaderResourceId":"201","entryPoint":"main","hasReflection":true,
          "textures":[{"name":"shadowMap","bindingIndex":0,"slot":2,"space":0,"bindArraySize":1,"arrayElement":0,"kind":"Texture",
                       "hasSampler":true,"inputAttachment":false,"staticallyUnused":false,"resourceId":"52","resourceName":"DepthBuffer"}],
          "samplers":[],
          "constantBlocks":[{"name":"Uniforms","cbufferIndex":0,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"byteSize":0,
                             "bufferBacked":false,"inlineDataBytes":false,"compileConstants":false,"variablesCount":2,"staticallyUnused":false}]})"},
    }},
    // Every draw buffer negative and no attachments: the action's outputs and depth.
    {11, {{"/framebuffer", R"({"colorTargets":["50","51"],"depthTarget":"53"})"}, {"/actionOutputs", R"(["50","51","50"])"}}},
    // A compute program without a separate shader object is not a compute event.
    {12, {{"/framebuffer", R"({"colorTargets":["50"]})"}, {"/boundTextures", R"(["52","50"])"},
          {"/shaders/compute", R"({"name":"CullProgram","programName":"CullProgram","resourceId":"202","shaderName":"CullProgram","stage":5})"},
          {"/stageResources/compute", R"({"stage":"compute","shaderResourceId":"202","entryPoint":"main","hasReflection":false,
              "textures":[],"samplers":[],"constantBlocks":[]})"}}},
    {13, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/boundTextures", "[]"}}},
  });
  // clang-format on
}

// Runs events 20 to 23 on one Vulkan replay. The five attachment indices of event 20 yield only 40
// and 42: 0xFFFFFFFF and the out-of-range 9 add nothing and no target appears twice. Depth and
// stencil share 43, while the depth resolve 44 gets its own member. Per-vertex bindings report
// instanceRate 1 here, where the D3D11 and OpenGL cases give 0. The vertex buffer offset
// 4294967296 is 2^32, one past the 32-bit range, so offsets are carried as 64-bit values. The
// 2-byte indices of event 20 restart at 65535, while events 21 and 22 show 4294967295.
TEST(PipelineStateVulkan, RenderPassAttachmentsBindingsAndRestart) {
  // clang-format off
  runCases("pipeline/vulkan.capture", {
    {20, {
      {"/api", R"("Vulkan")"},
      {"/shaders", R"({"vertex":{"name":"vert.spv","programName":"","resourceId":"300","shaderName":"vert.spv","stage":0},
                       "fragment":{"name":"frag.spv","programName":"","resourceId":"301","shaderName":"frag.spv","stage":4}})"},
      // Colour indices 0, 0xFFFFFFFF, 9 (past the attachments), then resolve indices 2, 0.
      {"/framebuffer", R"({"colorTargets":["40","42"],"depthResolveTarget":"44","depthTarget":"43","stencilTarget":"43"})"},
      // A location with only a system-value signature entry keeps its "attr" name; binding 4 is past the bindings.
      {"/vertexInput", R"({"attributes":[
          {"enabled":true,"format":"RGB32_FLOAT","instanceRate":1,"location":0,"name":"inPos","offset":0,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG32_FLOAT","instanceRate":1,"location":2,"name":"attr1","offset":12,"perInstance":false,"slot":0,"used":false},
          {"enabled":true,"format":"RG16_SNORM","instanceRate":2,"location":3,"name":"inUV","offset":0,"perInstance":true,"slot":1,"used":true},
          {"enabled":true,"format":"R32_UINT","instanceRate":1,"location":5,"name":"attr3","offset":8,"perInstance":false,"slot":4,"used":false}],
        "indexBuffer":81,"indexStride":2,"primitiveRestart":true,"restartIndex":65535,"topology":"LineStrip",
        "vertexBuffers":[{"offset":4294967296,"resourceId":80,"stride":20}]})"},
      {"/rasterizer", R"({"cullMode":"Front","depthBias":0.5,"depthBiasClamp":2.0,"depthClampEnable":true,"depthClipEnable":false,
                          "fillMode":"Solid","frontCCW":true,"lineWidth":2.0,"rasterizerDiscard":true,"slopeScaledDepthBias":0.25})"},
      {"/blendState/alphaToCoverage", "true"},
      {"/blendState/independentBlend", kAbsent},
      {"/blendState/blendFactor", "[1.0,1.0,1.0,1.0]"},
      {"/blendState/targets/1", R"({"index":1,"enabled":false,"writeMask":3,"logicOpEnabled":false,
                                   "colorBlend":{"src":"One","dst":"Zero","op":"Add"},"alphaBlend":{"src":"One","dst":"Zero","op":"Add"}})"},
      {"/blendState/targets/2/index", "2"},
      {"/depthStencil", R"({"depthEnable":true,"depthFunc":"Unknown","depthWrites":true,"stencilEnable":true,
          "frontFace":{"compareFunc":"Equal","compareMask":240,"depthFailOp":"DecSat","failOp":"IncSat","passOp":"Zero","reference":255,"writeMask":15},
          "backFace":{"compareFunc":"Always","compareMask":255,"depthFailOp":"Keep","failOp":"Keep","passOp":"Keep","reference":0,"writeMask":255}})"},
      {"/boundTextures", R"(["45","42"])"},
      {"/presentationColorTarget", R"("40")"},
      {"/presentationDepthTarget", R"("43")"},
      {"/stageResources/vertex/constantBlocks", R"([{"name":"Specialization Constants","cbufferIndex":0,"slot":0,"space":0,"bindArraySize":1,
          "arrayElement":0,"byteSize":0,"bufferBacked":false,"inlineDataBytes":false,"compileConstants":true,"variablesCount":2,
          "staticallyUnused":false}])"},
      // Sets are the resources' spaces; an access without a store gets no descriptor.
      {"/stageResources/fragment/textures", R"([
          {"name":"material","bindingIndex":0,"slot":1,"space":2,"bindArraySize":1,"arrayElement":0,"kind":"Texture","hasSampler":true,
           "inputAttachment":false,"staticallyUnused":false,"resourceId":"45","resourceName":"Material"},
          {"name":"Texture 1","bindingIndex":1,"slot":0,"space":1,"bindArraySize":1,"arrayElement":0,"kind":"Texture","hasSampler":false,
           "inputAttachment":true,"staticallyUnused":false,"resourceId":"42","resourceName":"Resolved"}])"},
      {"/stageResources/fragment/constantBlocks/0/bufferResourceId", R"("82")"},
      {"/stageResources/fragment/constantBlocks/0/byteOffset", kAbsent},
      {"/stageResources/fragment/constantBlocks/0/boundByteSize", "128"},
    }},
    // No attachments; an index buffer of id 0 with 4-byte indices.
    {21, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/vertexInput/indexBuffer", kAbsent},
          {"/vertexInput/indexStride", "4"}, {"/vertexInput/restartIndex", "4294967295"}}},
    // 1-byte indices restart at 4294967295 too.
    {22, {{"/vertexInput/indexBuffer", "81"}, {"/vertexInput/indexStride", "1"}, {"/vertexInput/restartIndex", "4294967295"}}},
    {23, {{"/framebuffer", R"({"colorTargets":["42"]})"}, {"/boundTextures", R"(["45"])"}}},
  });
  // clang-format on
}

// Runs events 30 to 32 on one D3D12 replay. At event 30 TEXCOORD1 follows the 12-byte POSITION at
// 12, and COLOR sits at 44, directly after the 4 bytes of TEXCOORD2's RG16_FLOAT at 40. The buffer
// offset 8589934592 is 2^33 and needs 64 bits. The top-level sampler has resourceId 0 and an empty
// name, while the pixel stage's sampler entry has no resource members and is named from its index.
// Event 31's mesh pipeline gives a vertexInput with no index members, and event 32 takes its copy
// destination as the only colour target.
TEST(PipelineStateD3D12, PipelineObjectStripCutAndMeshStages) {
  // clang-format off
  runCases("pipeline/d3d12.capture", {
    {30, {
      {"/api", R"("D3D12")"},
      {"/framebuffer", R"({"colorTargets":["70","71"],"depthTarget":"72"})"},
      {"/rasterizer", R"({"cullMode":"NoCull","depthBias":0.125,"depthBiasClamp":0.0,"depthClip":false,"fillMode":"Solid","frontCCW":false,
                          "slopeScaledDepthBias":0.0})"},
      {"/blendState", R"({"alphaToCoverage":true,"independentBlend":false,"blendFactor":[0.5,0.5,0.5,0.5],"targets":[
          {"index":0,"enabled":true,"writeMask":15,"logicOpEnabled":false,"colorBlend":{"src":"One","dst":"Zero","op":"Add"},
           "alphaBlend":{"src":"One","dst":"Zero","op":"Add"}}]})"},
      {"/depthStencil/depthFunc", R"("Never")"},
      // The strip cut value is the restart index; topology 13 is not a table value.
      {"/vertexInput", R"({"attributes":[
          {"enabled":true,"format":"RGB32_FLOAT","instanceRate":0,"location":0,"name":"POSITION","offset":0,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG16_FLOAT","instanceRate":0,"location":1,"name":"TEXCOORD1","offset":12,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG16_FLOAT","instanceRate":0,"location":2,"name":"TEXCOORD2","offset":40,"perInstance":false,"slot":0,"used":false},
          {"enabled":true,"format":"R10G10B10A2_UNORM","instanceRate":0,"location":0,"name":"COLOR","offset":44,"perInstance":false,"slot":0,"used":false}],
        "indexBuffer":91,"indexStride":4,"primitiveRestart":true,"restartIndex":4294967295,"topology":"Other",
        "vertexBuffers":[{"offset":8589934592,"resourceId":90,"stride":48}]})"},
      // Mesh-stage accesses count for a draw.
      {"/boundTextures", R"(["73","74"])"},
      {"/samplers", R"([{"addressU":"Wrap","addressV":"Wrap","addressW":"Wrap","compareEnable":true,"compareFunc":"Less","magFilter":"Cubic",
          "maxAnisotropy":16.0,"maxLOD":0.0,"minFilter":"Anisotropic","minLOD":0.0,"mipBias":0.0,"mipFilter":"Unknown","name":"","resourceId":0}])"},
      {"/stageResources/pixel/samplers", R"([{"name":"Sampler 0","bindingIndex":0,"slot":2,"space":1,"bindArraySize":1,"arrayElement":0,
          "staticallyUnused":false,"addressU":"Wrap","addressV":"Wrap","addressW":"Wrap","compareEnable":true,"compareFunc":"Less",
          "magFilter":"Cubic","maxAnisotropy":16.0,"maxLOD":0.0,"minFilter":"Anisotropic","minLOD":0.0,"mipBias":0.0,"mipFilter":"Unknown"}])"},
      {"/stageResources/pixel/textures/0/space", "1"},
      {"/presentationColorTarget", R"("70")"},
    }},
    // Amplification and mesh shaders are not listed; a strip cut of 0 is no restart.
    {31, {{"/shaders", R"({"pixel":{"name":"PSMain","programName":"","resourceId":"401","shaderName":"PSMain","stage":4}})"},
          {"/stageResources/vertex", kAbsent}, {"/stageResources/pixel/stage", R"("pixel")"},
          {"/vertexInput", R"({"attributes":[],"primitiveRestart":false,"topology":"Other","vertexBuffers":[]})"},
          {"/framebuffer", R"({"colorTargets":["70","71"],"depthTarget":"72"})"}}},
    // A copy from a buffer lists no bound texture.
    {32, {{"/framebuffer", R"({"colorTargets":["73"]})"}, {"/boundTextures", "[]"}, {"/actionCopyDestination", R"("73")"}}},
  });
  // clang-format on
}
