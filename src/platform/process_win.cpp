// Windows policy of the service process: binary standard streams, replies
// written to the output handle with WriteFile, the private directory removed on
// the console's control events.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/utf16_win.h"

namespace platform {

namespace {

// A fixed buffer: the control handler runs on a thread of its own at any moment.
wchar_t s_dirPath[32768];
std::atomic<bool> s_dirSet{false};
// A new file path is written into the buffer the handler was not last handed,
// then published by its index (-1: none).
wchar_t s_filePaths[2][32768];
std::atomic<int> s_filePublished{-1};
int s_fileLastWritten = 1;  // registering thread only
std::atomic<bool> s_handlerSet{false};

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      removeRegisteredPathsNow();
      break;
    default:
      break;
  }
  return FALSE;  // the next handler, in the end the system's, ends the process as usual
}

// WriteFile until every byte is out; false when the output is closed or fails.
bool writeAll(HANDLE out, const char *data, size_t size) {
  while (size > 0) {
    const DWORD now = size > 0x40000000u ? 0x40000000u : DWORD(size);
    DWORD written = 0;
    if (!WriteFile(out, data, now, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

void installControlHandler() {
  if (!s_handlerSet.exchange(true)) SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// A write to a pipe whose reader is gone fails with ERROR_NO_DATA; nothing to set.
void ignoreBrokenPipe() {}

// A pipe's buffer is set by the process that made it.
void enlargeOutputPipe() {}

bool writeOutput(std::string_view text, std::string_view end) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  // A short line goes out with its line feed in one call, so the client wakes once.
  if (!end.empty() && text.size() + end.size() <= 16 * 1024) {
    char joined[16 * 1024];
    std::memcpy(joined, text.data(), text.size());
    std::memcpy(joined + text.size(), end.data(), end.size());
    return writeAll(out, joined, text.size() + end.size());
  }
  return writeAll(out, text.data(), text.size()) && writeAll(out, end.data(), end.size());
}

void removeDirectoryOnAbnormalExit(const char *path) {
  s_dirSet.store(false);
  const std::wstring wide = utf8ToWide(path);
  if (wide.size() >= sizeof s_dirPath / sizeof s_dirPath[0]) return;
  std::memcpy(s_dirPath, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  s_dirSet.store(true);
  installControlHandler();
}

void removeFileOnAbnormalExit(const char *path) {
  s_filePublished.store(-1);
  if (!path) return;
  const std::wstring wide = utf8ToWide(path);
  if (wide.size() >= sizeof s_filePaths[0] / sizeof s_filePaths[0][0]) return;
  const int slot = 1 - s_fileLastWritten;
  std::memcpy(s_filePaths[slot], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  s_fileLastWritten = slot;
  s_filePublished.store(slot);
  installControlHandler();
}

void removeRegisteredPathsNow() {
  const int file = s_filePublished.exchange(-1);
  if (file >= 0) DeleteFileW(s_filePaths[file]);
  if (s_dirSet.exchange(false)) RemoveDirectoryW(s_dirPath);
}

}  // namespace platform
