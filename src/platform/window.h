// The hidden tool window that texture outputs draw into: one window class and
// windows of it that are never shown. Implemented per platform (window_posix.cpp
// here, where no window system is needed: a window is a surface record the
// replay library reads its size from; window_win.cpp with the Windows calls).
// Request thread only.
#pragma once

#include <string>

namespace platform {

using WindowHandle = void *;

// The system's error number for a class name that is already registered.
constexpr unsigned long kErrorClassAlreadyExists = 1410;

// Registers a window class with the default window procedure for the program
// module (on Windows one that lifts the system's limits on a window's size and
// leaves the rest to DefWindowProcW). 0 on success, otherwise the system's
// error number.
unsigned long registerWindowClass(const std::u16string &className);

// A tool window of a registered class that does not activate, at the system's
// default position, width by height, not visible. Null on failure.
WindowHandle createHiddenToolWindow(const std::u16string &className, const std::u16string &title,
                                    int width, int height);

bool isWindow(WindowHandle window);

// Resizes without moving, activating or reordering it, and keeps it hidden.
void resizeHiddenWindow(WindowHandle window, int width, int height);

// The window's outer size (what resizeHiddenWindow set); false when it is none.
bool hiddenWindowSize(WindowHandle window, int &width, int &height);

// Fault seams for unit tests: the next registration fails with the given error
// number, the next window creation fails, a window goes away.
namespace testing {
void failNextWindowClassRegistration(unsigned long error);
void failNextWindowCreation();
void destroyWindow(WindowHandle window);
}  // namespace testing

}  // namespace platform
