// The large replies come from the reply writer, not from a document: their
// lines must be exactly what the JSON library writes for the same reply.
#include <gtest/gtest.h>

#include <memory>

#include "pipeline_support.h"

using namespace tavrix_test;

namespace {

void collectEvents(const json &actions, std::vector<uint32_t> &out) {
  for (const json &a : actions) {
    out.push_back(a["eventId"].get<uint32_t>());
    if (a.contains("children")) collectEvents(a["children"], out);
  }
}

// The raw reply line of one request, checked against the library's dump of
// its parse; returns the parse.
json expectCanonical(ServiceClient &svc, const json &request) {
  svc.sendLine(request.dump());
  std::optional<std::string> line = svc.nextRawLine();
  if (!line) {
    ADD_FAILURE() << "no reply to " << request.dump();
    return json::object();
  }
  json parsed = json::parse(*line);
  EXPECT_EQ(*line, parsed.dump(-1, ' ', false, json::error_handler_t::replace)) << request.dump();
  EXPECT_TRUE(parsed.contains("result")) << line->substr(0, 200);
  return parsed.value("result", json::object());
}

}  // namespace

TEST(ReplyBytes, ListsAndPipelineStatesAreWhatTheLibraryWrites) {
  const char *fixtures[] = {"inspect/frame.capture", "pipeline/d3d11.capture", "pipeline/d3d12.capture",
                            "pipeline/opengl.capture", "pipeline/vulkan.capture"};
  std::vector<json> captures;
  for (const char *f : fixtures) captures.push_back(json::parse(readFile(fixturePath(f))));
  auto sessions = Session::startAll(captures);
  for (size_t i = 0; i < sessions.size(); i++) {
    SCOPED_TRACE(fixtures[i]);
    Session &s = *sessions[i];
    int id = 1;
    json roots = expectCanonical(s.svc, {{"id", id++}, {"method", "getRootActions"}});
    expectCanonical(s.svc, {{"id", id++}, {"method", "getTextures"}});
    std::vector<uint32_t> events = {0};
    collectEvents(roots.value("actions", json::array()), events);
    for (uint32_t ev : events)
      expectCanonical(s.svc, {{"id", id++}, {"method", "getPipelineState"}, {"params", {{"eventId", ev}}}});
  }
}
