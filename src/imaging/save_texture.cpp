// saveTexture: the library writes one texture to a file the client names, at the
// event the replay is at. Also the texture preview's saving into a temporary
// file that is read back.
#include "imaging/save_texture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/imaging.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// The temporary files of library saving live in one private directory under
// the system temporary directory, so no other local user can plant a file or a
// link under the predictable name. Made at the first save and again when the
// one made is no longer there as it was (renamed away, a link in its place).
// Removed at exit.
std::optional<platform::PrivateDirectory> g_privateTempDir;

void removePrivateTempDir() {
  std::error_code ec;
  // What took its place is someone else's.
  if (g_privateTempDir && platform::isStillPrivateDirectory(*g_privateTempDir))
    fs::remove_all(platform::pathFromUtf8(g_privateTempDir->path), ec);
}

const std::string &privateTempDir() {
  if (g_privateTempDir && platform::isStillPrivateDirectory(*g_privateTempDir)) return g_privateTempDir->path;
  const bool first = !g_privateTempDir;
  g_privateTempDir = platform::makePrivateTempDirectory("tavrix-");
  if (first) std::atexit(removePrivateTempDir);
  platform::removeDirectoryOnAbnormalExit(g_privateTempDir->path.c_str());
  return g_privateTempDir->path;
}

// Deletes what the library saved. What a plain delete cannot take (a directory
// in the file's place) goes with all it holds, so that nothing stays behind in
// the private directory; the failure still raises, naming the file without the
// private directory.
void removeSavedFile(const std::string &path) {
  const fs::path saved = platform::pathFromUtf8(path);
  std::error_code ec;
  if (fs::remove(saved, ec) || !ec) return;
  std::error_code ignored;
  fs::remove_all(saved, ignored);
  throw fs::filesystem_error("cannot remove", saved.filename(), ec);
}

// The whole file; empty when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = platform::openFile(path, "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  if (std::ferror(f)) bytes.clear();
  std::fclose(f);
  return bytes;
}

}  // namespace

TextureSave textureSaveOptions(ResourceId id, FileType type, int32_t mip, uint32_t slice, int32_t channel,
                               AlphaMapping alpha) {
  TextureSave save;
  save.resourceId = id;
  save.typeCast = CompType::Typeless;
  save.destType = type;
  save.mip = mip;
  save.comp.blackPoint = 0.0f;
  save.comp.whitePoint = 1.0f;
  save.sample.mapToArray = false;
  save.sample.sampleIndex = 0xFFFFFFFFu;
  save.slice.sliceIndex = slice;
  save.slice.slicesAsGrid = false;
  save.slice.sliceGridWidth = 1;
  save.slice.cubeCruciform = false;
  save.channelExtract = channel;
  save.alpha = alpha;
  save.alphaCol = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  save.jpegQuality = 90;
  return save;
}

std::string temporaryTexturePath(ResourceId id) {
  return privateTempDir() + "/rdctex_" + std::to_string(id.id) + ".png";
}

ResultDetails saveAndReadBack(const TextureSave &options, const std::string &path, std::vector<uint8_t> &bytes) {
  // From before the library writes it until it is gone, a signal takes the file with the directory.
  platform::AbnormalExitFile pending(path);
  ResultDetails saved = g_replay->SaveTexture(options, rdcstr(path));
  if (saved.code != 0) {
    // A write that failed part way leaves the part; it would hold the space the next save needs.
    std::error_code ignored;
    fs::remove_all(platform::pathFromUtf8(path), ignored);
    return saved;
  }
  bytes = readWholeFile(path);
  removeSavedFile(path);
  return saved;
}

json handleSaveTexture(int id, const json &params) {
  const ResourceId resourceId = params::getResourceId(params, "resourceId");
  const std::string outputPath = params::getString(params, "outputPath");
  const uint32_t fileType = params::getU32(params, "fileType", 1);
  if (outputPath.empty()) return makeError(id, -2, "outputPath is required");
  const int32_t mip = params::getI32(params, "mip", -1);
  const int32_t slice = params::getI32(params, "slice", -1);

  // The library's open of a FIFO would hold the service until a reader comes.
  if (platform::namesOtherThanFile(outputPath))
    return makeError(id, -3, "SaveTexture failed: Not a regular file: " + outputPath);
  const TextureSave save = textureSaveOptions(resourceId, FileType(fileType), mip, static_cast<uint32_t>(slice), -1,
                                              AlphaMapping::Preserve);
  ResultDetails saved = platform::namesNoFile(outputPath) ? noSuchFileResult(outputPath)
                                                          : g_replay->SaveTexture(save, rdcstr(outputPath));
  if (saved.code != 0) return makeError(id, -3, "SaveTexture failed: " + resultMessage(saved));
  return makeResult(id, {{"path", outputPath}, {"saved", true}});
}
