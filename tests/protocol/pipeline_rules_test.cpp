// getPipelineState rules that hold for every API: the request, event classes
// and framebuffer rules with their diagnostic lines, presentation scoring,
// bound textures read in batches, samplers and stage resources.
#include <gtest/gtest.h>

#include <memory>

#include "pipeline_support.h"

using namespace tavrix_test;

namespace {

// Prefix of every stderr diagnostic line of getPipelineState; whole expected lines are built from
// it, so any change to the service's wording has to be mirrored here.
const std::string kLine = "[tavrix] getPipelineState";

// The diagnostic lines of the (only) request for event ev, once its last line is there.
std::string requestLines(const ServiceClient &svc, uint32_t ev) {
  // The event id as text, used in both the last-line and the first-line markers of the block.
  const std::string e = std::to_string(ev);
  // The boundTextures line is the last one a request writes, so once it is in stderr the whole
  // block for this event is there.
  const std::string last = kLine + "(event=" + e + "): boundTextures=[";
  // On a timeout the assertion prints all of stderr, and the function still goes on to search
  // whatever arrived.
  EXPECT_TRUE(svc.waitStderr(last)) << svc.stderrText();
  std::string err = svc.stderrText();
  // rfind picks the newest request for this event, so a repeated request yields only its latest
  // block; if the marker is missing, rfind gives npos and find from npos gives npos as well.
  size_t end = err.find('\n', err.rfind(last));
  // Searches back from that end for the apiTargets line, which opens every block in these tests.
  size_t start = err.rfind(kLine + "(event=" + e + "): apiTargets=", end);
  // If either bound is missing, all of stderr is returned so the caller's comparison fails with
  // the full text in view.
  if (start == std::string::npos || end == std::string::npos) return err;
  // The slice keeps the final newline: start 100 and end 180 give 81 characters.
  return err.substr(start, end + 1 - start);
}

// A texture entry of the capture JSON with its creation flags and size; the size defaults to 64 by
// 64 for tests that do not score by size.
json flaggedTexture(uint64_t id, uint32_t flags, uint32_t w = 64, uint32_t h = 64) {
  return {{"id", id}, {"creationFlags", flags}, {"width", w}, {"height", h}};
}

}  // namespace

// Before any replay, every parameter shape, including ones that would fail type checks later,
// yields error -1 with the same message, so the replay check comes before parameters are read.
TEST(PipelineStateRequest, NeedsAReplayBeforeItReadsParams) {
  // A library directory but no opened capture, so no replay exists.
  LibraryDir lib;
  ServiceClient svc;
  svc.init(lib.str());
  // Covers an empty object, an array, a bare string and an eventId given as text.
  for (const json &params : {json::object(), json::array(), json("x"), json{{"eventId", "7"}}})
    EXPECT_EQ(svc.request("getPipelineState", params)["error"], json({{"code", -1}, {"message", "No replay active"}}));
}

// With a replay active, wrong parameter types come back as code -999 carrying the JSON library's
// exception text, and nothing is traced, so parsing fails before the replay is touched.
TEST(PipelineStateRequest, WrongParameterTypesFailBeforeTheReplayMoves) {
  Session s("pipeline/d3d11.capture");
  // An array has no members to look up by value(), which raises type_error 306.
  json notObject = s.svc.request("getPipelineState", json::array());
  EXPECT_EQ(notObject["error"]["code"], -999);
  EXPECT_EQ(notObject["error"]["message"], "Exception: [json.exception.type_error.306] cannot use value() with array");
  // A numeric-looking string is still a string, so reading eventId as a number raises type_error
  // 302.
  json text = s.svc.request("getPipelineState", {{"eventId", "2"}});
  EXPECT_EQ(text["error"]["message"], "Exception: [json.exception.type_error.302] type must be number, but is string");
  // Empty traces show that neither the frame move nor the D3D11 state getter ran.
  EXPECT_TRUE(s.trace("SetFrameEvent").empty());
  EXPECT_TRUE(s.trace("GetD3D11PipelineState").empty());
}

// Tracks when SetFrameEvent is sent and in what order the library is asked for state.
TEST(PipelineStateRequest, MovesTheReplayOnlyToANewNonZeroEvent) {
  Session s("pipeline/d3d11.capture");
  // Event 0 reads where the replay stands (the stand-in starts at 0) and looks up no action.
  json at0 = pipelineState(s);
  EXPECT_FALSE(at0.contains("actionOutputs"));
  // Event 0 causes neither a frame move nor a request for the root actions.
  EXPECT_TRUE(s.trace("SetFrameEvent").empty());
  EXPECT_TRUE(s.trace("GetRootActions").empty());

  // The second request for the same event sends no new frame move, so exactly one SetFrameEvent 3
  // with force=1 is traced.
  pipelineState(s, 3);
  pipelineState(s, 3);
  EXPECT_EQ(s.trace("SetFrameEvent"), std::vector<std::string>{"SetFrameEvent 3 force=1"});
  // Back at 0: still the state of event 3, with its compute shader, but no action.
  json again = pipelineState(s, 0);
  EXPECT_TRUE(again.contains("/shaders/compute"_json_pointer));
  EXPECT_FALSE(again.contains("actionOutputs"));
  // At event 3 itself the dispatch empties colorTargets; at event 0 no action is looked up, so the
  // API state's own targets 11 and 12 stay.
  EXPECT_EQ(again["framebuffer"], json::parse(R"({"colorTargets":["11"],"depthTarget":"12"})"));
  // Asking for event 0 did not move the replay back.
  EXPECT_EQ(s.trace("SetFrameEvent").size(), 1u);
  // The state calls come first, once each, in API order.
  std::vector<std::string> calls;
  // Keeps only the state getters, GetRootActions and GetTextures from the library trace, in call
  // order.
  for (const std::string &l : s.lib.trace())
    if (l.find("PipelineState") != std::string::npos || l == "GetRootActions" || l == "GetTextures") calls.push_back(l);
  // At least six entries, so the slice below stays inside the vector.
  ASSERT_GE(calls.size(), 6u);
  // The first request asks the GL, Vulkan, D3D11 and D3D12 getters and then GetTextures, with no
  // GetRootActions since event 0 has no action lookup; the sixth entry is the next request
  // starting again with the GL getter.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
            (std::vector<std::string>{"GetGLPipelineState", "GetVulkanPipelineState", "GetD3D11PipelineState",
                                      "GetD3D12PipelineState", "GetTextures", "GetGLPipelineState"}));
}

