// The stand-in's render outputs. An output keeps the size it was created with
// and draws a texture's pixels with the display's channel switches, scale,
// offset and subresource over the background colour; readbacks and thumbnails
// come in the byte layouts the capture asks for. The last outputs shut down
// stay allocated (their pixels freed) so a later call on one is traced as
// misuse instead of crashing. docs/standin/imaging.md describes the knobs.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "replay/replay_output.h"
#include "texture_data.h"

namespace standin {

// An output's image as a display drew it (RGBA rows), and its readback bytes
// in the layout last asked for.
struct DrawnImage {
  std::vector<uint8_t> rgba;
  bytebuf readback;
  std::string layout;
  bool laidOut = false;
};

// What the outputs of one replay share: the texture content and the capture's
// "outputs" settings.
struct ImagingState {
  ImagingState(const json &capture, const rdcarray<TextureDescription> &textures,
               const rdcarray<TextureDescription> &unlisted);
  TextureStore textures;
  json outputs;
  json overlays;         // the capture's "overlays" rules
  uint32_t eventId = 0;  // the replay's current event, kept by SetFrameEvent
  uint32_t createCalls = 0;

  // The last images drawn, by everything of the display the drawing reads: the
  // previews draw the same few displays request after request, and the content
  // does not change during a replay.
  std::shared_ptr<DrawnImage> drawnImage(const std::string &key);
  void keepDrawnImage(const std::string &key, const std::shared_ptr<DrawnImage> &image);

 private:
  static constexpr size_t kKeptDrawnImages = 6;
  std::deque<std::pair<std::string, std::shared_ptr<DrawnImage>>> m_drawn;
};

// The output a CreateOutput call makes, or null when the capture makes it fail.
IReplayOutput *createStandinOutput(const std::shared_ptr<ImagingState> &state, const WindowingData &window,
                                   ReplayOutputType type);

}  // namespace standin
