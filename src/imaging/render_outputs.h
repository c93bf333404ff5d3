// The render outputs texture imaging keeps between requests (g_overlayOut with
// its size, g_thumbOut; see core/session_state.h) and the hidden preview window
// the texture output draws into. Request thread only.
#pragma once

#include <cstdint>

#include "replay/outputs.h"

// The window description for a texture output of that size (each side at least
// 1): the hidden window resized to it, or headless of that size when the window
// cannot be had.
WindowingData createPreviewWindowingData(int width, int height);

// Makes g_overlayOut an output of exactly width by height; false when the
// library gives no output.
bool ensureOverlayOutput(uint32_t width, uint32_t height);

// Makes g_thumbOut (headless, 256 by 256) exist; false without a replay or when
// the library gives no output.
bool ensureThumbOutput();
