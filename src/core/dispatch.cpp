// One line per method, in protocol order. Handlers live with their subsystem;
// the short branches are the lambdas below.
#include "core/dispatch.h"

#include "core/core_handlers.h"
#include "core/envelope.h"
#include "imaging/imaging.h"
#include "inspect/inspect.h"
#include "inspect/pipeline_state.h"
#include "sessions/sessions.h"
#include "shaders/shaders.h"

namespace {

// clang-format off
const MethodEntry kMethods[] = {
    {"init",                              [](int id, const json &p) { return handleInit(id, p); }},
    {"getVersion",                        [](int id, const json &) { return handleGetVersion(id); }},
    {"openCapture",                       [](int id, const json &p) { return handleOpenCapture(id, p); }},
    {"closeCapture",                      [](int id, const json &) { return closeCaptureBranch(id); }},
    {"setReplayHost",                     nullptr},
    {"getReplayHost",                     nullptr},
    {"pingReplayHost",                    nullptr},
    {"disconnectReplayHost",              nullptr},
    {"tryReplay",                         [](int id, const json &) { return handleTryReplay(id); }},
    {"setFrameEvent",                     [](int id, const json &p) { return setFrameEventBranch(id, p); }},
    {"getRootActions",                    [](int id, const json &) { return getRootActionsBranch(id); }},
    {"getResources",                      [](int id, const json &) { return handleGetResources(id); }},
    {"getTextures",                       [](int id, const json &) { return getTexturesBranch(id); }},
    {"getCaptureStatistics",              [](int id, const json &) { return handleGetCaptureStatistics(id); }},
    {"listCaptureTargets",                nullptr},
    {"listAttachTargets",                 nullptr},
    {"launchCapture",                     nullptr},
    {"attachCapture",                     nullptr},
    {"getLiveTarget",                     nullptr},
    {"triggerCapture",                    nullptr},
    {"disconnectLiveTarget",              nullptr},
    {"getTimings",                        [](int id, const json &) { return handleGetTimings(id); }},
    {"getDisassemblyTargets",             [](int id, const json &) { return handleGetDisassemblyTargets(id); }},
    {"getShaderEntryPoints",              [](int id, const json &p) { return handleGetShaderEntryPoints(id, p); }},
    {"getShaderSource",                   [](int id, const json &p) { return handleGetShaderSource(id, p); }},
    {"getShaderSourceForEvent",           [](int id, const json &p) { return handleGetShaderSourceForEvent(id, p); }},
    {"compileShaderEdit",                 [](int id, const json &p) { return handleCompileShaderEdit(id, p); }},
    {"applyShaderEdit",                   [](int id, const json &p) { return handleApplyShaderEdit(id, p); }},
    {"revertShaderEdit",                  [](int id, const json &p) { return handleRevertShaderEdit(id, p); }},
    {"getTexturePreview",                 [](int id, const json &p) { return handleGetTexturePreview(id, p); }},
    {"getCurrentDrawPreview",             nullptr},
    {"getTextureThumbBatch",              nullptr},
    {"saveTexture",                       [](int id, const json &p) { return handleSaveTexture(id, p); }},
    {"getPipelineState",                  [](int id, const json &p) { return handleGetPipelineState(id, p); }},
    {"getPipelineConstantBufferContents", nullptr},
    {"getBufferContents",                 [](int id, const json &p) { return handleGetBufferContents(id, p); }},
    {"getDrawcallOverlay",                nullptr},
    {"getEventChunks",                    [](int id, const json &p) { return handleGetEventChunks(id, p); }},
    {"getMeshData",                       nullptr},
    {"shutdown",                          [](int id, const json &) { return handleShutdown(id); }},
};
// clang-format on

}  // namespace

// Scans kMethods in table order and compares the whole std::string with each C-string name. "init"
// therefore matches neither "initX" nor "ini". Because the loop returns at the first matching
// name, a later entry with the same name would never be reached. An entry whose fn is null gives
// null, just as an unknown name does, so the caller answers both cases the same way. A non-null
// result always has a non-null fn. It points into the static table and stays valid for the whole
// run.
const MethodEntry *findMethod(const std::string &method) {
  // A lookup compares against at most the table's 40 names. "shutdown" is the last entry and is
  // found only after all 40. "setReplayHost" is matched at the fifth entry and yields null,
  // because its fn is null.
  for (const MethodEntry &m : kMethods)
    if (method == m.name) return m.fn ? &m : nullptr;
  // No entry has this name. An empty or misspelt method ends here after every name has been
  // compared.
  return nullptr;
}
