/*
 * Builds one-line text about directories for the diagnostic lines. directorySnapshot lists a
 * directory's entry names in byte order, with a trailing "/" on each subdirectory, and cuts the
 * list at maxNames with a count of the rest. currentWorkingDirectoryString gives the working
 * directory as UTF-8. Both catch every exception and return it as text, so a caller can print the
 * result without handling a failure.
 */
#include "core/directory_text.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace fs = std::filesystem;

std::string directorySnapshot(const std::string &dir, uint64_t maxNames) {
  try {
    const fs::path p = platform::pathFromUtf8(dir);
    if (!platform::pathExists(dir)) return "<missing>";
    if (!fs::is_directory(p)) return "<not-a-directory>";
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(p)) {
      std::string name = platform::pathToUtf8(e.path().filename());
      bool isDir = false;
      std::error_code ec;
      // symlink_status with an error_code looks at the entry itself without throwing. For a
      // symlink, an unknown type or a failed query, fs::is_directory follows the link instead, so
      // a link to a directory also gets "/"; that call can throw, and the catch below turns it
      // into text.
      fs::file_status st = e.symlink_status(ec);
      if (!ec && st.type() != fs::file_type::symlink && st.type() != fs::file_type::unknown)
        isDir = st.type() == fs::file_type::directory;
      else
        isDir = fs::is_directory(e.path());
      if (isDir) name += "/";
      names.push_back(std::move(name));
    }
    if (names.empty()) return "<empty>";
    // Sorted so the text does not depend on the order in which the directory is listed.
    std::sort(names.begin(), names.end());
    std::string out;
    // With 70 names and maxNames 64, the first 64 are joined and " ... (+6 more)" follows; with
    // maxNames 0 the text is only " ... (+70 more)".
    uint64_t shown = std::min<uint64_t>(names.size(), maxNames);
    for (uint64_t i = 0; i < shown; i++) {
      if (i) out += ", ";
      out += names[i];
    }
    if (names.size() > maxNames)
      out += " ... (+" + std::to_string(names.size() - maxNames) + " more)";
    return out;
  } catch (const std::exception &e) {
    return std::string("<error: ") + e.what() + ">";
  } catch (...) {
    return "<error>";
  }
}

std::string currentWorkingDirectoryString() {
  try {
    return platform::pathToUtf8(fs::current_path());
  } catch (const std::exception &e) {
    return std::string("<error: ") + e.what() + ">";
  } catch (...) {
    return "<error>";
  }
}
