// The request loop's answers to every kind of line, as a client sees them.
#include <gtest/gtest.h>

#include "service_client.h"

using namespace tavrix_test;

// The service must write its ready line before any request is sent, and that line must be alone.
// Nothing may appear on stderr while it starts.
TEST(RequestLoop, WritesTheReadyLineFirst) {
  ServiceClient svc;
  // The expected text has its keys in alphabetical order because the JSON library's dump sorts
  // object keys.
  EXPECT_EQ(svc.readyLine().dump(), R"({"protocol":"tavrix/1.0","ready":true})");
  EXPECT_EQ(svc.stderrText(), "");
}

// Every case is sent to the same service, so each error reply also proves that the loop went on
// reading lines.
TEST(RequestLoop, AnswersMalformedLinesAndKeepsServing) {
  ServiceClient svc;
  // The messageStart field is a prefix for parse and type errors, whose text goes on with details.
  // For code -100 it is the whole message.
  struct Case {
    std::string line;
    int code;
    int id;
    std::string messageStart;
  } cases[] = {
      {"\r", -1000, 0, "JSON parse error: "},
      {"   ", -1000, 0, "JSON parse error: "},
      {R"({"id":1,"method":"getVersion"} {"id":2,"method":"getVersion"})", -1000, 0, "JSON parse error: "},
      {R"({"id":1 /* c */})", -1000, 0, "JSON parse error: "},
      {"{\"id\":1,\"method\":\"a\xff\"}", -1000, 0, "JSON parse error: "},
      {R"({"id":1e400})", -1000, 0, "JSON parse error: "},
      {std::string(600, '[') + std::string(600, ']'), -1000, 0, "JSON parse error: "},
      {R"({"id":"7","method":"getVersion"})", -999, 0, "Exception: [json.exception.type_error.302] type must be number, but is string"},
      {R"({"id":null,"method":"getVersion"})", -999, 0, "Exception: [json.exception.type_error.302] type must be number, but is null"},
      {R"({"id":7,"method":5})", -999, 7, "Exception: [json.exception.type_error.302] type must be string, but is number"},
      {R"([1,2])", -999, 0, "Exception: [json.exception.type_error.306] cannot use value() with array"},
      {R"("text")", -999, 0, "Exception: [json.exception.type_error.306] cannot use value() with string"},
      {R"({"id":2.9,"method":"nope"})", -100, 2, "Unknown method: nope"},
      {R"({"id":true,"method":"nope"})", -100, 1, "Unknown method: nope"},
      {R"({"id":4294967298,"method":"nope"})", -100, 2, "Unknown method: nope"},
      {R"({"id":-3,"method":"nope"})", -100, -3, "Unknown method: nope"},
      {R"({"id":-3.7,"method":"nope"})", -100, -3, "Unknown method: nope"},
      {R"({"id":1e12,"method":"nope"})", -100, INT32_MIN, "Unknown method: nope"},
      {R"({"id":5})", -100, 5, "Unknown method: "},
      {R"({"id":5,"method":"GetVersion"})", -100, 5, "Unknown method: GetVersion"},
      {R"({"id":1,"method":"a","method":"b"})", -100, 1, "Unknown method: b"},
  };
  for (const Case &c : cases) {
    svc.sendLine(c.line);
    json reply = svc.waitReply();
    // The trace is cut to 80 characters because the nesting case is 1200 characters long.
    SCOPED_TRACE(c.line.substr(0, 80));
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply["error"]["code"], c.code);
    // The expected ids show how a numeric id becomes an int. 2.9 and -3.7 are truncated to 2 and
    // -3, and true gives 1. 4294967298 wraps to 2, and 1e12 gives INT32_MIN. A string or null id
    // fails before any id is kept, so the reply carries 0. A numeric method fails after id 7 has
    // been read.
    EXPECT_EQ(reply["id"], c.id);
    // An error reply holds only "error" and "id", never "result".
    EXPECT_EQ(reply.size(), 2u);
    std::string message = reply["error"]["message"];
    EXPECT_EQ(message.substr(0, c.messageStart.size()), c.messageStart) << message;
    if (c.code == -100) {
      // Unknown names are echoed verbatim, including an empty name when "method" is missing. With
      // a duplicated key, the last value ("b") is the one used.
      EXPECT_EQ(message, c.messageStart);
    }
  }
  // An empty line gets no reply at all: the next reply is the next request's.
  svc.sendRaw("\n\n");
  // Without init, getVersion answers -1. Getting that reply here shows that the two blank lines
  // produced no reply of their own.
  json reply = svc.request("getVersion");
  EXPECT_EQ(reply["error"]["code"], -1);
}

// A request ending in CR LF is answered like any other line. A final request with no line feed is
// still answered once stdin closes.
TEST(RequestLoop, AnswersCrLfLinesAndTheLastLineWithoutLineFeed) {
  ServiceClient svc;
  svc.sendRaw("{\"id\":4,\"method\":\"getVersion\"}\r\n");
  json reply = svc.waitReply();
  EXPECT_EQ(reply.dump(), R"({"error":{"code":-1,"message":"DLL not loaded. Call init first."},"id":4})");
  svc.sendRaw("{\"id\":5,\"method\":\"shutdown\"}");
  svc.closeStdin();
  EXPECT_EQ(svc.waitReply().dump(), R"({"id":5,"result":{"shutdown":true}})");
  EXPECT_EQ(svc.waitExit(), 0);
}

TEST(RequestLoop, ShutdownEndsTheServiceWithoutReadingFurther) {
  ServiceClient svc;
  // One write: a second one could find the service already gone.
  svc.sendRaw("{\"id\":1,\"method\":\"shutdown\",\"params\":[]}\n{\"id\":2,\"method\":\"getVersion\"}\n");
  EXPECT_EQ(svc.waitReply().dump(), R"({"id":1,"result":{"shutdown":true}})");
  // After shutdown, stdout is closed, so the second request in the same write is never answered.
  EXPECT_TRUE(svc.stdoutClosed());
  EXPECT_EQ(svc.waitExit(), 0);
  EXPECT_EQ(svc.stderrText(), "");
}

TEST(RequestLoop, EndOfInputTearsDownAndExitsWithZero) {
  LibraryDir lib;
  ServiceClient svc;
  // init loads the library from the directory, whose trace records the calls made into it.
  svc.init(lib.str());
  svc.closeStdin();
  EXPECT_TRUE(svc.stdoutClosed());
  EXPECT_EQ(svc.waitExit(), 0);
  auto calls = lib.trace();
  ASSERT_FALSE(calls.empty());
  // rfind(prefix, 0) == 0 is a starts-with test: the last call made at end of input must be
  // ShutdownReplay.
  EXPECT_EQ(calls.back().rfind("ShutdownReplay", 0), 0u) << calls.back();
}
