// Runs the command line that follows and reports the exit code a Windows
// parent sees, which a POSIX parent of wine sees only the low 8 bits of:
// "[exit] <code>\n" on standard error after the child ended, then exits with
// it. Standard streams are the child's own (inherited).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  // The command line after this program's own name, as it was given.
  const wchar_t *line = GetCommandLineW();
  bool quoted = false;
  for (; *line && (quoted || (*line != L' ' && *line != L'\t')); line++)
    if (*line == L'"') quoted = !quoted;
  while (*line == L' ' || *line == L'\t') line++;
  std::wstring command = line;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Wine answers ERROR_INTERNAL_ERROR when its own start of a process fails,
  // as it now and then does with many wine processes on busy cores; the
  // child never ran, so it is started again, a few times at most.
  DWORD error = 0;
  for (int tries = 0; tries < 5; tries++) {
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) break;
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  if (!pi.hProcess) {
    std::fprintf(stderr, "[exit] cannot start (error %lu)\n", error);
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "[exit] %lu\n", static_cast<unsigned long>(code));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(n), &written, nullptr);
  return int(code);
}
