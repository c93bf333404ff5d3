#include "library_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "service_paths.h"
#include "text_helpers.h"

namespace tavrix_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer that ends in a zero.
  std::string pattern = (fs::temp_directory_path() / "tavrix-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  m_path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; anything that cannot be removed
  // stays.
  fs::remove_all(m_path, ec);
}

void TempDir::write(const std::string &name, const std::string &text) const {
  // Parent folders are created, so a name may contain slashes; a failed write goes unreported.
  fs::create_directories((m_path / name).parent_path());
  std::ofstream out(m_path / name, std::ios::binary);
  out << text;
}

LibraryDir::LibraryDir(const std::string &variant, json world) {
  fs::create_symlink(standinPath(variant), path() / "renderdoc.dll");
  setWorld(std::move(world));
}

void LibraryDir::setWorld(json world) {
  if (!world.contains("trace")) world["trace"] = "trace.log";
  if (!world.contains("progressLog")) world["progressLog"] = "progress.log";
  m_world = world;
  // Written to a new name and renamed, so the library never reads half a file.
  write("standin.json.tmp", world.dump(2));
  // The rename replaces any existing standin.json in one step.
  fs::rename(path() / "standin.json.tmp", path() / "standin.json");
}

std::vector<std::string> LibraryDir::trace() const {
  std::vector<std::string> lines;
  // A missing trace reads as empty, so no lines are returned.
  std::istringstream in(readFile(path() / m_world.value("trace", std::string("trace.log"))));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LibraryDir::progressLog() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path() / m_world.value("progressLog", std::string("progress.log"))));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LibraryDir::traceMatching(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const std::string &l : trace())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

bool LibraryDir::waitTrace(const std::string &prefix, size_t n, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (traceMatching(prefix).size() < n) {
    // The trace is read at least once, even with a zero bound.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the trace is a file: look again shortly
  }
  return true;
}

std::string LibraryDir::addCapture(const std::string &fixture, const std::string &as) {
  // A fixture "sub/a.cap" with no as becomes "a.cap" in this folder; an existing file is
  // overwritten.
  fs::path target = path() / (as.empty() ? fs::path(fixture).filename().string() : as);
  fs::copy_file(fixturePath(fixture), target, fs::copy_options::overwrite_existing);
  return target.string();
}

std::string LibraryDir::addCaptureJson(const std::string &name, const json &capture) {
  write(name, capture.dump(1));
  return (path() / name).string();
}

}  // namespace tavrix_test
