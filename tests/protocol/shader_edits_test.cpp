// compileShaderEdit, applyShaderEdit and revertShaderEdit: request parsing,
// include expansion, the compiler's log as diagnostics, and replacements in the
// running replay.
#include <gtest/gtest.h>

#include "session.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

json d3d11Capture() { return json::parse(readFile(fixturePath("shaders/d3d11.capture"))); }

json file(const std::string &name, const std::string &contents) {
  return {{"filename", name}, {"contents", contents}};
}

// An HLSL edit of the fixture's vertex shader.
json edit(json files, json flags = json::array(), json extra = json::object()) {
  // clang-format off
  json p = {{"resourceId", "100"}, {"shaderStage", 0}, {"sourceEncoding", 5}, {"entryPoint", "VSMain"},
            {"files", std::move(files)}, {"compileFlags", std::move(flags)}};
  // clang-format on
  p.update(extra);
  return p;
}

json flag(const std::string &name, const std::string &value) { return {{"name", name}, {"value", value}}; }

const json kEcho = json::array({flag("standin.echoSource", "1"), flag("standin.logStyle", "none")});

// The assembled source as the toy compiler echoes it.
std::string echoed(const json &result) {
  std::string out, log = result.value("errors", "");
  for (size_t pos = 0; pos < log.size();) {
    size_t lf = log.find('\n', pos);
    if (log.compare(pos, 2, "| ") == 0) out += log.substr(pos + 2, lf - pos - 2) + "\n";
    pos = lf + 1;
  }
  return out;
}

std::vector<std::string> shaderCalls(const Session &s) {
  std::vector<std::string> out;
  for (const std::string &l : s.lib.trace())
    for (const char *p : {"BuildTargetShader", "ReplaceResource", "RemoveReplacement", "FreeTargetResource", "VIOLATION"})
      if (l.rfind(p, 0) == 0) {
        // BuildTargetShader without its flags
        size_t flags = l.find(" flags="), arrow = l.find(" -> ");
        out.push_back(flags == std::string::npos ? l : l.substr(0, flags) + l.substr(arrow));
      }
  return out;
}

}  // namespace

TEST(ShaderEdits, RequestsAreCheckedInOrder) {
  Session s(d3d11Capture());
  const json one = json::array({file("a.hlsl", "VSMain")});
  struct Case {
    json params;
    int code;
    const char *message;
  } cases[] = {
      {json::object(), -2, "resourceId is required"},
      {json::array(), -2, "resourceId is required"},
      {{{"resourceId", "0"}, {"shaderStage", "x"}}, -2, "resourceId is required"},
      {{{"resourceId", 100}, {"shaderStage", 14}}, -2, "shaderStage is invalid"},
      {{{"resourceId", 100}, {"shaderStage", -1}}, -2, "shaderStage is invalid"},
      {{{"resourceId", 100}, {"shaderStage", 13}, {"sourceEncoding", 5}}, -2, "No shader source files were provided."},
      {{{"resourceId", 100}, {"sourceEncoding", 1}, {"files", {"a", 2}}}, -2, "No shader source files were provided."},
      {{{"resourceId", 100}, {"files", one}}, -2, "Shader editing is only supported for text source encodings."},
      // clang-format off
      {{{"resourceId", 100}, {"sourceEncoding", 6}, {"files", one}}, -2,
       "Shader editing is only supported for text source encodings."},
      // clang-format on
      {{{"resourceId", 100}, {"shaderStage", "0"}}, -999, nullptr},
      {{{"resourceId", 100}, {"entryPoint", 1}}, -999, nullptr},
      {{{"resourceId", 100}, {"files", {{{"filename", 3}}}}}, -999, nullptr},
      {{{"resourceId", 100}, {"compileFlags", {{{"name", "a"}, {"value", false}}}}}, -999, nullptr},
  };
  for (const char *method : {"compileShaderEdit", "applyShaderEdit"}) {
    for (const Case &c : cases) {
      json err = s.error(method, c.params);
      EXPECT_EQ(err["code"], c.code) << method << " " << c.params.dump();
      if (c.message) {
        EXPECT_EQ(err["message"], c.message) << c.params.dump();
      }
    }
  }
  EXPECT_TRUE(s.lib.traceMatching("BuildTargetShader").empty());

  // What passes: one empty file object, an entry point "" or absent as "main",
  // flags without a value, and a files member that is not an array counts as none.
  // clang-format off
  json r = s.result("compileShaderEdit", {{"resourceId", 100}, {"sourceEncoding", 2}, {"entryPoint", ""},
                                          {"files", {json::object(), "skipped"}},
                                          {"compileFlags", {{{"name", "D"}}, 7, {{"value", "v"}}}}});
  // clang-format on
  EXPECT_EQ(r, json::parse(R"({"originalResourceId":"100","compiled":false,
    "errors":"error: entry point 'main' not found\nERROR: 1 compilation errors.  No code generated.\n",
    "diagnostics":[{"severity":"error","message":"entry point 'main' not found","raw":"error: entry point 'main' not found"},
                   {"severity":"error","message":"1 compilation errors.  No code generated.","raw":"ERROR: 1 compilation errors.  No code generated."}]})"))
      << r.dump();
  EXPECT_EQ(s.error("compileShaderEdit", {{"resourceId", 100}, {"sourceEncoding", 5}, {"files", "a.hlsl"}})["message"],
            "No shader source files were provided.");
  // clang-format off
  EXPECT_EQ(s.result("compileShaderEdit", {{"resourceId", 100}, {"shaderStage", 13}, {"sourceEncoding", 9},
                                           {"entryFileIndex", 7}, {"files", {file("x", "main"), file("y", "SYNTAX_ERROR")}}})["compiled"],
            true);
  // clang-format on
  EXPECT_EQ(s.lib.traceMatching("BuildTargetShader"),
            (std::vector<std::string>{"BuildTargetShader entry=main encoding=2 stage=0 bytes=0 flags=D=,=v -> 0",
                                      "BuildTargetShader entry=main encoding=9 stage=13 bytes=5 flags= -> 20480"}));
}