// A D3D11 capture with one draw and two textures but no pipeline section, so no getter yields any
// state.
TEST(PipelineStateRequest, WithoutAnyApiState) {
  Session s(json{{"driver", "D3D11"},
                 {"actions", {{{"eventId", 1}, {"flags", {"Drawcall"}}, {"outputs", {5}}, {"depthOut", 6}}}},
                 {"textures", {flaggedTexture(5, 0x2), flaggedTexture(6, 0x4, 32, 32)}}});
  // Event 0 still gets every section, each of them empty, with primitiveRestart false as the only
  // non-empty default and no api member.
  EXPECT_EQ(pipelineState(s, 0), json::parse(R"({"blendState":{"blendFactor":[],"targets":[]},"boundTextures":[],"depthStencil":{},
      "framebuffer":{"colorTargets":[]},"rasterizer":{},"samplers":[],"shaders":{},"stageResources":{},
      "vertexInput":{"attributes":[],"primitiveRestart":false,"vertexBuffers":[]}})"));
  // clang-format off
  EXPECT_EQ(requestLines(s.svc, 0),
            kLine + "(event=0): apiTargets=[] depth= depthResolve= stencil=\n" +
            kLine + "(event=0): no ActionDescription found\n" +
            kLine + "(event=0) final framebuffer: colors=[] depth= depthResolve= stencil=\n" +
            kLine + "(event=0): boundTextures=[]\n");
  // clang-format on

  json draw = pipelineState(s, 1);
  // With no API target at all, colour 5 comes from the draw's outputs and depth 6 from its
  // depthOut, each fallback writing its own line after the presentation line.
  EXPECT_EQ(draw["framebuffer"], json::parse(R"({"colorTargets":["5"],"depthTarget":"6"})"));
  // The same two textures are also picked as presentation targets.
  EXPECT_EQ(draw["presentationColorTarget"], "5");
  EXPECT_EQ(draw["presentationDepthTarget"], "6");
  // Without any API state the api member is left out.
  EXPECT_FALSE(draw.contains("api"));
  // clang-format off
  EXPECT_EQ(requestLines(s.svc, 1),
            kLine + "(event=1): apiTargets=[] depth= depthResolve= stencil=\n" +
            kLine + "(event=1): action flags=0x2 outputs=[5] depthOut=6 copyDst= copySrc=\n" +
            kLine + "(event=1): presentation color=5 depth=6\n" +
            kLine + ": draw fallback -> action outputs for event 1\n" +
            kLine + ": draw fallback -> depthOut 6 for event 1\n" +
            kLine + "(event=1) final framebuffer: colors=[5] depth=6 depthResolve= stencil=\n" +
            kLine + "(event=1): boundTextures=[]\n");
  // clang-format on
}

// The odd case: a replay that answers for two APIs at once.
TEST(PipelineStateRequest, SeveralApiStatesAccumulate) {
  // OpenGL and D3D11 state for event 0 in one capture, asked in GL, Vulkan, D3D11, D3D12 order.
  // Colours 10 and 11 come from GL draw buffers 0 and 1; D3D11's 11 is not repeated and 14 is
  // added. Depth 15 from D3D11 replaces GL's 12, while stencil 13 stays from GL. D3D11's vertex
  // shader 3 replaces GL's 1 under vertex, while fragment and pixel are both kept. Attributes and
  // vertex buffers are concatenated; index buffer 21 stays because D3D11's is 0, but the stride
  // becomes D3D11's 4.
  json capture = json::parse(R"({"driver":"OpenGL","pipeline":{"events":[{"eventId":0,
    "OpenGL":{"vertexShader":{"shaderResourceId":1},"fragmentShader":{"shaderResourceId":2},
      "framebuffer":{"drawFBO":{"colorAttachments":[10,11],"drawBuffers":[0,1],"depthAttachment":12,"stencilAttachment":13}},
      "vertexInput":{"vertexBuffers":[{"resourceId":20,"byteStride":4}],
                     "attributes":[{"enabled":true,"boundShaderInput":0,"format":{"compType":1,"compCount":1,"compByteWidth":4}}],
                     "indexBuffer":21,"indexByteStride":2,"primitiveRestart":true,"restartIndex":7,"topology":1},
      "rasterizer":{"state":{"fillMode":1,"pointSize":2}}},
    "D3D11":{"vertexShader":{"resourceId":3},"pixelShader":{"resourceId":4},
      "outputMerger":{"renderTargets":[11,14],"depthTarget":15,"blendState":{"independentBlend":true}},
      "inputAssembly":{"vertexBuffers":[{"resourceId":22,"byteStride":8}],"indexBuffer":{"resourceId":0,"byteStride":4},"topology":5,
                       "layouts":[{"semanticName":"POS","format":{"compType":1,"compCount":2,"compByteWidth":4}}]},
      "rasterizer":{"state":{"fillMode":2}}}}]}})");
  Session s(capture);
  // clang-format off
  expectMembers(pipelineState(s, 0), {
      {"/api", R"("D3D11")"},
      {"/shaders", R"({"vertex":{"name":"","programName":"","resourceId":"3","shaderName":"","stage":0},
                       "fragment":{"name":"","programName":"","resourceId":"2","shaderName":"","stage":4},
                       "pixel":{"name":"","programName":"","resourceId":"4","shaderName":"","stage":4}})"},
      {"/framebuffer", R"({"colorTargets":["10","11","14"],"depthTarget":"15","stencilTarget":"13"})"},
      {"/vertexInput", R"({"attributes":[
          {"enabled":true,"format":"R32_FLOAT","instanceRate":0,"location":0,"name":"attr0","offset":0,"perInstance":false,"slot":0,"used":true},
          {"enabled":true,"format":"RG32_FLOAT","instanceRate":0,"location":0,"name":"POS","offset":0,"perInstance":false,"slot":0,"used":false}],
        "indexBuffer":21,"indexStride":4,"primitiveRestart":true,"restartIndex":7,"topology":"TriangleList",
        "vertexBuffers":[{"offset":0,"resourceId":20,"stride":4},{"offset":0,"resourceId":22,"stride":8}]})"},
      // The fixed-function sections come from the first state.
      {"/rasterizer/fillMode", R"("Wireframe")"},
      {"/rasterizer/pointSize", "2.0"},
      {"/blendState/independentBlend", kAbsent},
      {"/stageResources/vertex/shaderResourceId", R"("3")"},
      {"/stageResources/fragment/shaderResourceId", R"("2")"},
      {"/stageResources/pixel/shaderResourceId", R"("4")"},
  });
  // clang-format on
  EXPECT_TRUE(s.svc.waitStderr(kLine + "(event=0): apiTargets=[10, 11, 14] depth=15 depthResolve= stencil=13\n"));
}

