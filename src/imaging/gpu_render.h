// A PNG of one texture drawn by the replay library at the current event.
#pragma once

#include <cstdint>

#include "imaging/image_encoding.h"
#include "replay/replay_types.h"

// Draws the texture (mip, at width by height, its size) through g_overlayOut: a
// thumbnail first, then a texture display read back, then a temporary 256 by
// 256 output (whose PNG is 256 by 256). samples 0 is passed as 1. png is
// written only on success; the caller passes it empty. A large image comes as
// a stream, encoded while the reply is written.
bool renderTextureGPU(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, uint32_t samples,
                      int channel, bool isDepth, ReplyPng &png);
