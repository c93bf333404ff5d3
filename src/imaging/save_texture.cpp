// saveTexture: the library writes one texture to a file the client names, at the
// event the replay is at.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/imaging.h"
#include "platform/paths.h"

json handleSaveTexture(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const ResourceId resourceId = params::getResourceId(params, "resourceId");
  const std::string outputPath = params::getString(params, "outputPath");
  const uint32_t fileType = params::getU32(params, "fileType", 1);
  if (outputPath.empty()) return makeError(id, -2, "outputPath is required");
  const int32_t mip = params::getI32(params, "mip", -1);
  const int32_t slice = params::getI32(params, "slice", -1);

  TextureSave save;
  save.resourceId = resourceId;
  save.typeCast = CompType::Typeless;
  save.destType = FileType(fileType);
  save.mip = mip;
  save.comp.blackPoint = 0.0f;
  save.comp.whitePoint = 1.0f;
  save.sample.mapToArray = false;
  save.sample.sampleIndex = 0xFFFFFFFFu;
  save.slice.sliceIndex = static_cast<uint32_t>(slice);
  save.slice.slicesAsGrid = false;
  save.slice.sliceGridWidth = 1;
  save.slice.cubeCruciform = false;
  save.channelExtract = -1;
  save.alpha = AlphaMapping::Preserve;
  save.alphaCol = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  save.jpegQuality = 90;

  ResultDetails saved = platform::namesNoFile(outputPath) ? noSuchFileResult(outputPath)
                                                          : g_replay->SaveTexture(save, rdcstr(outputPath));
  if (saved.code != 0) return makeError(id, -3, "SaveTexture failed: " + resultMessage(saved));
  return makeResult(id, {{"path", outputPath}, {"saved", true}});
}
