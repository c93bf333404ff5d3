// The stand-in's system calls on Windows. Its faults are real structured
// exceptions, raised by the processor (access violations, division by zero,
// illegal instruction, breakpoint) or by RaiseException for abort, as the
// Windows runtime's abort reports itself (0x40000015).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "host.h"

namespace standin {

namespace {

std::wstring wide(const std::string &utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring &w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string loadedLibraryDir() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&loadedLibraryDir), &self))
    return ".";
  // The buffer holds 32768 wide characters, which covers the extended-length path limit. A result
  // equal to the buffer size means the path was cut short, and that case also gives ".".
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(self, path.data(), DWORD(path.size()));
  if (n == 0 || n >= path.size()) return ".";
  path.resize(n);
  // The path is split at the last backslash or slash and the directory is converted back to UTF-8,
  // e.g. C:\x\lib.dll gives C:\x. A name with no separator gives ".".
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string(".") : narrow(path.substr(0, slash));
}

// The stamp is the 64-bit last-write time XORed with the low 32 bits of the size, so a change to
// either one normally changes the stamp. The file contents are never read.
bool fileStamp(const std::string &path, int64_t &stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  stamp = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime) ^
          int64_t(data.nFileSizeLow);
  return true;
}

// No watch here: the last-write time (and size) of the file each call, one
// attribute look-up, is cheap enough for the stand-in's calls.
struct FileWatch::State {
  // The field is cleared when the file can't be looked up, so when the file comes back its first
  // stamp counts as a change.
  bool seen = false;
  int64_t stamp = 0;
};

FileWatch::FileWatch() : m_state(std::make_unique<State>()) {}
FileWatch::~FileWatch() = default;

// The result is true on the first call, whenever the stamp differs from the previous call's, and
// on every call while the file can't be looked up. For example, stamps A, A, B give true, false,
// true.
bool FileWatch::changed(const std::string &path) {
  int64_t now = 0;
  if (!fileStamp(path, now)) {
    m_state->seen = false;
    return true;
  }
  const bool changed = !m_state->seen || now != m_state->stamp;
  m_state->seen = true;
  m_state->stamp = now;
  return changed;
}

std::filesystem::path filePath(const std::string &utf8) { return std::filesystem::path(wide(utf8)); }

// The directory gets default security and the result is ignored, so an existing directory or a
// failure passes without notice.
void makePrivateDirectory(const std::string &path) { CreateDirectoryW(wide(path).c_str(), nullptr); }

// A null module handle names the process's executable, so this is true only when the host
// executable itself exports that symbol.
bool hostHasReplayMarker() {
  return GetProcAddress(GetModuleHandleW(nullptr), "renderdoc__replay__marker") != nullptr;
}

// The outer window rectangle is used, borders included: left 100 and right 740 give a width of
// 640. A null or destroyed window gives false and leaves width and height untouched.
bool windowSize(void *window, int32_t &width, int32_t &height) {
  RECT r{};
  if (!window || !IsWindow(static_cast<HWND>(window)) || !GetWindowRect(static_cast<HWND>(window), &r)) return false;
  width = int32_t(r.right - r.left);
  height = int32_t(r.bottom - r.top);
  return true;
}

// The handle is always printed in hex; a null or dead window stops at isWindow=0. The class and
// title are cut to 255 characters.
std::string describeWindow(void *window) {
  HWND hwnd = static_cast<HWND>(window);
  char head[64];
  std::snprintf(head, sizeof head, "hwnd=0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  if (!hwnd || !IsWindow(hwnd)) return std::string(head) + " isWindow=0";
  wchar_t cls[256] = {}, title[256] = {};
  GetClassNameW(hwnd, cls, 256);
  GetWindowTextW(hwnd, title, 256);
  int32_t w = 0, h = 0;
  windowSize(window, w, h);
  char flags[96];
  std::snprintf(flags, sizeof flags, " isWindow=1 visible=%d exStyle=0x%08lX style=0x%08lX", IsWindowVisible(hwnd) ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                static_cast<unsigned long>(GetWindowLongPtrW(hwnd, GWL_STYLE)));
  return std::string(head) + flags + " class=" + narrow(cls) + " title=" + narrow(title) + " size=" +
         std::to_string(w) + "x" + std::to_string(h);
}

// One 4096-byte page is committed, either read-write or with no access so that any touch of it
// faults. A failed allocation ends the process.
void *freshPage(bool accessible) {
  void *p = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, accessible ? PAGE_READWRITE : PAGE_NOACCESS);
  if (!p) std::abort();
  return p;
}

// As the Windows runtime's abort ends a process.
void raiseAbort() {
  // The exception is raised as non-continuable, so a handler that tries to resume gets a further
  // exception instead of returning here.
  RaiseException(0x40000015u, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();  // not reached
}

// The breakpoint exception is raised in this process.
void raiseBreakpoint() { DebugBreak(); }

}  // namespace standin