TEST(ShaderEdits, IncludesAreExpandedWithALineMapping) {
  Session s(d3d11Capture());
  auto compile = [&](json files, json extra = json::object()) {
    return s.result("compileShaderEdit", edit(std::move(files), kEcho, std::move(extra)));
  };
  // Through the including file's folder, by suffix in any case, by leaf; CRLF
  // line ends go, a lone carriage return stays; a commented directive is text.
  json nested = compile({file("Shaders\\Main.hlsl", "a\r\n#include \"common/util.hlsli\"\r\nc\rd\n// #include \"x.h\"\n"),
                         file("shaders/common/util.hlsli", "VSMain\n  #  include <UTIL2.H> trailing\ny"),
                         file("inc/util2.h", "#include \"lib/leaf.h\"\nz\n"), file("other/leaf.h", "")});
  EXPECT_EQ(echoed(nested), "a\nVSMain\nz\ny\nc\rd\n// #include \"x.h\"\n");
  EXPECT_EQ(nested["compiled"], true);

  // The mapping: a compiler line number of the assembled source points into the file it came from.
  json mapped = s.result("compileShaderEdit",
                         edit({file("main.hlsl", "one\n#include \"b.h\"\nVSMain\n#error in main\n"),
                               file("b.h", "x\n#warning in b\n")},
                              json::array({flag("standin.logStyle", "source")})));
  EXPECT_EQ(mapped["compiled"], false);
  EXPECT_EQ(mapped["diagnostics"], json::parse(R"([
    {"severity":"warning","message":"in b","raw":"WARNING: 0:3: in b","fileIndex":1,"filename":"b.h","line":2,"column":1},
    {"severity":"error","message":"in main","raw":"ERROR: 0:5: in main","fileIndex":0,"filename":"main.hlsl","line":4,"column":1},
    {"severity":"error","message":"1 compilation errors.  No code generated.","raw":"ERROR: 1 compilation errors.  No code generated."}])"))
      << mapped.dump();

  // A file included twice is expanded twice; SPIR-V assembly is compiled from the entry file alone.
  EXPECT_EQ(echoed(compile({file("m", "#include \"t\"\n#include \"t\"\nVSMain"), file("t", "t1\nt2\n")})),
            "t1\nt2\nt1\nt2\nVSMain\n");
  EXPECT_EQ(echoed(compile({file("m", "#include \"t\"\nVSMain"), file("t", "t1")}, {{"sourceEncoding", 4}})),
            "#include \"t\"\nVSMain\n");
  // Directives that are not include lines reach the compiler unchanged.
  EXPECT_EQ(echoed(compile(json::array({file("m", "#INCLUDE \"t\"\n#include t\nVSMain")}))), "#INCLUDE \"t\"\n#include t\nVSMain\n");

  struct Failure {
    json files;
    std::string errors;
  } failures[] = {
      {json::array({file("m", "VSMain\n#include \"missing/x.h\"")}), "Shader include not found: missing/x.h"},
      {json::array({file("Self.h", "#include \"self.h\"")}), "Recursive shader include detected for: Self.h"},
      {{file("A.h", "#include \"b.h\""), file("b.h", "#include \"a.h\"")}, "Recursive shader include detected for: A.h"},
  };
  const size_t builds = s.lib.traceMatching("BuildTargetShader").size();
  for (const Failure &f : failures)
    EXPECT_EQ(compile(f.files), (json{{"originalResourceId", "100"}, {"compiled", false}, {"errors", f.errors}}));
  EXPECT_EQ(s.lib.traceMatching("BuildTargetShader").size(), builds);  // the library was not asked

  // Each file included twice by the one before: the expansion stops at 64 MiB,
  // also when the repeated files hold nothing but their includes.
  for (const char *leaf : {"0123456789abcdef0123456789abcdef\n", ""}) {
    json files = json::array();
    for (int i = 0; i < 30; i++) {
      const std::string include = std::string("#include \"f").append(std::to_string(i + 1)).append("\"\n");
      files.push_back(file(std::string("f").append(std::to_string(i)), include + include));
    }
    files.push_back(file("f30", leaf));
    EXPECT_EQ(compile(files)["errors"], "Shader include expansion stopped: the assembled source would exceed 64 MiB.");
  }
  EXPECT_EQ(s.lib.traceMatching("BuildTargetShader").size(), builds);
}

