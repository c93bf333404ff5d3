// getDisassemblyTargets, getShaderEntryPoints, getShaderSource and
// getShaderSourceForEvent on the stand-in's shaders.
#include <gtest/gtest.h>

#include "session.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

// Returns the session library's recorded calls that begin with prefix; the tests compare the
// result as an ordered list, so both the arguments and the order of the calls are checked.
std::vector<std::string> callsOf(const Session &s, const std::string &prefix) {
  return s.lib.traceMatching(prefix);
}

// Parses the capture file again on every call, so each Session built from it gets its own json
// value.
json d3d11ShaderCapture() { return json::parse(readFile(fixturePath("shaders/d3d11.capture"))); }

}  // namespace

// The client runs init with only a library folder and opens no capture, so every shader method
// must fail with code -1.
TEST(ShaderQueries, EveryMethodNeedsAReplay) {
  LibraryDir lib;
  ServiceClient svc;
  svc.init(lib.str());
  for (const char *method : {"getDisassemblyTargets", "getShaderEntryPoints", "getShaderSource",
                             "getShaderSourceForEvent", "compileShaderEdit", "applyShaderEdit", "revertShaderEdit"}) {
    // An array stands where an object would go, which shows the -1 check comes before any
    // parameter is looked at.
    json reply = svc.request(method, json::array());  // params are not even read
    EXPECT_EQ(reply["error"], (json{{"code", -1}, {"message", "No replay active"}})) << method;
  }
}

