// Without a window system a "window" is a HiddenWindowSurface: the record the
// stand-in library's outputs read the size from. Windows live for the process.
#include <memory>
#include <set>
#include <vector>

#include "platform/window.h"
#include "platform/window_faults.h"
#include "replay/outputs.h"

namespace platform {

namespace {

// Registered class names. The set's insert reports a repeat, so registering the same name a second
// time fails with kErrorClassAlreadyExists.
std::set<std::u16string> g_classes;
// Owns every surface. Handles are raw pointers to the surfaces these unique_ptrs own, which do not
// move when the vector grows, so a handle stays valid until testing::destroyWindow erases its
// entry.
std::vector<std::unique_ptr<HiddenWindowSurface>> g_windows;

}  // namespace

unsigned long registerWindowClass(const std::u16string &className) {
  // The armed fault is checked before the insert, so a failed registration leaves the name free
  // for a later attempt.
  if (unsigned long error = takeWindowClassRegistrationFault()) return error;
  if (!g_classes.insert(className).second) return kErrorClassAlreadyExists;
  return 0;
}

WindowHandle createHiddenToolWindow(const std::u16string &className, const std::u16string &,
                                    int width, int height) {
  if (takeWindowCreationFault()) return nullptr;
  // A class not registered here yields null. The title is ignored.
  if (g_classes.count(className) == 0) return nullptr;
  auto surface = std::make_unique<HiddenWindowSurface>();
  surface->width = width;
  surface->height = height;
  g_windows.push_back(std::move(surface));
  return g_windows.back().get();
}

bool isWindow(WindowHandle window) {
  if (!window) return false;
  // A linear scan over the owned surfaces, so a stale or foreign pointer is rejected before
  // resizeHiddenWindow or hiddenWindowSize casts it.
  for (const auto &w : g_windows)
    if (w.get() == window) return true;
  return false;
}

void resizeHiddenWindow(WindowHandle window, int width, int height) {
  if (!isWindow(window)) return;
  auto *surface = static_cast<HiddenWindowSurface *>(window);
  surface->width = width;
  surface->height = height;
}

bool hiddenWindowSize(WindowHandle window, int &width, int &height) {
  if (!isWindow(window)) return false;
  const auto *surface = static_cast<const HiddenWindowSurface *>(window);
  width = surface->width;
  height = surface->height;
  return true;
}

namespace testing {
void destroyWindow(WindowHandle window) {
  for (auto it = g_windows.begin(); it != g_windows.end(); ++it)
    if (it->get() == window) {
      g_windows.erase(it);
      return;
    }
}
}  // namespace testing

}  // namespace platform
