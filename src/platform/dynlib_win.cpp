// Windows library loading as the binding has it: SetDllDirectoryA and
// LoadLibraryA with the directory's bytes unchanged (the program's manifest
// makes UTF-8 its ANSI code page, so a folder named outside ASCII loads on
// Windows 10 1903 and later), GetProcAddress, FreeLibrary, GetLastError's
// number for a failed load. init's directories go through the wide calls.
// No reason text is added: the system's number is the whole diagnostic, and
// FormatMessage's text depends on the system's language.
#include <windows.h>

#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/utf16_win.h"

namespace platform {

LibraryHandle loadLibrary(const std::string &path, unsigned long &lastError, std::string &reason) {
  reason.clear();
  if (namesNoFile(path)) {
    lastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  HMODULE h = LoadLibraryA(path.c_str());
  lastError = h ? 0 : GetLastError();
  return reinterpret_cast<LibraryHandle>(h);
}

void *findSymbol(LibraryHandle lib, const char *name) {
  if (!lib) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void freeLibrary(LibraryHandle lib) {
  if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

void setLibrarySearchDirectory(const std::string &dir) {
  if (!namesNoFile(dir)) SetDllDirectoryW(utf8ToWide(dir).c_str());
}

void setLibrarySearchDirectoryBytes(const std::string &dir) {
  if (!namesNoFile(dir)) SetDllDirectoryA(dir.c_str());
}

void setWorkingDirectory(const std::string &dir) {
  // Left unchanged on failure, as the callers expect.
  if (!namesNoFile(dir)) SetCurrentDirectoryW(utf8ToWide(dir).c_str());
}

}  // namespace platform