// Each action class decides the framebuffer and writes its own lines; all cases share one replay
// and run in the listed order.
TEST(PipelineStateEvents, ClassesDecideTheFramebufferAndTheirLines) {
  // Event 0's state binds 100 and 101, and its stage-4 and stage-5 accesses read 102 and 104;
  // events 7 and 8 set only the compute shader. Copies list their copySource as a bound texture
  // (102 at event 3, 103 at event 5), while event 4 has no source and lists none. Event 10 is both
  // a clear and a draw: the clear rule empties its targets, yet the presentation line is still
  // written.
  json capture = json::parse(R"({"driver":"D3D11",
    "resources":[{"id":103,"type":4,"name":"Swap"}],
    "textures":[{"id":100,"creationFlags":2},{"id":101,"creationFlags":4},{"id":102,"creationFlags":1},
                {"id":103,"creationFlags":18},{"id":104,"creationFlags":1}],
    "actions":[
      {"eventId":1,"flags":["Clear"],"copyDestination":100},
      {"eventId":2,"flags":["Clear"]},
      {"eventId":3,"flags":["Copy"],"copySource":102,"copyDestination":103},
      {"eventId":4,"flags":["Resolve"],"copyDestination":102},
      {"eventId":5,"flags":["Present"],"copySource":103},
      {"eventId":6,"flags":["Dispatch"]},
      {"eventId":7,"flags":["Dispatch"]},
      {"eventId":8,"flags":["SetMarker"]},
      {"eventId":9,"flags":["Drawcall"],"outputs":[105],"depthOut":104},
      {"eventId":10,"flags":["Clear","Drawcall"],"outputs":[100]},
      {"eventId":11,"flags":["MeshDispatch"],"outputs":[100,100]},
      {"eventId":12,"flags":["Drawcall"],"events":[{"eventId":12},{"eventId":13}]}],
    "pipeline":{
      "descriptorStores":{"5":{"descriptors":[{"offset":0,"resource":102},{"offset":8,"resource":104}]}},
      "events":[
        {"eventId":0,"D3D11":{"outputMerger":{"renderTargets":[100],"depthTarget":101}},
         "descriptorAccess":[{"stage":4,"type":4,"descriptorStore":5,"byteOffset":0,"byteSize":8},
                             {"stage":5,"type":4,"descriptorStore":5,"byteOffset":8,"byteSize":8}]},
        {"eventId":7,"D3D11":{"computeShader":{"resourceId":60,"reflection":null}}},
        {"eventId":8,"D3D11":{"computeShader":null}}]}})");
  Session s(capture);
  // Every event's first line shows event 0's targets, including events 7 and 8, whose entries set
  // only the compute shader.
  const std::string api = " apiTargets=[100] depth=101 depthResolve= stencil=\n";
  // One event's checks on the result, plus the exact diagnostic lines the request must write
  // between its first line and the final framebuffer line.
  struct Case {
    uint32_t eventId;
    std::vector<MemberCheck> checks;
    std::string lines;  // every line between the first and the final framebuffer line
  } cases[] = {
      // clang-format off
      {1, {{"/framebuffer", R"({"colorTargets":["100"]})"}, {"/boundTextures", "[]"}},
       kLine + "(event=1): action flags=0x1 outputs=[] depthOut= copyDst=100 copySrc=\n" +
       kLine + ": copy/clear event -> copyDestination 100 for event 1\n"},
      {2, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/actionCopyDestination", kAbsent}},
       kLine + "(event=2): action flags=0x1 outputs=[] depthOut= copyDst= copySrc=\n" +
       kLine + ": copy/clear event with no copyDestination for event 2\n"},
      {3, {{"/framebuffer", R"({"colorTargets":["103"]})"}, {"/boundTextures", R"(["102"])"},
           {"/actionCopyDestination", R"("103")"}},
       kLine + "(event=3): action flags=0x400 outputs=[] depthOut= copyDst=103 copySrc=102\n" +
       kLine + ": copy/clear event -> copyDestination 103 for event 3\n"},
      {4, {{"/framebuffer", R"({"colorTargets":["102"]})"}, {"/boundTextures", "[]"}},
       kLine + "(event=4): action flags=0x800 outputs=[] depthOut= copyDst=102 copySrc=\n" +
       kLine + ": copy/clear event -> copyDestination 102 for event 4\n"},
      {5, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/boundTextures", R"(["103"])"}},
       kLine + "(event=5): action flags=0x100 outputs=[] depthOut= copyDst= copySrc=103\n" +
       kLine + ": copy/clear event with no copyDestination for event 5\n"},
      // No compute shader bound: not a compute event; the state's targets stay.
      {6, {{"/framebuffer", R"({"colorTargets":["100"],"depthTarget":"101"})"}, {"/boundTextures", R"(["102"])"}},
       kLine + "(event=6): action flags=0x4 outputs=[] depthOut= copyDst= copySrc=\n"},
      {7, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/boundTextures", R"(["104"])"}},
       kLine + "(event=7): action flags=0x4 outputs=[] depthOut= copyDst= copySrc=\n" +
       kLine + ": compute event -> no framebuffer outputs for event 7\n"},
      {8, {{"/framebuffer", R"({"colorTargets":["100"],"depthTarget":"101"})"}, {"/presentationColorTarget", kAbsent}},
       kLine + "(event=8): action flags=0x20 outputs=[] depthOut= copyDst= copySrc=\n"},
      // The state's depth target is kept although the action's differs.
      {9, {{"/framebuffer", R"({"colorTargets":["100"],"depthTarget":"101"})"}, {"/actionDepth", R"("104")"},
           {"/presentationColorTarget", R"("103")"}, {"/presentationDepthTarget", R"("101")"}},
       kLine + "(event=9): action flags=0x2 outputs=[105] depthOut=104 copyDst= copySrc=\n" +
       kLine + "(event=9): presentation color=103 depth=101\n"},
      // A clear that is also a draw: presented, but cleared.
      {10, {{"/framebuffer", R"({"colorTargets":[]})"}, {"/presentationColorTarget", R"("103")"}},
       kLine + "(event=10): action flags=0x3 outputs=[100] depthOut= copyDst= copySrc=\n" +
       kLine + "(event=10): presentation color=103 depth=101\n" +
       kLine + ": copy/clear event with no copyDestination for event 10\n"},
      {11, {{"/framebuffer", R"({"colorTargets":["100"],"depthTarget":"101"})"}, {"/actionOutputs", R"(["100","100"])"}},
       kLine + "(event=11): action flags=0x8 outputs=[100, 100] depthOut= copyDst= copySrc=\n" +
       kLine + "(event=11): presentation color=103 depth=101\n"},
      // An API event inside an action is no action of its own.
      {13, {{"/actionOutputs", kAbsent}, {"/presentationColorTarget", kAbsent}},
       kLine + "(event=13): no ActionDescription found\n"},
      // clang-format on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("event " + std::to_string(c.eventId));
    json result = pipelineState(s, c.eventId);
    expectMembers(result, c.checks);
    // Only the newest block for this event is compared.
    std::string lines = requestLines(s.svc, c.eventId);
    std::string head = kLine + "(event=" + std::to_string(c.eventId) + "):" + api;
    // ASSERT, so the offsets below refer to a block that really starts with the head line.
    ASSERT_EQ(lines.substr(0, head.size()), head);
    std::string final = kLine + "(event=" + std::to_string(c.eventId) + ") final framebuffer: ";
    // The text from the head's end up to the final framebuffer line must match exactly, so events
    // 6 and 8 may write nothing beyond their action line.
    EXPECT_EQ(lines.substr(head.size(), lines.find(final) - head.size()), c.lines);
  }
  // Asking for event 13 moved the replay there exactly once, although no action carries that id.
  EXPECT_EQ(s.trace("SetFrameEvent 13").size(), 1u);
}