TEST(ShaderQueries, OneShaderWithoutMovingTheReplay) {
  Session s(d3d11ShaderCapture());
  // The target list comes from the capture; for this D3D11 one it holds DXBC alone.
  EXPECT_EQ(s.result("getDisassemblyTargets"), (json{{"targets", {"DXBC"}}}));
  // resourceId is accepted as the string "100" here and as the number 101 below.
  EXPECT_EQ(s.result("getShaderEntryPoints", {{"resourceId", "100"}}),
            json::parse(R"({"entryPoints":[{"name":"VSMain","stage":0}]})"));
  EXPECT_EQ(s.result("getShaderEntryPoints", {{"resourceId", 101}}),
            json::parse(R"({"entryPoints":[{"name":"PSMain","stage":4}]})"));
  // With no resourceId the call still succeeds with an empty list, and the trace below shows id 0
  // was forwarded.
  EXPECT_EQ(s.result("getShaderEntryPoints"), json::parse(R"({"entryPoints":[]})"));
  EXPECT_EQ(callsOf(s, "GetShaderEntryPoints"),
            (std::vector<std::string>{"GetShaderEntryPoints 100", "GetShaderEntryPoints 101", "GetShaderEntryPoints 0"}));

  // With source files present, "source" repeats sourceFiles[entryFileIndex].contents, and no
  // "disassembly" key appears because no target was named.
  json vs = s.result("getShaderSource", {{"resourceId", 100}, {"entryPoint", "VSMain"}});
  EXPECT_EQ(vs, json::parse(R"({
    "entryPoint":"VSMain","stage":0,"shaderStage":0,"hasReplacement":false,"hasRawBytes":true,"rawBytesSize":1200,
    "sourceFiles":[
      {"filename":"Shaders\\Main.hlsl","contents":"#include \"common/util.hlsli\"\nfloat4 VSMain(float4 p : POSITION) : SV_Position\n{\n  return scale(p);\n}\n"},
      {"filename":"shaders/common/util.hlsli","contents":"float4 scale(float4 p)\n{\n  return p * 2;\n}\n"}],
    "entryFileIndex":0,
    "source":"#include \"common/util.hlsli\"\nfloat4 VSMain(float4 p : POSITION) : SV_Position\n{\n  return scale(p);\n}\n",
    "entrySourceName":"VSMain","sourceEncoding":5,"compiler":3,
    "compileFlags":[{"name":"/O2","value":""},{"name":"/Zi","value":"1"}],"editable":true})"));

  // A disassembly only when a target is named, whatever the library gives for it.
  EXPECT_EQ(s.result("getShaderSource", {{"resourceId", 100}, {"target", "DXBC"}})["disassembly"],
            "vs_5_0\ndcl_input v0.xyzw\nmul o0.xyzw, v0.xyzw, l(2.0)\nret\n");
  // A target the library has no text for gives an empty string, not an error or a missing key.
  EXPECT_EQ(s.result("getShaderSource", {{"resourceId", 100}, {"target", "GLSL"}})["disassembly"], "");

  // Stage 260 asks for stage 4; a shader without source files has no source keys.
  json ps = s.result("getShaderSource", {{"resourceId", "101"}, {"pipelineId", 7}, {"stage", 260}, {"target", "DXBC"}});
  // Besides the source keys, hasRawBytes and rawBytesSize are also missing for this shader, and
  // editable is false.
  EXPECT_EQ(ps, json::parse(R"({"entryPoint":"PSMain","stage":4,"shaderStage":4,"hasReplacement":false,
    "disassembly":"ps_5_0\nmov o0.xyzw, l(1.0, 0.0, 0.0, 1.0)\nret\n",
    "entrySourceName":"PSMain","sourceEncoding":1,"compiler":0,"compileFlags":[],"editable":false})"));
  // The pipelineId and the reduced stage are passed on, and the entry is empty because no
  // entryPoint was given.
  EXPECT_EQ(callsOf(s, "GetShader pipeline=7"), (std::vector<std::string>{"GetShader pipeline=7 shader=101 entry= stage=4"}));
  // The disassembly request carries the named target unchanged.
  EXPECT_EQ(callsOf(s, "DisassembleShader 101"), (std::vector<std::string>{"DisassembleShader 101 target=DXBC"}));

  // The file holding the entry point: editBaseFile, else the entry location, else the first.
  struct Case {
    // Fixture shader id, from 110 to 113.
    int id;
    int entryFileIndex;
    const char *source;
    bool editable;
  } cases[] = {{110, 2, "two", true}, {111, 1, "one", true}, {112, 0, "zero", true}, {113, 0, "zero", false}};
  for (const Case &c : cases) {
    json r = s.result("getShaderSource", {{"resourceId", c.id}, {"stage", 5}});
    EXPECT_EQ(r["entryFileIndex"], c.entryFileIndex) << c.id;
    EXPECT_EQ(r["source"], c.source) << c.id;
    EXPECT_EQ(r["editable"], c.editable) << c.id;
  }

  // An id that yields no shader fails with -2 and the library's null message.
  json err = s.error("getShaderSource", {{"resourceId", 114}});
  EXPECT_EQ(err, (json{{"code", -2}, {"message", "GetShader returned null"}}));
  EXPECT_EQ(s.error("getShaderSource", {{"resourceId", 999}})["code"], -2);
  // Typed members fail as the loop answers type errors; ids never do.
  for (json params : {json{{"stage", "4"}}, json{{"entryPoint", 5}}, json{{"target", true}}, json::array()})
    EXPECT_EQ(s.error("getShaderSource", params)["code"], -999) << params.dump();
  // A boolean resourceId and an object pipelineId pass the type check and reach GetShader, which
  // finds nothing, so the reply is the -2 null error and not -999.
  EXPECT_EQ(s.error("getShaderSource", {{"resourceId", true}, {"pipelineId", json::object()}}),
            (json{{"code", -2}, {"message", "GetShader returned null"}}));
  // None of these moved the replay.
  EXPECT_TRUE(callsOf(s, "SetFrameEvent").empty());
}