TEST(ShaderEdits, CompilerLogLinesBecomeDiagnostics) {
  Session s(d3d11Capture());
  struct Case {
    std::string line;
    std::string diagnostic;  // JSON, or "" when the line yields none
  } cases[] = {
      {"shader.hlsl(12,5): error X3000: syntax error", R"({"severity":"error","message":"X3000: syntax error","line":12,"column":5,"filename":"shader.hlsl"})"},
      {"inc/util.hlsli(7): warning X3206: truncation", R"({"severity":"warning","message":"X3206: truncation","line":7,"column":1,"fileIndex":1,"filename":"Inc\\Util.hlsli"})"},
      {"  foo.hlsl(10,2) : Error : with spaces\\r", R"({"severity":"error","message":"with spaces","line":10,"column":2,"filename":"foo.hlsl"})"},
      {"C:\\src\\util.hlsli(3,1): NOTE: by leaf", R"({"severity":"note","message":"by leaf","line":3,"column":1,"fileIndex":1,"filename":"Inc\\Util.hlsli"})"},
      {"util.hlsli:12:5: error: colon form", R"({"severity":"error","message":"colon form","line":12,"column":5,"fileIndex":1,"filename":"Inc\\Util.hlsli"})"},
      {"other.glsl:4: Warning: no column", R"({"severity":"warning","message":"no column","line":4,"column":1,"filename":"other.glsl"})"},
      {"main.hlsl:0: error: zero line", R"({"severity":"error","message":"zero line","column":1,"fileIndex":0,"filename":"main.hlsl"})"},
      {"ERROR: 0:2: 'foo' : undeclared identifier", R"({"severity":"error","message":"'foo' : undeclared identifier","line":2,"column":1,"fileIndex":1,"filename":"Inc\\Util.hlsli"})"},
      {"ERROR: 0:5:3: mapped with column", R"({"severity":"error","message":"mapped with column","line":4,"column":3,"fileIndex":0,"filename":"main.hlsl"})"},
      {"WARNING: 0:4:0: column zero", R"({"severity":"warning","message":"column zero","line":3,"fileIndex":0,"filename":"main.hlsl"})"},
      {"ERROR: 0:999: past the end", R"({"severity":"error","message":"past the end","line":999,"column":1,"fileIndex":0,"filename":"main.hlsl"})"},
      {"ERROR: util.hlsli:999: by name", R"({"severity":"error","message":"by name","line":999,"column":1,"fileIndex":1,"filename":"Inc\\Util.hlsli"})"},
      {"ERROR: 0:99999999999: saturated", R"({"severity":"error","message":"saturated","line":2147483647,"column":1,"fileIndex":0,"filename":"main.hlsl"})"},
      {"error: entry point 'main' not found", R"({"severity":"error","message":"entry point 'main' not found"})"},
      {"Note: something", R"({"severity":"note","message":"something"})"},
      {"warning:", R"({"severity":"warning","message":"warning:"})"},
      {"Compilation failed.", ""},
      {"In file included from main.hlsl:3:", ""},
      {"errors: 3", ""},
      {"warningX: foo", ""},
      {"C:\\a.hlsl(12,5-9): error X3000: range", ""},
      {"a.hlsl(1): error: inner\\rreturn", ""},
  };
  std::string entry = "#include \"inc/util.hlsli\"\nVSMain\n";
  json expected = json::array();
  for (const Case &c : cases) {
    entry += "//@log " + c.line + "\n";
    if (c.diagnostic.empty()) continue;
    json d = json::parse(c.diagnostic);
    std::string raw = c.line;
    for (size_t at; (at = raw.find("\\r")) != std::string::npos;) raw.replace(at, 2, 1, '\r');
    size_t b = raw.find_first_not_of(" \r"), e = raw.find_last_not_of(" \r");
    d["raw"] = raw.substr(b, e - b + 1);
    expected.push_back(d);
  }
  json r = s.result("compileShaderEdit", edit({file("main.hlsl", entry), file("Inc\\Util.hlsli", "u1\nu2\n")},
                                              json::array({flag("standin.logStyle", "none")})));
  EXPECT_EQ(r["compiled"], true);
  ASSERT_EQ(r["diagnostics"].size(), expected.size()) << r["diagnostics"].dump(1);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(r["diagnostics"][i], expected[i]) << i;

  // The entry file index as sent is the fallback only when it names a file.
  json far = s.result("compileShaderEdit", edit(json::array({file("m", "VSMain\n//@log ERROR: 0:50: x")}),
                                                json::array({flag("standin.logStyle", "none")}), {{"entryFileIndex", 3}}));
  EXPECT_EQ(far["diagnostics"], json::parse(R"([{"severity":"error","message":"x","raw":"ERROR: 0:50: x","line":50,"column":1}])"));
  // A log made only of lines no pattern reads has no diagnostics.
  json none = s.result("compileShaderEdit", edit(json::array({file("m", "VSMain\n//@log Compilation done.\n")}), json::array({flag("standin.logStyle", "none")})));
  EXPECT_EQ(none, (json{{"originalResourceId", "100"}, {"compiled", true}, {"errors", "Compilation done.\n"}}));
}