// Each case is its own capture with one draw, checked both for the result's presentation members
// and for the presentation line.
TEST(PipelineStatePresentation, ScoresEveryTextureOfTheCapture) {
  // One texture entry, plus the name given to its id in the resource list.
  struct Tex {
    uint64_t id;
    uint32_t flags;
    uint32_t w, h;
    std::string name;
  };
  // Traced: texture 6 is 255 wide and fails the size rule while 7 is 256 by 256, so 7 wins with
  // the same name in lower case; texture 13 listed twice beats 14, named present, because its
  // earlier entry counts; a best candidate with id 0 leaves both members absent instead of falling
  // back to 12.
  struct Case {
    const char *what;
    std::vector<Tex> textures;
    std::string color, depth;  // "" for no member
  } cases[] = {
      // clang-format off
      {"a swap chain beats any name", {{2, 0x2, 4096, 4096, "MainBackBuffer_Display_Present"}, {1, 0x12, 1920, 1080, "x"}}, "1", ""},
      {"equal swap chains: the first", {{3, 0x12, 1920, 1080, ""}, {4, 0x12, 1920, 1080, ""}}, "3", ""},
      {"present breaks the tie", {{3, 0x12, 1920, 1080, ""}, {4, 0x12, 1920, 1080, ""}, {5, 0x12, 1920, 1080, "Present"}}, "5", ""},
      {"names ignore case; size needs both sides above 255",
       {{6, 0x2, 255, 4096, "BACKBUFFER_DISPLAY"}, {7, 0x2, 256, 256, "backbuffer_display"}}, "7", ""},
      {"a display name beats a plain back buffer", {{8, 0x2, 256, 256, "MainBackBuffer"}, {9, 0x2, 255, 4096, "BACKBUFFER_DISPLAY"}}, "9", ""},
      {"no colour candidate", {{10, 0x4, 64, 64, "Depth"}, {11, 0x1, 64, 64, "BackBuffer"}}, "", ""},
      {"the best candidate has id 0", {{0, 0x12, 1920, 1080, ""}, {12, 0x2, 1920, 1080, "backbuffer"}}, "", ""},
      {"a swap-chain namesake earlier in the list counts",
       {{13, 0x10, 8, 8, ""}, {13, 0x2, 8, 8, ""}, {14, 0x2, 300, 300, "present"}}, "13", ""},
      {"depth size bonus ties: the earlier wins",
       {{20, 0x12, 1920, 1080, ""}, {21, 0x4, 1920, 1080, "Shadow"}, {22, 0x4, 1024, 1024, "SceneDepth"}}, "20", "21"},
      {"back-buffer depth names",
       {{20, 0x12, 1920, 1080, ""}, {23, 0x4, 16, 16, "SceneDepth"}, {24, 0x4, 16, 16, "Backbuffer"}, {25, 0x4, 16, 16, "BackbufferDepth"}},
       "20", "25"},
      {"a same-size back buffer ties with a back-buffer depth",
       {{20, 0x12, 1920, 1080, ""}, {25, 0x4, 16, 16, "BackbufferDepth"}, {24, 0x4, 1920, 1080, "Backbuffer"}}, "20", "25"},
      // clang-format on
  };
  // All captures are built before any session starts.
  std::vector<json> captures;
  uint32_t ev = 0;
  for (const Case &c : cases) {
    ev++;  // one event id per case, so each case's lines are its own
    // One draw at the case's own event id and no API state, so presentation comes only from the
    // texture list.
    json capture = {{"driver", "D3D11"}, {"actions", {{{"eventId", ev}, {"flags", {"Drawcall"}}}}}};
    for (const Tex &t : c.textures) {
      capture["textures"].push_back(flaggedTexture(t.id, t.flags, t.w, t.h));
      // Every texture gets a name entry, empty names included.
      capture["resources"].push_back({{"id", t.id}, {"name", t.name}});
    }
    captures.push_back(capture);
  }
  // Starts one session per capture; sessions[i] belongs to case i.
  auto sessions = Session::startAll(captures);
  ev = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // ev is read before it is raised, so session 0 gets event 1, the event its capture was built
    // with.
    Session &s = *sessions[ev++];
    json result = pipelineState(s, ev);
    // An empty expected id stands for a missing member.
    expectMembers(result, {{"/presentationColorTarget", c.color.empty() ? kAbsent : "\"" + c.color + "\""},
                           {"/presentationDepthTarget", c.depth.empty() ? kAbsent : "\"" + c.depth + "\""}});
    std::string lines = requestLines(s.svc, ev);
    // The text every presentation line starts with.
    std::string line4 = kLine + "(event=" + std::to_string(ev) + "): presentation color=";
    // The line appears only when a colour was picked; depth then prints empty when none was
    // picked, as in color=1 depth=.
    if (c.color.empty())
      EXPECT_EQ(lines.find(line4), std::string::npos) << lines;
    else
      EXPECT_NE(lines.find(line4 + c.color + " depth=" + c.depth + "\n"), std::string::npos) << lines;
  }
}

