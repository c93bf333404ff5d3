/*
 * Carries out a preview's steps on the active replay, in order: it resolves the event and its
 * action, describes the texture to show or the frame's presentation image, builds a texture
 * display from the preview's choices, and draws that display on an output and reads it back.
 * textureDisplay fills the channel switches from displayChannelMask. drawAndReadBack judges the
 * bytes it reads back against the size the chosen ReadbackCheck asks for.
 */
#include "imaging/preview_pipeline.h"

#include "core/session_state.h"
#include "imaging/image_encoding.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"

uint32_t eventOrLast(uint32_t requested) {
  return requested != 0 ? requested : findMaxEventId(g_replay->GetRootActions());
}

// ensureEvent runs before the lookup, so the replay has moved to the event even when no action is
// found.
std::optional<ReplyError> selectAction(uint32_t eventId, const ActionDescription *&action) {
  ensureEvent(eventId);
  action = findReplayActionByEventId(g_replay->GetRootActions(), eventId);
  if (!action) return ReplyError{-3, "Action not found for event"};
  return std::nullopt;
}

bool isDraw(const ActionDescription &action) { return (action.flags & ActionClass::Draw) != 0; }

std::string PreviewTexture::formatText() const { return desc ? formatToStr(desc->format) : std::string(); }

std::string PreviewTexture::name() const { return resNameLookup(id); }

PresentationImage findPresentationImage(const rdcarray<TextureDescription> &textures) {
  ResourceNames names;
  TextureIndex index(textures);
  // The colour target wins; otherwise the depth target is returned with depth set, even when its
  // id is null.
  if (ResourceId color = presentationColorTarget(textures, names, index); !color.isNull()) return {color, false};
  return {presentationDepthTarget(textures, names, index), true};
}

PreviewTexture findPreviewTexture(const rdcarray<TextureDescription> &textures, ResourceId id) {
  PreviewTexture t;
  t.id = id;
  // Only the first entry with the id is used, because of the break; an unlisted id keeps a null
  // desc and a size of 0.
  for (const TextureDescription &d : textures) {
    if (d.resourceId != id) continue;
    const ResourceFormatType type = d.format.type;
    t.desc = &d;
    t.width = d.width;
    t.height = d.height;
    t.samples = d.msSamp == 0 ? 1 : d.msSamp;
    t.isDepth = (type >= ResourceFormatType::D16S8 && type <= ResourceFormatType::S8) ||
                d.format.compType == CompType::Depth;
    break;
  }
  return t;
}

DisplayChannelMask displayChannelMask(PixelReading reading) {
  const int c = reading.channel;
  DisplayChannelMask m;
  // For depth, channel 1 turns on green alone and any other channel turns on red. For colour, -1
  // turns on red, green and blue but not alpha; 3 turns on alpha alone; a channel above 3 turns on
  // nothing.
  if (reading.depth) {
    m.red = c != 1;
    m.green = c == 1;
    return m;
  }
  m.red = c <= 0;
  m.green = c == 1 || c < 0;
  m.blue = c == 2 || c < 0;
  m.alpha = c == 3;
  return m;
}

TextureDisplay textureDisplay(const DisplayChoices &want) {
  TextureDisplay d;
  d.resourceId = want.id;
  d.typeCast = CompType::Typeless;
  d.rangeMin = 0.0f;
  d.rangeMax = 1.0f;
  d.scale = want.scale;
  const DisplayChannelMask mask = displayChannelMask({want.isDepth, want.channel});
  d.red = mask.red;
  d.green = mask.green;
  d.blue = mask.blue;
  d.alpha = mask.alpha;
  d.flipY = false;
  d.hdrMultiplier = -1.0f;
  d.decodeYUV = false;
  d.linearDisplayAsGamma = true;
  d.customShaderId = ResourceId();
  // A multisampled colour texture gets sample 0xFFFFFFFF; depth always reads sample 0.
  d.subresource = {want.mip, 0, want.samples > 1 && !want.isDepth ? 0xFFFFFFFFu : 0u};
  d.rawOutput = false;
  d.xOffset = want.xOffset;
  d.yOffset = want.yOffset;
  d.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  d.overlay = want.overlay;
  return d;
}

void outputSize(IReplayOutput &out, uint32_t width, uint32_t height, int32_t &ow, int32_t &oh) {
  const rdcpair<int32_t, int32_t> dims = out.GetDimensions();
  ow = dims.first > 0 ? dims.first : int32_t(width);
  oh = dims.second > 0 ? dims.second : int32_t(height);
}

Readback drawAndReadBack(IReplayOutput &out, uint32_t width, uint32_t height, ReadbackCheck check) {
  Readback r;
  out.Display();
  r.bytes = out.ReadbackOutputTexture();
  r.width = width;
  r.height = height;
  // No bytes leave the status at Empty and keep the passed size.
  if (r.bytes.empty()) return r;
  if (check == ReadbackCheck::OutputAtLeastRGB) {
    int32_t ow = 0, oh = 0;
    outputSize(out, width, height, ow, oh);
    r.width = uint32_t(ow);
    r.height = uint32_t(oh);
  }
  // For a 100x50 image this is 15000 bytes: ExactlyRGB needs exactly 15000, while the other checks
  // also accept 20000 (RGBA).
  const uint64_t rgbSize = uint64_t(r.width) * r.height * 3;
  const bool fits = check == ReadbackCheck::ExactlyRGB ? r.bytes.size() == rgbSize : r.bytes.size() >= rgbSize;
  r.status = fits ? Readback::Status::Ok : Readback::Status::Short;
  return r;
}

Readback drawAndReadBack(IReplayOutput &out, const TextureDisplay &display, uint32_t width, uint32_t height,
                         ReadbackCheck check) {
  out.SetTextureDisplay(display);
  return drawAndReadBack(out, width, height, check);
}