// Every include is looked up in a table made once per request: 200,000 of them
// over 20,000 files found by path suffix, which took minutes by scanning the
// files for each, answer well inside the reply's bound.
TEST(ShaderEdits, ManyIncludesOverManyFiles) {
  Session s(d3d11Capture());
  std::string entry = "VSMain\n";
  size_t assembled = entry.size();
  for (int i = 0; i < 200000; i++) {
    const std::string n = std::to_string(i % 20000);
    entry += "#include \"deep/f" + n + ".h\"\n";
    assembled += n.size() + 2;  // "f<n>\n"
  }
  // A file of the same last part comes first: only a lookup that skips the
  // suffix step would take it.
  json files = json::array({file("main.hlsl", entry), file("decoy/f7.h", "not this one\n")});
  for (int i = 0; i < 20000; i++) {
    const std::string n = std::to_string(i);
    files.push_back(file("x/deep/f" + n + ".h", "f" + n + "\n"));
  }
  json r = s.result("compileShaderEdit", edit(files, json::array({flag("standin.logStyle", "none")})));
  EXPECT_EQ(r["compiled"], true);
  std::vector<std::string> built = s.trace("BuildTargetShader");
  ASSERT_EQ(built.size(), 1u);
  EXPECT_NE(built[0].find(" bytes=" + std::to_string(assembled) + " "), std::string::npos) << built[0];
}

