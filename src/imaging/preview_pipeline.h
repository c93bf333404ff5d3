// The steps every preview takes, in the order it takes them: the event it is
// drawn at, the texture it shows, the texture display it sets on an output, and
// what the output drew, read back. The PNG and the reply are png_reply.h's.
// What the previews read of the frame (the action tree, formats, names, the
// presentation scoring) comes from inspection through here; the pipeline state
// through overlay_candidates.h. Request thread only; reads the active replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/envelope.h"
#include "imaging/image_encoding.h"
#include "replay/actions.h"
#include "replay/outputs.h"
#include "replay/replay_output.h"
#include "replay/resources.h"

// The requested event, or for 0 the last event of the frame (0 when it has none).
uint32_t eventOrLast(uint32_t requested);

// Moves the replay to the event (ensureEvent) and finds its action; -3 when the
// frame has none with that event id.
std::optional<ReplyError> selectAction(uint32_t eventId, const ActionDescription *&action);
// A draw or a mesh dispatch: what the debug overlays need.
bool isDraw(const ActionDescription &action);

// A texture as the previews read it: the first entry of the replay's list with
// its id.
struct PreviewTexture {
  ResourceId id;
  const TextureDescription *desc = nullptr;  // null: not in the list
  uint32_t width = 0, height = 0;            // of mip 0; 0 when not listed
  uint32_t samples = 1;                      // 0 read as 1
  bool isDepth = false;                      // a depth-stencil format type (D16S8 to S8) or depth components

  // Listed with a width and a height.
  bool hasSize() const { return width != 0 && height != 0; }
  // formatToStr of its format; "" when not listed.
  std::string formatText() const;
  // Its name in the replay's resource list (resNameLookup); "" when it has none.
  std::string name() const;
};
PreviewTexture findPreviewTexture(const rdcarray<TextureDescription> &textures, ResourceId id);

// The frame's presentation image, for an event that writes nothing: the colour
// target scored most likely presented, else the depth target that goes with
// it; id 0 when the list has neither.
struct PresentationImage {
  ResourceId id;
  bool depth = false;
};
PresentationImage findPresentationImage(const rdcarray<TextureDescription> &textures);

// What a preview chooses of a texture display; every other field has the value
// all the previews give it (no type cast, range 0 to 1, no flip, no YUV decoding,
// no HDR multiplier, linear data shown as gamma, no custom shader, not raw, a
// transparent black background).
struct DisplayChoices {
  ResourceId id;
  uint32_t mip = 0;
  uint32_t samples = 1;  // more than 1 resolves all samples of a colour texture
  bool isDepth = false;  // the channel rule and the sample rule of depth
  int channel = -1;      // the requested channel, shown by the display channel mask
  DebugOverlay overlay = DebugOverlay::NoOverlay;
  float scale = -1.0f;  // -1: fit the texture to the output
  float xOffset = 0.0f;
  float yOffset = 0.0f;
};
TextureDisplay textureDisplay(const DisplayChoices &want);

// The channel switches of a texture display for a requested channel, as
// textureDisplay sets them.
struct DisplayChannelMask {
  bool red = false;
  bool green = false;
  bool blue = false;
  bool alpha = false;
};
DisplayChannelMask displayChannelMask(PixelReading reading);

// The output's size, each side of 0 or below taken from width or height.
void outputSize(IReplayOutput &out, uint32_t width, uint32_t height, int32_t &ow, int32_t &oh);

// What an output drew, read back: tightly packed RGB8 or RGBA8 rows, checked
// against width by height pixels.
struct Readback {
  enum class Status {
    Ok,
    Empty,
    Short
  };
  bytebuf bytes;
  uint32_t width = 0, height = 0;
  Status status = Status::Empty;

  bool ok() const { return status == Status::Ok; }
  // Four bytes a pixel (or more); otherwise three.
  bool rgba() const { return uint64_t(bytes.size()) >= uint64_t(width) * height * 4; }
};

// How a readback's size is checked.
enum class ReadbackCheck {
  AtLeastRGB,  // three bytes a pixel or more
  ExactlyRGB,  // exactly three bytes a pixel
  // Three bytes a pixel or more of the output's own size (outputSize, asked
  // once the bytes are there); the readback carries that size.
  OutputAtLeastRGB,
};

// Draws the display already set on out and reads it back: Empty for no bytes,
// Short for a size the check refuses.
Readback drawAndReadBack(IReplayOutput &out, uint32_t width, uint32_t height, ReadbackCheck check);
// Sets the display first.
Readback drawAndReadBack(IReplayOutput &out, const TextureDisplay &display, uint32_t width, uint32_t height,
                         ReadbackCheck check);
