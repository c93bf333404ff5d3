// Keeps docs/protocol.md true: every method of the dispatch table has its
// section with an example, and the examples, sent in order to the service on
// the stand-in and the sample capture, give the replies written there.
//
// An example is a fenced block with the info string "example": "> " lines are
// sent, "< " lines are the lines expected back, in order. In an expected line a
// string ending in "…" matches any string with that beginning, an array ending
// in the element "…" any array beginning with the elements before it, and an
// object with the member "…" any object that has the other members shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "service_client.h"

using namespace tavrix_test;

namespace {

const std::string kElided = "\xE2\x80\xA6";  // …

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sourceFile(const std::string &relative) { return readFile(std::string(TAVRIX_SOURCE_DIR "/") + relative); }

std::vector<std::string> dispatchedMethods() {
  const std::string table = sourceFile("src/wiring/dispatch.cpp");
  const std::regex entry(R"re(\{"([A-Za-z]+)",\s)re");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

struct ExampleLine {
  bool sent;
  std::string text;
};

std::vector<ExampleLine> exampleLines(const std::string &doc) {
  std::vector<ExampleLine> lines;
  std::istringstream in(doc);
  bool inExample = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inExample = !inExample && line == "```example";
      continue;
    }
    if (!inExample || line.empty()) continue;
    EXPECT_TRUE(line.rfind("> ", 0) == 0 || line.rfind("< ", 0) == 0) << "example line: " << line;
    lines.push_back({line[0] == '>', line.substr(2)});
  }
  return lines;
}

bool matches(const json &doc, const json &got) {
  if (doc.is_string()) {
    const std::string &d = doc.get_ref<const std::string &>();
    if (d.size() >= kElided.size() && d.compare(d.size() - kElided.size(), kElided.size(), kElided) == 0)
      return got.is_string() && got.get_ref<const std::string &>().rfind(d.substr(0, d.size() - kElided.size()), 0) == 0;
    return got == doc;
  }
  if (doc.is_array()) {
    if (!got.is_array()) return false;
    const bool open = !doc.empty() && doc.back() == kElided;
    const size_t shown = open ? doc.size() - 1 : doc.size();
    if (open ? got.size() < shown : got.size() != shown) return false;
    for (size_t i = 0; i < shown; i++)
      if (!matches(doc[i], got[i])) return false;
    return true;
  }
  if (doc.is_object()) {
    if (!got.is_object()) return false;
    const bool open = doc.contains(kElided);
    if (!open && got.size() != doc.size()) return false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != kElided && (!got.contains(it.key()) || !matches(it.value(), got[it.key()]))) return false;
    return true;
  }
  // 2048.0 and 2048 are different lines.
  return got == doc && got.is_number_float() == doc.is_number_float();
}

std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
  return s;
}

TEST(ProtocolDoc, EveryMethodHasASectionWithAnExample) {
  const std::string doc = sourceFile("docs/protocol.md");
  const std::vector<std::string> methods = dispatchedMethods();
  ASSERT_EQ(methods.size(), 40u);
  std::set<std::string> exampled;
  for (const ExampleLine &l : exampleLines(doc)) {
    json v = json::parse(l.text, nullptr, false);
    if (l.sent && v.is_object() && v.contains("method")) exampled.insert(v["method"].dump());
  }
  for (const std::string &m : methods) {
    EXPECT_NE(doc.find("\n### `" + m + "`\n"), std::string::npos) << "no section for " << m;
    EXPECT_TRUE(exampled.count(json(m).dump())) << "no example for " << m;
  }
  // And no section for a method the service does not have.
  const std::regex heading("\n### `([A-Za-z]+)`\n");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), heading); it != std::sregex_iterator(); ++it)
    EXPECT_NE(std::find(methods.begin(), methods.end(), (*it)[1]), methods.end()) << "section for " << (*it)[1];
}

TEST(ProtocolDoc, ExamplesGiveTheDocumentedReplies) {
  const std::vector<ExampleLine> lines = exampleLines(sourceFile("docs/protocol.md"));
  ASSERT_FALSE(lines.empty());
  LibraryDir lib("full", json::parse(sourceFile("demo/standin.json")));
  TempDir out;
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"${STANDIN}", lib.str()}, {"${CAPTURE}", std::string(TAVRIX_SOURCE_DIR "/demo/sample.capture")}, {"${OUT}", out.str()}};
  // The examples are the whole session, its start included, so the usual
  // session fixture (which starts a replay of its own) does not fit here.
  TempDir tmp;
  ServiceClient svc(ServiceClient::StartOptions{.env = serviceTmpdirEnv(tmp.path())});
  for (const ExampleLine &l : lines) {
    std::string text = l.text;
    for (const auto &[from, to] : paths) text = replaceAll(text, from, to);
    if (l.sent) {
      svc.sendLine(text);
      continue;
    }
    // A replay start answers after its 5-second watchdog step; more under a sanitizer.
    std::optional<std::string> got = svc.nextRawLine(std::chrono::seconds(60));
    ASSERT_TRUE(got) << "no line where the doc has " << text;
    json expected = json::parse(text, nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << "not JSON in the doc: " << text;
    EXPECT_TRUE(matches(expected, json::parse(*got, nullptr, false))) << "doc: " << text << "\ngot: " << *got;
  }
  EXPECT_EQ(svc.waitExit(), 0);
}

}  // namespace