// The presentation pick is made per replay, not carried over to the next capture.
TEST(PipelineStatePresentation, KeptForTheReplayWithTheLibraryAskedAsBefore) {
  // Three 512 by 512 textures: 30 and 31 share flags and differ only by name, and 32 is the depth
  // candidate.
  auto capture = [](const char *first, const char *second) {
    json c = {{"driver", "D3D11"}, {"actions", {{{"eventId", 1}, {"flags", {"Drawcall"}}}}}};
    c["textures"] = {flaggedTexture(30, 0x2, 512, 512), flaggedTexture(31, 0x2, 512, 512), flaggedTexture(32, 0x4, 512, 512)};
    c["resources"] = {{{"id", 30}, {"name", first}}, {{"id", 31}, {"name", second}}, {{"id", 32}, {"name", "Depth"}}};
    return c;
  };
  Session s(capture("Present", "Scene"));
  for (size_t i = 1; i <= 3; i++) {
    json result = pipelineState(s, 1);
    // Every request gives the same pick, 30, whose name is Present.
    EXPECT_EQ(result["presentationColorTarget"], "30");
    EXPECT_EQ(result["presentationDepthTarget"], "32");
    EXPECT_EQ(s.trace("GetResources").size(), i);  // once a request, as when the pick was made each time
  }
  // A new replay of a capture whose list looks the same picks afresh.
  ASSERT_TRUE(s.request("openCapture", {{"path", s.lib.addCaptureJson("next.capture", capture("Scene", "Present"))}})
                  .contains("result"));
  // A new replay of the capture with the names swapped picks 31, so the earlier pick is not reused
  // though ids, flags and sizes match.
  ASSERT_EQ(s.request("tryReplay")["result"]["replay"], true);
  EXPECT_EQ(pipelineState(s, 1)["presentationColorTarget"], "31");
}