// An including file's name is read once for all of its include lines, not once
// per line: a long folder name, or one of many parts, with many includes
// answers well inside the reply's bound, where reading it per line took
// minutes. Every hundredth include is found through the including file's
// folder, ahead of a file of the same name outside it.
TEST(ShaderEdits, IncludesFromFilesWithLongNames) {
  Session s(d3d11Capture());
  std::string oneLongPart(500000, 'd'), manyParts;
  for (int i = 0; i < 100000; i++) manyParts += "d/";
  oneLongPart += "/";
  const struct Case {
    std::string folder;
    int includes;
  } cases[] = {{oneLongPart, 200000}, {manyParts, 100000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder.size());
    std::string entry = "VSMain\n";
    size_t assembled = entry.size();
    for (int i = 0; i < c.includes; i++) {
      const std::string n = std::to_string(i % 2000);
      entry += i % 100 == 0 ? "#include \"G.h\"\n" : "#include \"f" + n + ".h\"\n";
      assembled += i % 100 == 0 ? 2 : n.size() + 2;  // "g\n" or "f<n>\n"
    }
    json files = json::array({file(c.folder + "e.hlsl", entry), file("g.h", "not this one\n")});
    for (int i = 0; i < 2000; i++) files.push_back(file("f" + std::to_string(i) + ".h", "f" + std::to_string(i) + "\n"));
    files.push_back(file(c.folder + "g.h", "g\n"));
    s.clearTrace();
    json r = s.result("compileShaderEdit", edit(files, json::array({flag("standin.logStyle", "none")})));
    EXPECT_EQ(r["compiled"], true);
    std::vector<std::string> built = s.trace("BuildTargetShader");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_NE(built[0].find(" bytes=" + std::to_string(assembled) + " "), std::string::npos) << built[0];
  }
}

TEST(ShaderEdits, LinesOfSeveralMegabytes) {
  Session s(d3d11Capture());
  const std::string big(6u << 20, 'q');
  json r = s.result("compileShaderEdit",
                    edit(json::array({file("main.hlsl", "VSMain\n// " + big + "\n//@log main.hlsl(3,1): error: " + big + "\n")}),
                         json::array({flag("standin.logStyle", "none")})));
  ASSERT_EQ(r["diagnostics"].size(), 1u);
  EXPECT_EQ(r["diagnostics"][0]["message"].get<std::string>().size(), big.size());
  EXPECT_EQ(r["diagnostics"][0]["fileIndex"], 0);
  json missing = s.result("compileShaderEdit", edit(json::array({file("main.hlsl", "#include \"" + big + "\"\n")})));
  EXPECT_EQ(missing["errors"], "Shader include not found: " + big);
  EXPECT_EQ(s.result("getDisassemblyTargets")["targets"], json({"DXBC"}));  // still answering
}

