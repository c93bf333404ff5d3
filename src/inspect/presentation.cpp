// Presentation scoring: which texture of the capture most likely ends up on
// screen, and which depth texture goes with it, by usage flags, name and size.
#include <cctype>
#include <climits>
#include <optional>

#include "inspect/pipeline_shared.h"

namespace {

constexpr uint32_t kColorTarget = 0x2;
constexpr uint32_t kDepthTarget = 0x4;
constexpr uint32_t kSwapBuffer = 0x10;

std::string lowerName(ResourceNames &names, ResourceId id) {
  std::string name = names(id);
  // Lowercased so the name checks below match regardless of case, for example "BackBuffer".
  for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

}  // namespace

int32_t presentationColorScore(const TextureDescription &t, ResourceNames &names, TextureIndex &index) {
  const std::string name = lowerName(names, t.resourceId);
  int32_t score = 0;
  // The bonuses add up. A swap texture that is the first with its id gets 1000 + 500 = 1500 even
  // without "backbuffer" in its name, while an unflagged texture named "present" gets 40.
  if (t.creationFlags & kSwapBuffer) score += 1000;
  if (!t.resourceId.isNull()) {
    const TextureDescription *first = index.first(t.resourceId);  // t itself, or an earlier namesake
    // The 500 bonus follows the earliest texture with this id, so a later namesake inherits that
    // texture's swap flag. A null id never gets it.
    if ((first && (first->creationFlags & kSwapBuffer)) || contains(name, "backbuffer")) score += 500;
  }
  if (contains(name, "display")) score += 60;
  if (contains(name, "present")) score += 40;
  return score;
}

ResourceId pickPresentationColorTarget(const rdcarray<TextureDescription> &textures, ResourceNames *sharedNames,
                                       TextureIndex *sharedIndex) {
  ResourceNames localNames;
  ResourceNames &names = sharedNames ? *sharedNames : localNames;
  TextureIndex localIndex(textures);
  TextureIndex &index = sharedIndex ? *sharedIndex : localIndex;
  ResourceId best;
  // Starting at INT32_MIN lets any candidate win, and the strict comparison keeps the earliest of
  // equal scores. With no colour-target texture, the default ResourceId is returned.
  int32_t bestScore = INT32_MIN;
  for (const TextureDescription &t : textures) {
    if (!(t.creationFlags & kColorTarget)) continue;
    int32_t score = presentationColorScore(t, names, index);
    // Applies only when both sides exceed 255: 256x256 earns the 10, but 1920x255 does not.
    if (t.width > 255 && t.height > 255) score += 10;
    if (score > bestScore) {
      bestScore = score;
      best = t.resourceId;
    }
  }
  return best;
}

ResourceId pickPresentationDepthTarget(const rdcarray<TextureDescription> &textures,
                                       const TextureDescription *color, ResourceNames *shared) {
  ResourceNames local;
  ResourceNames &names = shared ? *shared : local;
  ResourceId best;
  int32_t bestScore = INT32_MIN;
  for (const TextureDescription &t : textures) {
    if (!(t.creationFlags & kDepthTarget)) continue;
    const std::string name = lowerName(names, t.resourceId);
    const bool backbuffer = contains(name, "backbuffer");
    const bool depth = contains(name, "depth");
    // A name containing both words scores 600, "backbuffer" alone 500 and "depth" alone 100.
    // Matching the colour target's size adds 100, so "scene_depth" at that size scores 200.
    int32_t score = backbuffer ? (depth ? 600 : 500) : (depth ? 100 : 0);
    if (color && t.width == color->width && t.height == color->height) score += 100;
    if (score > bestScore) {
      bestScore = score;
      best = t.resourceId;
    }
  }
  return best;
}

namespace {

// The picks of one replay's texture list. Request thread only.
struct KeptTargets {
  // The array's data pointer and size identify the texture list; a change in either drops both
  // picks.
  const void *data = nullptr;
  size_t size = 0;
  std::optional<ResourceId> color, depth;
  // Records whether the fresh pick had any flagged texture with a non-null id. A kept answer then
  // calls names.askForList only in that case.
  bool colorNamesAsked = false, depthNamesAsked = false;
} g_kept;

// Whether a pick over the textures with this flag looks up a name.
bool looksUpNames(const rdcarray<TextureDescription> &textures, uint32_t flag) {
  for (const TextureDescription &t : textures)
    if ((t.creationFlags & flag) && !t.resourceId.isNull()) return true;
  return false;
}

KeptTargets &keptFor(const rdcarray<TextureDescription> &textures) {
  if (g_kept.data != textures.data() || g_kept.size != textures.size()) {
    g_kept = KeptTargets();
    g_kept.data = textures.data();
    g_kept.size = textures.size();
  }
  return g_kept;
}

}  // namespace

ResourceId presentationColorTarget(const rdcarray<TextureDescription> &textures, ResourceNames &names,
                                   TextureIndex &index) {
  KeptTargets &k = keptFor(textures);
  if (k.color) {
    if (k.colorNamesAsked) names.askForList();
    return *k.color;
  }
  k.color = pickPresentationColorTarget(textures, &names, &index);
  k.colorNamesAsked = looksUpNames(textures, kColorTarget);
  return *k.color;
}

ResourceId presentationDepthTarget(const rdcarray<TextureDescription> &textures, ResourceNames &names,
                                   TextureIndex &index) {
  // The colour pick runs first, and may fill the cache, so the depth score can compare sizes with
  // the first texture carrying the colour id.
  const ResourceId color = presentationColorTarget(textures, names, index);
  KeptTargets &k = keptFor(textures);
  if (k.depth) {
    if (k.depthNamesAsked) names.askForList();
    return *k.depth;
  }
  k.depth = pickPresentationDepthTarget(textures, color.isNull() ? nullptr : index.first(color), &names);
  k.depthNamesAsked = looksUpNames(textures, kDepthTarget);
  return *k.depth;
}

// Clears both kept picks and their key, so the next call picks afresh.
void forgetPresentationTargets() { g_kept = KeptTargets(); }