// Bound textures are read with one GetDescriptors call per run of consecutive accesses to one
// store; each range reads as offset+size x count:type, so 0+32x10:t4 is ten 32-byte type-4
// descriptors from offset 0.
TEST(PipelineStateDescriptors, BoundTexturesReadInBatchesPerRunOfAStore) {
  json capture = {{"driver", "D3D12"}};
  json &res = capture["resources"];
  // Textures 1 to 17 except 14 are named T1 to T17.
  for (int i = 1; i <= 17; i++) {
    if (i == 14) continue;  // unnamed
    capture["textures"].push_back(flaggedTexture(uint64_t(i), 0x1));
    res.push_back({{"id", i}, {"name", std::string("T").append(std::to_string(i))}});
  }
  // 14 is a texture without a name entry, so the log shows its id.
  capture["textures"].push_back(flaggedTexture(14, 0x1));
  // 40 is named but is not in the texture list.
  res.push_back({{"id", 40}, {"name", "Buffer"}});
  res.push_back({{"id", 17}, {"name", "not the first"}});  // names: the first entry of an id wins
  // Event 1 is a draw and event 2 a dispatch.
  capture["actions"] = json::parse(R"([{"eventId":1,"flags":["Drawcall"]},{"eventId":2,"flags":["Dispatch"]}])");

  json store500 = json::array();
  // Offsets 0 to 288 in steps of 32 hold resources 1 to 10.
  for (int i = 0; i < 10; i++) store500.push_back({{"offset", i * 32}, {"resource", i + 1}});
  // After a gap at 320, single descriptors at 352 to 496; 13 fills five slots that are read with
  // different access types.
  for (auto [offset, resource] : std::vector<std::pair<int, int>>{
           {352, 1}, {384, 12}, {400, 13}, {416, 13}, {432, 13}, {448, 13}, {464, 13}, {480, 40}, {496, 41}})
    store500.push_back({{"offset", offset}, {"resource", resource}});
  // Store 700 returns at most one descriptor, and store 800 has no entry here.
  capture["pipeline"]["descriptorStores"] = {
      {"500", {{"descriptors", store500}}},
      {"600", {{"descriptors", {{{"offset", 0}, {"resource", 14}}, {{"offset", 64}, {"resource", 17}}}}}},
      {"700", {{"maxReturned", 1}, {"descriptors", {{{"offset", 0}, {"resource", 15}}, {{"offset", 8}, {"resource", 16}}}}}},
  };
  json accesses = json::array();
  // clang-format off
  auto access = [&](int stage, int type, int store, int offset, int size, bool unused = false) {
    accesses.push_back({{"stage", stage}, {"type", type}, {"descriptorStore", store}, {"byteOffset", offset},
                        {"byteSize", size}, {"staticallyUnused", unused}});
  };
  // Stages of the first ten accesses; access i reads resource i + 1, so the stage-5 access reads 8
  // and the stage-8 access reads 9.
  const int stages[] = {0, 1, 2, 3, 4, 6, 7, 5, 8, 4};
  // The ten accesses meet end to end with equal size and type, which is why they form a single
  // range.
  for (int i = 0; i < 10; i++) access(stages[i], 4, 500, i * 32, 32);  // one range of ten
  // Reading resource 1 again does not list it twice.
  access(4, 4, 500, 352, 32);        // a gap; texture 1 again
  // It is still read in the batch, but 12 is left out of the list.
  access(4, 4, 500, 384, 16, true);  // another size; statically unused
  // None of types 1, 2, 7, 8 and 9 puts 13 in the list; in this test only the type 3 and type 4
  // accesses add new textures.
  access(4, 1, 500, 400, 16);        // each other type a range of its own, none of them listed
  // clang-format on
  access(4, 2, 500, 416, 16);
  access(4, 7, 500, 432, 16);
  access(4, 8, 500, 448, 16);
  access(4, 9, 500, 464, 16);
  access(4, 5, 500, 480, 16);   // a buffer
  access(4, 10, 500, 496, 16);  // not a texture either
  // Changing to store 600 ends the run, so a new call begins.
  access(4, 3, 600, 0, 64);     // unnamed texture 14
  // Returning to store 500 opens a third run instead of joining the first.
  access(4, 6, 500, 0, 32);     // the store comes back: a call of its own
  // Store 0 makes no call at all: the expected calls contain none for it.
  access(4, 4, 0, 0, 32);       // no store
  // The two 8-byte accesses merge into 0+8x2, but only 15 comes back, so 16 is never listed.
  access(4, 4, 700, 0, 8);      // the store returns one descriptor of two
  access(4, 4, 700, 8, 8);
  // 17 is listed under the name of its first entry.
  access(4, 4, 600, 64, 64);
  // 800 still gets a call of its own, which yields nothing.
  access(4, 4, 800, 0, 32);  // an unknown store returns nothing
  // Only event 0 carries accesses; event 2 adds a compute shader, which makes its dispatch a
  // compute event.
  capture["pipeline"]["events"] = {
      {{"eventId", 0}, {"D3D12", json::object()}, {"descriptorAccess", accesses}},
      {{"eventId", 2}, {"D3D12", {{"computeShader", {{"resourceId", 99}}}}}},
  };

  Session s(capture);
  // Six calls in access order: the ten joined type-4 accesses form one range, and every other
  // access its own.
  const std::vector<std::string> batches = {
      "GetDescriptors store=500 ranges=0+32x10:t4,352+32x1:t4,384+16x1:t4,400+16x1:t1,416+16x1:t2,432+16x1:t7,"
      "448+16x1:t8,464+16x1:t9,480+16x1:t5,496+16x1:t10",
      "GetDescriptors store=600 ranges=0+64x1:t3",
      "GetDescriptors store=500 ranges=0+32x1:t6",
      "GetDescriptors store=700 ranges=0+8x2:t4",
      "GetDescriptors store=600 ranges=64+64x1:t4",
      "GetDescriptors store=800 ranges=0+32x1:t4",
  };
  // The draw's list in first-read order without repeats: 8 and 9 of stages 5 and 8 are left out,
  // 12 is unused, 13, 40 and 41 come from other types, and 16 is never returned.
  const json graphics = json::parse(R"(["1","2","3","4","5","6","7","10","14","15","17"])");

  EXPECT_EQ(pipelineState(s, 1)["boundTextures"], graphics);
  EXPECT_EQ(s.trace("GetDescriptors"), batches);
  // The log line names each texture and falls back to the id for 14.
  EXPECT_TRUE(s.svc.waitStderr(kLine + "(event=1): boundTextures=[T1, T2, T3, T4, T5, T6, T7, T10, 14, T15, T17]\n"))
      << s.svc.stderrText();

  // A compute dispatch lists only what the compute stage reads.
  s.clearTrace();
  // At the dispatch only the stage-5 access counts, and it reads 8.
  EXPECT_EQ(pipelineState(s, 2)["boundTextures"], json::parse(R"(["8"])"));
  // The dispatch makes the same six calls, so the reads do not depend on the event class; only the
  // listing does.
  EXPECT_EQ(s.trace("GetDescriptors"), batches);
  // Event 0 has no action: the graphics stages, though the replay stands at the dispatch.
  EXPECT_EQ(pipelineState(s, 0)["boundTextures"], graphics);
}

