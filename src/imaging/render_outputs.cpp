/*
 * Keeps the texture output and the thumbnail output alive between requests, along with the hidden
 * window the texture output draws into. ensureOverlayOutput reuses its output only at an unchanged
 * size; otherwise it shuts the old one down and builds a new one on createPreviewWindowingData,
 * which falls back to headless when no window can be had. After each new output, SetFrameEvent is
 * called at the current event when one is set. dropCachedOutputs forgets both outputs, but
 * g_previewWindow stays.
 */
#include "imaging/render_outputs.h"

#include <algorithm>

#include "core/session_state.h"
#include "platform/window.h"

IReplayOutput *g_overlayOut = nullptr;
uint32_t g_overlayW = 0;
uint32_t g_overlayH = 0;
IReplayOutput *g_thumbOut = nullptr;
void *g_previewWindow = nullptr;

namespace {

WindowingData headless(int width, int height) {
  WindowingData d;
  d.system = WindowingSystem::Headless;
  d.data.headless.width = width;
  d.data.headless.height = height;
  return d;
}

// Registers the class once, creates the window once (again when it went away)
// and resizes it on every call. Null when there is no window.
void *ensureHiddenPreviewWindow(int width, int height) {
  static bool classRegistered = false;
  static const std::u16string kPreviewWindowClass = u"TavrixHiddenPreviewWindow";
  if (!classRegistered) {
    unsigned long error = platform::registerWindowClass(kPreviewWindowClass);
    // Class-already-exists counts as success; any other error leaves classRegistered false, so the
    // next call tries to register again.
    if (error != 0 && error != platform::kErrorClassAlreadyExists) return nullptr;
    classRegistered = true;
  }
  // A stored handle can outlive its window, so isWindow decides whether a new one is made.
  if (!g_previewWindow || !platform::isWindow(g_previewWindow))
    g_previewWindow = platform::createHiddenToolWindow(kPreviewWindowClass, u"TavrixHiddenPreview", width, height);
  if (g_previewWindow && platform::isWindow(g_previewWindow))
    platform::resizeHiddenWindow(g_previewWindow, width, height);
  return g_previewWindow;
}

}  // namespace

WindowingData createPreviewWindowingData(int width, int height) {
  // A zero or negative side becomes 1, e.g. 0 by 300 gives 1 by 300.
  width = std::max(width, 1);
  height = std::max(height, 1);
  void *window = ensureHiddenPreviewWindow(width, height);
  if (!window) return headless(width, height);
  WindowingData d;
  d.system = WindowingSystem::Win32;
  d.data.win32.window = window;
  return d;
}

bool ensureOverlayOutput(uint32_t width, uint32_t height) {
  // A size change, e.g. 512x512 to 512x256, falls through and recreates the output.
  if (g_overlayOut && g_overlayW == width && g_overlayH == height) return true;
  // Without a replay the old output is left in place untouched.
  if (!g_replay) return false;
  if (g_overlayOut) {
    g_overlayOut->Shutdown();
    g_overlayOut = nullptr;
  }
  g_overlayOut = g_replay->CreateOutput(
      createPreviewWindowingData(static_cast<int>(width), static_cast<int>(height)), ReplayOutputType::Texture);
  if (!g_overlayOut) return false;
  if (g_currentEventId != kNoEvent) g_replay->SetFrameEvent(g_currentEventId, true);
  g_overlayW = width;
  g_overlayH = height;
  return true;
}

bool ensureThumbOutput() {
  if (g_thumbOut) return true;
  if (!g_replay) return false;
  // The size is fixed, so this output is never recreated for size.
  g_thumbOut = g_replay->CreateOutput(headless(256, 256), ReplayOutputType::Texture);
  if (!g_thumbOut) return false;
  if (g_currentEventId != kNoEvent) g_replay->SetFrameEvent(g_currentEventId, true);
  return true;
}

void dropCachedOutputs() {
  if (g_thumbOut) {
    g_thumbOut->Shutdown();
    g_thumbOut = nullptr;
  }
  if (g_overlayOut) {
    g_overlayOut->Shutdown();
    g_overlayOut = nullptr;
  }
  g_overlayW = 0;
  g_overlayH = 0;
}
