// The reply writer's bytes are the JSON library's dump of the same document,
// and it refuses a member out of key order.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/json_writer.h"

namespace {

// The reference bytes are compact, leave non-ASCII as is, and replace invalid UTF-8 instead of
// throwing. This lets the broken-byte cases be compared.
std::string libraryDump(const json &v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Writes a document through the streaming calls only, as a handler does.
void stream(JsonWriter &w, const json &v) {
  // Emits one writer call per node, so each case exercises key(), begin and end, and every value
  // overload.
  switch (v.type()) {
    case json::value_t::object:
      w.beginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        // Object keys come out in the json object's sorted iteration order, which the writer's
        // key-order check accepts.
        w.key(it.key());
        stream(w, it.value());
      }
      w.endObject();
      return;
    case json::value_t::array:
      w.beginArray();
      for (const json &e : v) stream(w, e);
      w.endArray();
      return;
    case json::value_t::string: w.value(v.get_ref<const std::string &>()); return;
    case json::value_t::boolean: w.value(v.get<bool>()); return;
    case json::value_t::number_integer: w.value(v.get<int64_t>()); return;
    case json::value_t::number_unsigned: w.value(v.get<uint64_t>()); return;
    case json::value_t::number_float: w.value(v.get<double>()); return;
    case json::value_t::null: w.null(); return;
    default: w.value(v); return;
  }
}

std::string streamed(const json &v) {
  std::string out;
  JsonWriter w(out);
  stream(w, v);
  return out;
}

// A fixture that fails to open reads as an empty string, so json::parse throws and the test errors
// instead of comparing nothing.
std::string readFixture(const std::string &name) {
  std::ifstream in(std::string(TAVRIX_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The cases cover integer extremes, signed zero, the smallest denormal, NaN and infinity (which
// the library dumps as null), control characters, a NUL, valid and cut UTF-8, and nested objects
// with escaped and invalid keys.
TEST(JsonWriter, StreamsWhatTheLibraryDumps) {
  const json cases[] = {
      json::object(),
      json::array(),
      nullptr,
      true,
      0,
      -12,
      std::numeric_limits<int64_t>::min(),
      uint64_t(18446744073709551615u),
      0.1,
      2048.0,
      -0.0,
      1e300,
      5e-324,
      double(0.35f),
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::infinity(),
      "",
      std::string(5000, 'A') + "\x7f",
      "quote \" backslash \\ tab \t newline \n nul " + std::string(1, '\0') + " \x01\x1f",
      "caf\xc3\xa9 \xe2\x82\xac",
      std::string("bad \xff byte, cut \xe2\x82"),
      {{"z", {1, 2, {{"b", "x"}, {"a", nullptr}}}}, {"a\nkey", "v"}, {std::string("k\xfe"), json::array()}},
      json::array({json::object(), json::array({json::array()}), "s", 1.5}),
  };
  for (const json &v : cases) EXPECT_EQ(streamed(v), libraryDump(v)) << libraryDump(v).substr(0, 60);

  // The whole capture fixtures add real documents, deeper and larger than the hand cases.
  for (const char *fixture : {"inspect/frame.capture", "pipeline/d3d11.capture", "pipeline/d3d12.capture",
                              "pipeline/opengl.capture", "pipeline/vulkan.capture"}) {
    json capture = json::parse(readFixture(fixture));
    EXPECT_EQ(streamed(capture), libraryDump(capture)) << fixture;
  }
}

// Within one object, keys must rise strictly. A smaller or repeated key throws logic_error and the
// writer stays usable, as the members after it show. A nested object starts its own order, so its
// "a" after "d" is accepted.
TEST(JsonWriter, RefusesAMemberOutOfKeyOrder) {
  std::string out;
  JsonWriter w(out);
  w.beginObject().member("b", 1);
  EXPECT_THROW(w.key("a"), std::logic_error);
  EXPECT_THROW(w.key("b"), std::logic_error);  // a key given twice
  w.member("c", 2).key("d").beginObject().member("a", 1).endObject().member("e", 3).endObject();
  EXPECT_EQ(out, R"({"b":1,"c":2,"d":{"a":1},"e":3})");

  // Bytes, not characters: upper case before lower case, a prefix first.
  std::string ordered;
  // Keys are ordered by byte: 'Z' (0x5A) before 'a', "a" before "ab", and the two-byte é after all
  // ASCII.
  JsonWriter(ordered).beginObject().member("Z", 0).member("a", 1).member("ab", 2).member("\xc3\xa9", 3).endObject();
  EXPECT_EQ(ordered, libraryDump({{"\xc3\xa9", 3}, {"ab", 2}, {"a", 1}, {"Z", 0}}));
}

// A repeated key replaces the earlier value, and writeTo emits one object in key order. With
// nothing added it still writes {}.
TEST(JsonWriter, SortedMembersComeOutSortedAndKeepTheLastOfAKey) {
  SortedMembers m;
  m.add("vertex").value(1);
  m.add("compute").beginArray().value("x").endArray();
  m.add("vertex").value(3);
  m.add("pixel").beginObject().member("a", true).endObject();
  std::string out;
  JsonWriter w(out);
  w.beginObject().key("k");
  m.writeTo(w);
  w.endObject();
  EXPECT_EQ(out, R"({"k":{"compute":["x"],"pixel":{"a":true},"vertex":3}})");

  SortedMembers none;
  std::string empty;
  JsonWriter e(empty);
  none.writeTo(e);
  EXPECT_EQ(empty, "{}");
}