// Each sampler object other than 0 is listed once across all stores, while object 0 is listed once
// per descriptor.
TEST(PipelineStateDescriptors, SamplersListEachObjectOnceOverAllStores) {
  // Accesses name store 900 before 800, yet calls and listing run 800, 900, 950, 960 in ascending
  // store order; each type-2 access is its own range even where offsets meet, store 0 is not
  // asked, the type-3 access is not read, and 960's statically unused and stage-5 samplers are
  // both listed.
  json capture = json::parse(R"({"driver":"Vulkan",
    "resources":[{"id":70,"name":"PointClamp"},{"id":71,"name":"Aniso"}],
    "pipeline":{
      "descriptorStores":{
        "800":{"samplers":[{"offset":0,"object":70,"addressU":9,"compareFunction":1},{"offset":16,"object":0,"compareFunction":8}]},
        "900":{"samplers":[{"offset":0,"object":70},{"offset":16,"object":0,"filter":{"minify":1,"magnify":1,"mip":5}}]},
        "950":{"maxReturned":1,"samplers":[{"offset":0,"object":71},{"offset":16,"object":72}]},
        "960":{"samplers":[{"offset":0,"object":73,"maxLOD":0.1},{"offset":16,"object":74}]}},
      "events":[{"eventId":0,"Vulkan":{},"descriptorAccess":[
        {"stage":4,"type":2,"descriptorStore":900,"byteOffset":0,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":800,"byteOffset":0,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":800,"byteOffset":16,"byteSize":16},
        {"stage":0,"type":2,"descriptorStore":900,"byteOffset":16,"byteSize":16},
        {"stage":4,"type":3,"descriptorStore":800,"byteOffset":32,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":0,"byteOffset":0,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":950,"byteOffset":0,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":950,"byteOffset":16,"byteSize":16},
        {"stage":4,"type":2,"descriptorStore":960,"byteOffset":0,"byteSize":16,"staticallyUnused":true},
        {"stage":5,"type":2,"descriptorStore":960,"byteOffset":16,"byteSize":16}]}]}})");
  Session s(capture);
  // The list covers every stage, not only the stage of the event.
  json samplers = pipelineState(s, 0)["samplers"];
  // Defaults shared by every expected entry.
  const std::string wrap = R"("addressV":"Wrap","addressW":"Wrap","maxAnisotropy":0.0,"minLOD":0.0,"mipBias":0.0)";
  // Filters of descriptors that give no filter.
  const std::string none = R"("minFilter":"None","magFilter":"None","mipFilter":"None")";
  // clang-format off
  EXPECT_EQ(samplers, json::parse(std::string("[") +
      // Store 800 comes first: the object shared with store 900 is listed there.
      R"({"resourceId":70,"name":"PointClamp","addressU":"Unknown","compareEnable":false,"compareFunc":"Always","maxLOD":0.0,)" + wrap + "," + none + "}," +
      R"({"resourceId":0,"name":"","addressU":"Wrap","compareEnable":true,"compareFunc":"Unknown","maxLOD":0.0,)" + wrap + "," + none + "}," +
      // Sampler object 0 is listed once per descriptor.
      R"({"resourceId":0,"name":"","addressU":"Wrap","compareEnable":false,"compareFunc":"Always","maxLOD":0.0,)" + wrap +
          R"(,"minFilter":"Point","magFilter":"Point","mipFilter":"Unknown"},)" +
      R"({"resourceId":71,"name":"Aniso","addressU":"Wrap","compareEnable":false,"compareFunc":"Always","maxLOD":0.0,)" + wrap + "," + none + "}," +
      R"({"resourceId":73,"name":"","addressU":"Wrap","compareEnable":false,"compareFunc":"Always","maxLOD":0.10000000149011612,)" + wrap + "," + none + "}," +
      R"({"resourceId":74,"name":"","addressU":"Wrap","compareEnable":false,"compareFunc":"Always","maxLOD":0.0,)" + wrap + "," + none + "}]"));
  // clang-format on
  EXPECT_EQ(s.trace("GetSamplerDescriptors"),
            (std::vector<std::string>{"GetSamplerDescriptors store=800 ranges=0+16x1:t2,16+16x1:t2",
                                      "GetSamplerDescriptors store=900 ranges=0+16x1:t2,16+16x1:t2",
                                      "GetSamplerDescriptors store=950 ranges=0+16x1:t2,16+16x1:t2",
                                      "GetSamplerDescriptors store=960 ranges=0+16x1:t2,16+16x1:t2"}));
}

