// The render outputs texture imaging keeps between requests and the hidden
// preview window the texture output draws into: imaging's session items.
// Request thread only.
#pragma once

#include <cstdint>

#include "replay/outputs.h"
#include "replay/replay_output.h"

extern IReplayOutput *g_overlayOut;  // the texture output drawn into the hidden window
extern uint32_t g_overlayW;          // its size; 0 when there is none
extern uint32_t g_overlayH;
extern IReplayOutput *g_thumbOut;  // the headless thumbnail output
extern void *g_previewWindow;

// Shuts down and forgets both cached outputs (thumbnail first) and zeroes the
// size. The window stays.
void dropCachedOutputs();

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
