// The library's texture saving, as the texture preview and saveTexture use it.
// Request thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_types.h"
#include "replay/texture_save.h"

// The save options both give the library: no type cast, black at 0 and white at
// 1, all samples resolved, one slice, no transparent colour, JPEG quality 90;
// what differs is given.
TextureSave textureSaveOptions(ResourceId id, FileType type, int32_t mip, uint32_t slice, int32_t channel,
                               AlphaMapping alpha);

// Where a texture is saved to be read back: "rdctex_<id>.png" in the service's
// private temporary directory, made at the first call and made anew when the
// one made is no longer the service's own. Raises when it cannot be made.
std::string temporaryTexturePath(ResourceId id);

// Saves into path and, when the library wrote it, reads the whole file into
// bytes (empty when it cannot be read) and deletes it; raises when it cannot be
// deleted (what is there then goes with its contents, and the error names the
// file alone). When the library reports a failure, whatever part of the file it
// left is deleted too, quietly.
ResultDetails saveAndReadBack(const TextureSave &options, const std::string &path, std::vector<uint8_t> &bytes);