// Each reflected declaration is matched with its accesses by type and index: several accesses of
// one declaration give several entries in access order, and a declaration without an access gets a
// single entry with element 0 and no resource.
TEST(PipelineStateDescriptors, StageResourcesPairDeclarationsWithTheirAccesses) {
  // Declaration arr has three accesses at 160, 0 and 64, reading 2, 1 and 3; declaration 1's only
  // access uses store 0, so it keeps arrayElement 3 but gets no resource; unnamed declarations are
  // named from kind and index, such as Texture 1, Resource 3 and Sampler 0; constant block 2's
  // access at 300 reads 41 with byteOffset 128 and byteSize 64.
  json capture = json::parse(R"({"driver":"D3D11",
    "resources":[{"id":2,"name":"Two"},{"id":40,"name":"Data"}],
    "textures":[{"id":1},{"id":2},{"id":3},{"id":4}],
    "actions":[{"eventId":1,"flags":["Drawcall"]}],
    "pipeline":{
      "reflections":{"101":{"entryPoint":"PSMain",
        "readOnlyResources":[{"name":"arr","isTexture":true,"bindArraySize":8,"fixedBindNumber":2,"fixedBindSetOrSpace":1},
                             {"name":"","isTexture":true},{"name":"unusedTex","isTexture":true},{"name":"","isTexture":false}],
        "samplers":[{"name":""}],
        "constantBlocks":[{"name":""},{"name":"","bufferBacked":false},{"name":"","byteSize":16,"variables":["a","b","c"]},
                          {"name":"","bufferBacked":false,"compileConstants":true}]}},
      "descriptorStores":{"500":{"descriptors":[{"offset":0,"resource":1},{"offset":64,"resource":3},{"offset":96,"resource":4},
        {"offset":160,"resource":2},{"offset":200,"resource":40,"byteOffset":0,"byteSize":256},
        {"offset":300,"resource":41,"byteOffset":128,"byteSize":64}]}},
      "events":[{"eventId":0,
        "D3D11":{"vertexShader":{"resourceId":100,"reflection":null},"pixelShader":{"resourceId":101}},
        "descriptorAccess":[
          {"stage":4,"type":4,"index":0,"arrayElement":5,"descriptorStore":500,"byteOffset":160,"byteSize":32},
          {"stage":4,"type":4,"index":0,"arrayElement":0,"descriptorStore":500,"byteOffset":0,"byteSize":32},
          {"stage":4,"type":4,"index":0,"arrayElement":2,"descriptorStore":500,"byteOffset":64,"byteSize":32,"staticallyUnused":true},
          {"stage":0,"type":4,"index":0,"descriptorStore":500,"byteOffset":96,"byteSize":32},
          {"stage":4,"type":5,"index":3,"descriptorStore":500,"byteOffset":200,"byteSize":32},
          {"stage":4,"type":2,"index":0,"arrayElement":1,"descriptorStore":999,"byteOffset":0,"byteSize":16},
          {"stage":4,"type":1,"index":2,"descriptorStore":500,"byteOffset":300,"byteSize":32},
          {"stage":4,"type":7,"index":1,"descriptorStore":500,"byteOffset":0,"byteSize":32},
          {"stage":4,"type":4,"index":1,"arrayElement":3,"descriptorStore":0}]}]}})");
  Session s(capture);
  // boundTextures is 2, 1, 4 in access order, with 3 statically unused and 40 not a texture; the
  // vertex shader has no reflection, so its stage shows entryPoint main, hasReflection false and
  // empty lists.
  json result = pipelineState(s, 1);
  // Fields shared by texture entries without a sampler.
  const std::string bare = R"("hasSampler":false,"inputAttachment":false,"kind":"Texture")";
  // clang-format off
  expectMembers(result, {
      {"/boundTextures", R"(["2","1","4"])"},
      {"/stageResources/vertex", R"({"stage":"vertex","shaderResourceId":"100","entryPoint":"main","hasReflection":false,
          "textures":[],"samplers":[],"constantBlocks":[]})"},
      {"/stageResources/pixel/entryPoint", R"("PSMain")"},
      // Three accesses of one arrayed declaration in access order, a failed fetch, an unused declaration.
      {"/stageResources/pixel/textures", std::string("[") +
          R"({"name":"arr","bindingIndex":0,"slot":2,"space":1,"bindArraySize":8,"arrayElement":5,"staticallyUnused":false,)" + bare +
          R"(,"resourceId":"2","resourceName":"Two"},)" +
          R"({"name":"arr","bindingIndex":0,"slot":2,"space":1,"bindArraySize":8,"arrayElement":0,"staticallyUnused":false,)" + bare +
          R"(,"resourceId":"1","resourceName":""},)" +
          R"({"name":"arr","bindingIndex":0,"slot":2,"space":1,"bindArraySize":8,"arrayElement":2,"staticallyUnused":true,)" + bare +
          R"(,"resourceId":"3","resourceName":""},)" +
          R"({"name":"Texture 1","bindingIndex":1,"slot":0,"space":0,"bindArraySize":1,"arrayElement":3,"staticallyUnused":false,)" + bare + "}," +
          R"({"name":"unusedTex","bindingIndex":2,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"staticallyUnused":false,)" + bare + "}," +
          R"({"name":"Resource 3","bindingIndex":3,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"staticallyUnused":false,)" +
          R"("hasSampler":false,"inputAttachment":false,"kind":"Buffer","resourceId":"40","resourceName":"Data","byteSize":256}])"},
      // The sampler's store is unknown: its access still gives the array element.
      {"/stageResources/pixel/samplers", R"([{"name":"Sampler 0","bindingIndex":0,"slot":0,"space":0,"bindArraySize":1,
          "arrayElement":1,"staticallyUnused":false}])"},
      {"/stageResources/pixel/constantBlocks", R"([
          {"name":"Constant Buffer 0","cbufferIndex":0,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"byteSize":0,
           "bufferBacked":true,"inlineDataBytes":false,"compileConstants":false,"variablesCount":0,"staticallyUnused":false},
          {"name":"Uniforms","cbufferIndex":1,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"byteSize":0,
           "bufferBacked":false,"inlineDataBytes":false,"compileConstants":false,"variablesCount":0,"staticallyUnused":false},
          {"name":"Constant Buffer 2","cbufferIndex":2,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"byteSize":16,
           "bufferBacked":true,"inlineDataBytes":false,"compileConstants":false,"variablesCount":3,"staticallyUnused":false,
           "bufferResourceId":"41","bufferResourceName":"","byteOffset":128,"boundByteSize":64},
          {"name":"Specialization Constants","cbufferIndex":3,"slot":0,"space":0,"bindArraySize":1,"arrayElement":0,"byteSize":0,
           "bufferBacked":false,"inlineDataBytes":false,"compileConstants":true,"variablesCount":0,"staticallyUnused":false}])"},
  });
  // clang-format on
  // One single-descriptor read per access, in declaration order, after the batches of boundTextures.
  std::vector<std::string> reads = s.trace("GetDescriptors");
  // At least five reads, so the slice below stays inside the vector.
  ASSERT_GE(reads.size(), 5u);
  // One single-descriptor read per matched access, in declaration order: arr's three at 160, 0 and
  // 64, then declaration 3 at 200 and constant block 2 at 300.
  EXPECT_EQ(std::vector<std::string>(reads.end() - 5, reads.end()),
            (std::vector<std::string>{"GetDescriptors store=500 ranges=160+32x1:t4", "GetDescriptors store=500 ranges=0+32x1:t4",
                                      "GetDescriptors store=500 ranges=64+32x1:t4", "GetDescriptors store=500 ranges=200+32x1:t5",
                                      "GetDescriptors store=500 ranges=300+32x1:t1"}));
  // Once for the top-level samplers, once for the stage's sampler: a failed read is not cached.
  EXPECT_EQ(s.trace("GetSamplerDescriptors store=999").size(), 2u);
}
