// IReplayOutput: a render output of a replay. Released by Shutdown; the pointer
// is not used again afterwards.
#pragma once

#include "replay/outputs.h"
#include "replay/replay_types.h"

class IReplayOutput {
 public:
  virtual void Shutdown() = 0;

  virtual void SetTextureDisplay(const TextureDisplay &o) = 0;
  virtual void Display() = 0;
  // The drawn image as tightly packed rows from the top, RGBA8 or RGB8; empty
  // when nothing was drawn.
  virtual bytebuf ReadbackOutputTexture() = 0;
  // The output's real size (width, height).
  virtual rdcpair<int32_t, int32_t> GetDimensions() = 0;
  // The texture scaled to width by height, RGBA8 or RGB8; empty when unavailable.
  virtual bytebuf DrawThumbnail(uint32_t width, uint32_t height, ResourceId textureId,
                                const Subresource &sub, CompType typeCast) = 0;
  // The overlay texture rendered for the display's overlay; null id when none.
  virtual ResourceId GetDebugOverlayTexID() = 0;

 protected:
  virtual ~IReplayOutput() = default;
};