TEST(ShaderEdits, CompileApplyAndRevert) {
  Session s(d3d11Capture());
  const json good = json::array({file("main.hlsl", "float4 VSMain() : SV_Position { return 1; }\n")});
  auto source = [&]() { return s.result("getShaderSource", {{"resourceId", 100}}); };

  // A compile frees what it built and changes nothing; warnings come with a built shader.
  EXPECT_EQ(s.result("compileShaderEdit", edit(good)), (json{{"originalResourceId", "100"}, {"compiled", true}}));
  json warned = s.result("compileShaderEdit", edit(json::array({file("main.hlsl", "VSMain\n#warning careful\n")})));
  EXPECT_EQ(warned["compiled"], true);
  EXPECT_EQ(warned["errors"], "shader.hlsl(2,1): warning X3206: careful\n");
  EXPECT_EQ(warned["diagnostics"][0]["severity"], "warning");
  EXPECT_EQ(source()["hasReplacement"], false);
  EXPECT_EQ(shaderCalls(s), (std::vector<std::string>{"BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=44 -> 20480",
                                                      "FreeTargetResource 20480",
                                                      "BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=24 -> 20481",
                                                      "FreeTargetResource 20481"}));
  s.lib.write("trace.log", "");

  // Apply, then apply again: the second replaces the first, which is freed.
  json first = s.result("applyShaderEdit", edit(good, json::array({flag("/O1", "")}), {{"entryFileIndex", 5}}));
  EXPECT_EQ(first, (json{{"originalResourceId", "100"}, {"applied", true}, {"replacementResourceId", "20482"}}));
  json shown = source();
  EXPECT_EQ(shown["hasReplacement"], true);
  EXPECT_EQ(shown["replacementResourceId"], "20482");
  EXPECT_EQ(shown["sourceFiles"], good);
  EXPECT_EQ(shown["entryFileIndex"], 5);
  EXPECT_EQ(shown["source"], good[0]["contents"]);
  EXPECT_EQ(shown["compileFlags"], json::parse(R"([{"name":"/O1","value":""}])"));
  EXPECT_EQ(shown["compiler"], 3);        // the capture's
  EXPECT_EQ(shown["hasRawBytes"], true);  // the capture's
  EXPECT_EQ(shown["entrySourceName"], "VSMain");
  json atEvent = s.result("getShaderSourceForEvent", {{"eventId", 10}})["shaders"];
  EXPECT_EQ(atEvent["vertex"]["replacementResourceId"], "20482");
  EXPECT_EQ(atEvent["pixel"]["hasReplacement"], false);
  json second = s.result("applyShaderEdit", edit(good));
  EXPECT_EQ(second["replacementResourceId"], "20483");

  // A failed build takes the earlier edit out; so does a missing include.
  json broken = s.result("applyShaderEdit", edit(json::array({file("main.hlsl", "VSMain SYNTAX_ERROR\n")})));
  EXPECT_EQ(broken["applied"], false);
  EXPECT_EQ(broken["errors"], "shader.hlsl(1,8): error X3000: syntax error: unexpected token 'SYNTAX_ERROR'\nCompilation failed.\n");
  EXPECT_EQ(broken["diagnostics"].size(), 1u);
  EXPECT_FALSE(broken.contains("replacementResourceId"));
  EXPECT_EQ(source()["hasReplacement"], false);
  EXPECT_EQ(s.result("applyShaderEdit", edit(good))["replacementResourceId"], "20484");
  EXPECT_EQ(s.result("applyShaderEdit", edit(json::array({file("main.hlsl", "#include \"gone.h\"\n")}))),
            (json{{"originalResourceId", "100"}, {"applied", false}, {"errors", "Shader include not found: gone.h"}}));
  EXPECT_EQ(shaderCalls(s), (std::vector<std::string>{
                                "BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=44 -> 20482",
                                "ReplaceResource 100 20482",
                                "BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=44 -> 20483",
                                "RemoveReplacement 100", "FreeTargetResource 20482", "ReplaceResource 100 20483",
                                "BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=20 -> 0",
                                "RemoveReplacement 100", "FreeTargetResource 20483",
                                "BuildTargetShader entry=VSMain encoding=5 stage=0 bytes=44 -> 20484",
                                "ReplaceResource 100 20484",
                                "RemoveReplacement 100", "FreeTargetResource 20484"}));

  // Revert: once it takes an edit out, then there is none.
  s.result("applyShaderEdit", edit(good));
  EXPECT_EQ(s.result("revertShaderEdit", {{"resourceId", "100"}}), (json{{"originalResourceId", "100"}, {"reverted", true}}));
  // clang-format off
  EXPECT_EQ(s.result("revertShaderEdit", {{"resourceId", 100}}),
            (json{{"originalResourceId", "100"}, {"reverted", false},
                  {"errors", "No applied shader replacement was active for this resource."}}));
  // clang-format on
  EXPECT_EQ(s.error("revertShaderEdit", {{"resourceId", "0"}}), (json{{"code", -2}, {"message", "resourceId is required"}}));
  EXPECT_EQ(s.error("revertShaderEdit", json::array())["message"], "resourceId is required");

  // Closing the capture takes every edit out, in ascending order, before the replay ends.
  s.result("applyShaderEdit", edit(json::array({file("ps.hlsl", "PSMain")}), json::array(),
                                   {{"resourceId", 101}, {"shaderStage", 4}, {"entryPoint", "PSMain"}}));
  s.result("applyShaderEdit", edit(good));
  s.lib.write("trace.log", "");
  s.result("closeCapture");
  std::vector<std::string> closing;
  for (const std::string &l : s.lib.trace())
    if (l.rfind("RemoveReplacement", 0) == 0 || l.rfind("FreeTargetResource", 0) == 0 || l == "Replay.Shutdown" ||
        l.rfind("VIOLATION", 0) == 0)
      closing.push_back(l);
  EXPECT_EQ(closing, (std::vector<std::string>{"RemoveReplacement 100", "FreeTargetResource 20487",
                                               "RemoveReplacement 101", "FreeTargetResource 20486", "Replay.Shutdown"}));
  // Reopened, the shader is the capture's own.
  ASSERT_TRUE(s.svc.request("openCapture", {{"path", (s.lib / "frame.capture").string()}}).contains("result"));
  ASSERT_EQ(s.svc.request("tryReplay")["result"]["replay"], true);
  json reopened = source();
  EXPECT_EQ(reopened["hasReplacement"], false);
  EXPECT_EQ(reopened["entryPoint"], "VSMain");
  EXPECT_FALSE(reopened.contains("replacementResourceId"));
}
