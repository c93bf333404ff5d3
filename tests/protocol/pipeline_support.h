// Shared by the getPipelineState tests: the request and checks of result
// members by JSON pointer.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace tavrix_test {

// A member check: the value at a JSON pointer, given as JSON text, or kAbsent.
struct MemberCheck {
  std::string path;
  std::string expected;
};
inline const std::string kAbsent = "<absent>";

inline void expectMembers(const json &result, const std::vector<MemberCheck> &checks) {
  for (const MemberCheck &c : checks) {
    SCOPED_TRACE(c.path);
    json::json_pointer ptr(c.path);
    if (c.expected == kAbsent) {
      EXPECT_FALSE(result.contains(ptr)) << result.at(ptr).dump();
      continue;
    }
    ASSERT_TRUE(result.contains(ptr)) << result.dump();
    EXPECT_EQ(result.at(ptr), json::parse(c.expected)) << result.at(ptr).dump();
  }
}

// getPipelineState's result at an event, or where the replay stands.
inline json pipelineState(Session &s, std::optional<uint32_t> eventId = std::nullopt) {
  json reply = eventId ? s.request("getPipelineState", {{"eventId", *eventId}}) : s.request("getPipelineState");
  if (!reply.contains("result")) ADD_FAILURE() << reply.dump();
  return reply.value("result", json::object());
}

}  // namespace tavrix_test