TEST(ShaderQueries, ShadersBoundAtAnEvent) {
  // At event 0 this Vulkan capture binds vertex 7, fragment 8 and compute 9; shader 8 has text
  // only under plain "SPIR-V", and shader 9 has none.
  json vulkan = {
      {"driver", "Vulkan"},
      // clang-format off
      {"pipeline", {{"events", {{{"eventId", 0}, {"Vulkan", {{"vertexShader", {{"resourceId", 7}}},
                                                              {"fragmentShader", {{"resourceId", 8}}},
                                                              {"computeShader", {{"resourceId", 9}}}}}}}}}},
      // clang-format on
      {"shaders",
       {{"7", {{"reflection", {{"entryPoint", "main"}, {"stage", 0}}}, {"disassembly", {{"SPIR-V (RenderDoc)", "vs text"}, {"SPIR-V", "raw"}}}}},
        {"8", {{"reflection", {{"entryPoint", "frag"}, {"stage", 4}}}, {"disassembly", {{"SPIR-V", "fs text"}}}}},
        {"9", {{"reflection", {{"entryPoint", "cs"}, {"stage", 4}}}}}}}};
  json vulkanPlain = vulkan;
  // This copy lists its targets explicitly, without "SPIR-V (RenderDoc)", so plain "SPIR-V"
  // becomes the preferred target.
  vulkanPlain["disassemblyTargets"] = {"GLSL", "SPIR-V"};
  // The OpenGL vertex stage is bound only through programResourceId 41, whose resource name is
  // "Program", and no disassembly target is offered.
  json gl = {
      {"driver", "OpenGL"},
      {"disassemblyTargets", json::array()},
      {"resources", {{{"id", 41}, {"name", "Program"}}}},
      // clang-format off
      {"pipeline", {{"events", {{{"eventId", 0}, {"OpenGL", {{"pipelineResourceId", 0},
                                                             {"vertexShader", {{"programResourceId", 41}}}}}}}}}},
      // clang-format on
      {"shaders", {{"41", {{"pipelineId", 0}, {"reflection", {{"entryPoint", "main"}, {"stage", 0}}}}}}}};
  // The sessions come back in argument order: D3D11, Vulkan, plain Vulkan, OpenGL.
  auto sessions = Session::startAll({d3d11ShaderCapture(), vulkan, vulkanPlain, gl});
  Session &d3d = *sessions[0];

  // At event 0 nothing is bound; the replay stays there.
  EXPECT_EQ(d3d.error("getShaderSourceForEvent"), (json{{"code", -2}, {"message", "No shaders bound at this event"}}));
  // Event 10 binds two shaders, and the request is logged to standard error with its eventId.
  json r = d3d.result("getShaderSourceForEvent", {{"eventId", 10}});
  EXPECT_TRUE(d3d.svc.waitStderr("[tavrix] getShaderSourceForEvent: eventId=10\n"));
  EXPECT_EQ(r["eventId"], 10);
  // ASSERT stops the test here so the lookups below never index a reply that is missing shaders.
  ASSERT_EQ(r["shaders"].size(), 2u) << r.dump();
  json vs = r["shaders"]["vertex"];
  EXPECT_EQ(vs["resourceId"], "100");
  EXPECT_EQ(vs["name"], "MainVS");
  EXPECT_EQ(vs["entryPoint"], "VSMain");
  EXPECT_EQ(vs["shaderStage"], 0);
  EXPECT_EQ(vs["hasReplacement"], false);
  EXPECT_EQ(vs["entryFileIndex"], 0);
  // The vertex shader has sources and no target was named, so neither the disassembly nor the
  // target list is added.
  EXPECT_FALSE(vs.contains("disassembly") || vs.contains("disassemblyTargets")) << vs.dump();
  json ps = r["shaders"]["pixel"];
  EXPECT_EQ(ps["name"], "MainPS");
  EXPECT_EQ(ps["shaderStage"], 4);
  // The pixel shader has no sources, so the first offered target, DXBC, is disassembled and that
  // text also fills "source".
  EXPECT_EQ(ps["disassemblyTarget"], "DXBC");
  EXPECT_EQ(ps["disassembly"], ps["source"]);
  EXPECT_EQ(ps["disassemblyTargets"], json({"DXBC"}));
  // GetShader is called with pipeline 0 and entry "main" whatever the shader's own entry name is.
  EXPECT_EQ(d3d.lib.traceMatching("GetShader "), (std::vector<std::string>{"GetShader pipeline=0 shader=100 entry=main stage=0",
                                                                           "GetShader pipeline=0 shader=101 entry=main stage=4"}));
  // A named target gives a shader with sources a disassembly too; its source stays.
  json named = d3d.result("getShaderSourceForEvent", {{"eventId", 10}, {"target", "DXBC"}})["shaders"]["vertex"];
  EXPECT_EQ(named["disassemblyTarget"], "DXBC");
  EXPECT_EQ(named["disassemblyTargets"], json({"DXBC"}));
  EXPECT_EQ(named["source"], vs["source"]);
  // The three requests (event 0, then event 10 twice) leave exactly these two entries, each
  // forced.
  EXPECT_EQ(d3d.lib.traceMatching("SetFrameEvent"), (std::vector<std::string>{"SetFrameEvent 0 force=1", "SetFrameEvent 10 force=1"}));
  // A string eventId is a type error, -999, not a lookup failure.
  EXPECT_EQ(d3d.error("getShaderSourceForEvent", {{"eventId", "10"}})["code"], -999);

  // Vulkan: "SPIR-V (RenderDoc)" first, "SPIR-V" when that is all there is; stages in
  // the order vertex, fragment, ...; a stage without reflection is logged and left out.
  json vk = sessions[1]->result("getShaderSourceForEvent")["shaders"];
  // "SPIR-V (RenderDoc)" is chosen because it is listed, not because its text exists; shader 8
  // below gets the same choice and finds nothing.
  EXPECT_EQ(vk["vertex"]["disassemblyTarget"], "SPIR-V (RenderDoc)");
  EXPECT_EQ(vk["vertex"]["source"], "vs text");
  EXPECT_EQ(vk["fragment"]["entryPoint"], "frag");
  // An empty text is no disassembly, but the targets are still listed.
  EXPECT_FALSE(vk["fragment"].contains("disassembly") || vk["fragment"].contains("source"));
  EXPECT_EQ(vk["fragment"]["disassemblyTargets"], json({"SPIR-V (RenderDoc)", "SPIR-V"}));
  EXPECT_FALSE(vk.contains("compute"));
  EXPECT_TRUE(sessions[1]->svc.waitStderr("[tavrix] GetShader returned null for stage compute\n"));
  // Compute is asked for with stage 5 and GetShader returns null, which drops that stage from the
  // reply.
  EXPECT_EQ(sessions[1]->lib.traceMatching("GetShader "),
            (std::vector<std::string>{"GetShader pipeline=0 shader=7 entry=main stage=0",
                                      "GetShader pipeline=0 shader=8 entry=main stage=4",
                                      "GetShader pipeline=0 shader=9 entry=main stage=5"}));
  json plain = sessions[2]->result("getShaderSourceForEvent")["shaders"];
  // With an explicit target list, the preferred "SPIR-V" is used, and its text is "raw".
  EXPECT_EQ(plain["vertex"]["disassemblyTarget"], "SPIR-V");
  EXPECT_EQ(plain["vertex"]["disassembly"], "raw");
  EXPECT_EQ(plain["vertex"]["disassemblyTargets"], json({"GLSL", "SPIR-V"}));

  // OpenGL: the program stands in for a missing shader object; no target offered, no disassembly.
  json glVs = sessions[3]->result("getShaderSourceForEvent")["shaders"]["vertex"];
  // Both the id and the name come from program 41 because no shader object is bound.
  EXPECT_EQ(glVs["resourceId"], "41");
  EXPECT_EQ(glVs["name"], "Program");
  EXPECT_FALSE(glVs.contains("disassembly") || glVs.contains("disassemblyTargets") || glVs.contains("source"));
  // An empty target list is passed through as an empty array.
  EXPECT_EQ(sessions[3]->result("getDisassemblyTargets"), (json{{"targets", json::array()}}));
}
