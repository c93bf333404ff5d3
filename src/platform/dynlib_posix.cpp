// POSIX library loading: dlopen/dlsym/dlclose. The error number of a failed load
// is errno after dlopen, the nearest equivalent of the system's last error; dlopen
// does not promise to set it (it is mostly 0), so dlerror's text goes with it.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dynlib.h"
#include "platform/paths.h"

namespace platform {

LibraryHandle loadLibrary(const std::string &path, unsigned long &lastError, std::string &reason) {
  reason.clear();
  if (namesNoFile(path)) {
    lastError = ENOENT;
    return nullptr;
  }
  errno = 0;
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  lastError = h ? 0 : static_cast<unsigned long>(errno);
  if (!h) {
    const char *text = dlerror();  // also clears the pending text
    if (text) reason = text;
  }
  return h;
}

void *findSymbol(LibraryHandle lib, const char *name) { return lib ? dlsym(lib, name) : nullptr; }

void freeLibrary(LibraryHandle lib) {
  if (lib) dlclose(lib);
}

void setLibrarySearchDirectory(const std::string &) {}
void setLibrarySearchDirectoryBytes(const std::string &) {}

void setWorkingDirectory(const std::string &dir) {
  if (namesNoFile(dir) || chdir(dir.c_str()) != 0) {
    // Left unchanged on failure, as the callers expect.
  }
}

}  // namespace platform
