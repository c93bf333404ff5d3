// Run once before the wine tests: creates a hidden window and destroys it, so
// that wine's desktop and window station are up before the first service asks
// for its preview window. A process's first window waits for them to start,
// which on busy cores can take longer than wine waits, and the window is then
// refused. Retries until a window was made; exit code 1 when none was within
// the attempts.
#include <windows.h>

#include <cstdio>

int main() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TavrixWindowReady";
  RegisterClassW(&wc);
  for (int attempt = 1; attempt <= 30; attempt++) {
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 16, 16, nullptr, nullptr, wc.hInstance, nullptr);
    if (window) {
      DestroyWindow(window);
      return 0;
    }
    std::fprintf(stderr, "window ready: attempt %d failed (error %lu)\n", attempt, GetLastError());
    Sleep(1000);
  }
  return 1;
}
