// What the stand-in needs of the system it runs on, one implementation each
// (host_posix.cpp, host_win.cpp): where it was loaded from, file stamps, UTF-8
// file paths, the host program's marker, the window it is handed, and real
// faults for its crash behaviours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace standin {

// The directory of this library's file, as the system loaded it (dladdr;
// GetModuleFileNameW of its own module), links not resolved; "." when unknown.
std::string loadedLibraryDir();

// A stamp that changes whenever the file is rewritten; false when it is not there.
bool fileStamp(const std::string &path, int64_t &stamp);

// Tells cheaply whether a file may have changed since it last asked: here an
// inotify watch on the file's folder (one non-blocking read a call), falling
// back to the file's time stamp where no watch can be had or the file is a
// symbolic link, whose target may change elsewhere; on Windows the file's
// last-write time each call. True on the first call.
class FileWatch {
 public:
  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch &) = delete;
  FileWatch &operator=(const FileWatch &) = delete;

  // path is the same on every call.
  bool changed(const std::string &path);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// The file-system path of UTF-8 text (the library's paths are UTF-8).
std::filesystem::path filePath(const std::string &utf8);

// Makes a directory only its owner may use.
void makePrivateDirectory(const std::string &path);

// Whether the program that loaded the library exports renderdoc__replay__marker.
bool hostHasReplayMarker();

// The size of the window a Win32 window description names: its outer size
// (the size the service asked for); false when the handle is no window.
bool windowSize(void *window, int32_t &width, int32_t &height);

// The window as the system has it, for the trace: on Windows "hwnd=0x...
// isWindow=1 visible=0 exStyle=0x... style=0x... class=... title=... size=WxH";
// here "surface size=WxH".
std::string describeWindow(void *window);

// The system's parts of the crash behaviours (crash.cpp raises the faults): a
// fresh page that no access is allowed to (accessible false) or that can be
// read and written but not executed; the process's abort as the system's
// runtime raises it; a breakpoint trap.
void *freshPage(bool accessible);
[[noreturn]] void raiseAbort();
void raiseBreakpoint();

}  // namespace standin
