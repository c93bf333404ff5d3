// The hidden tool window with the Windows calls: RegisterClassW for the program
// module (GetModuleHandleW), CreateWindowExW never shown, SetWindowPos to
// resize it, IsWindow.
//
// The system keeps a captioned window between its smallest and largest
// tracking size (112 x 27 and the screen's size plus the frame under wine), so
// with DefWindowProcW alone the window could not take the size of a small or a
// large output, which would then draw at another size than asked for. The
// class's procedure therefore answers WM_GETMINMAXINFO without those limits and
// hands every other message to DefWindowProcW.
#include <windows.h>

#include "platform/window.h"
#include "platform/window_faults.h"

namespace platform {

namespace {

// The largest side a window may have; previews are far below it.
constexpr LONG kLargestSide = 32767;

LRESULT CALLBACK hiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_GETMINMAXINFO) {
    auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
    limits->ptMinTrackSize = {1, 1};
    limits->ptMaxTrackSize = {kLargestSide, kLargestSide};
    limits->ptMaxSize = {kLargestSide, kLargestSide};
  }
  return result;
}

const wchar_t *wide(const std::u16string &text) { return reinterpret_cast<const wchar_t *>(text.c_str()); }

constexpr DWORD kExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
constexpr DWORD kStyle = 0x00CF0000;  // WS_OVERLAPPEDWINDOW without WS_VISIBLE
constexpr UINT kResizeFlags = 0x96;   // SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE
static_assert(kStyle == WS_OVERLAPPEDWINDOW);
static_assert(kResizeFlags == (SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE));

}  // namespace

unsigned long registerWindowClass(const std::u16string &className) {
  if (unsigned long error = takeWindowClassRegistrationFault()) return error;
  WNDCLASSW wc{};
  wc.lpfnWndProc = hiddenWindowProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = wide(className);
  return RegisterClassW(&wc) != 0 ? 0 : GetLastError();
}

WindowHandle createHiddenToolWindow(const std::u16string &className, const std::u16string &title, int width,
                                    int height) {
  if (takeWindowCreationFault()) return nullptr;
  return CreateWindowExW(kExStyle, wide(className), wide(title), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

bool isWindow(WindowHandle window) { return window && IsWindow(static_cast<HWND>(window)); }

void resizeHiddenWindow(WindowHandle window, int width, int height) {
  SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, width, height, kResizeFlags);
}

bool hiddenWindowSize(WindowHandle window, int &width, int &height) {
  RECT r{};
  if (!isWindow(window) || !GetWindowRect(static_cast<HWND>(window), &r)) return false;
  width = int(r.right - r.left);
  height = int(r.bottom - r.top);
  return true;
}

namespace testing {
void destroyWindow(WindowHandle window) { DestroyWindow(static_cast<HWND>(window)); }
}  // namespace testing

}  // namespace platform
