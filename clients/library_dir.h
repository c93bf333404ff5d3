// The folders of one test or benchmark: a fresh temporary folder, and a
// library folder that holds the stand-in, its world file and its call trace.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavrix_test {

using json = nlohmann::json;

// A fresh directory, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  std::filesystem::path operator/(const std::string &name) const { return m_path / name; }
  void write(const std::string &name, const std::string &text) const;

 private:
  std::filesystem::path m_path;
};

// A library directory: the stand-in linked in, a world file and a call trace.
class LibraryDir : public TempDir {
 public:
  explicit LibraryDir(const std::string &variant = "full", json world = json::object());
  void setWorld(json world);  // rewrites standin.json (the trace setting is kept)
  std::vector<std::string> trace() const;
  std::vector<std::string> traceMatching(const std::string &prefix) const;
  // The stand-in's log of its progress calls: "progress <before> <after>" and
  // "return <time>" lines, monotonic nanoseconds.
  std::vector<std::string> progressLog() const;
  // Waits until the trace holds at least n lines starting with prefix.
  bool waitTrace(const std::string &prefix, size_t n, std::chrono::milliseconds bound) const;
  // Copies a fixture capture in and returns its path.
  std::string addCapture(const std::string &fixture, const std::string &as = {});
  std::string addCaptureJson(const std::string &name, const json &capture);

 private:
  json m_world;
};

}  // namespace tavrix_test
