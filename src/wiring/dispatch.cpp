// The dispatch table: one line per method, in protocol order, name to the
// room's handler or loop branch.
#include "core/core_handlers.h"
#include "core/envelope.h"
#include "imaging/imaging.h"
#include "inspect/inspect.h"
#include "inspect/pipeline_state.h"
#include "sessions/sessions.h"
#include "shaders/shaders.h"
#include "wiring/service.h"

namespace {

// clang-format off
const MethodEntry kMethods[] = {
    {"init",                              [](int id, const json &p) -> Reply { return handleInit(id, p); }},
    {"getVersion",                        [](int id, const json &) -> Reply { return handleGetVersion(id); }},
    {"openCapture",                       [](int id, const json &p) -> Reply { return handleOpenCapture(id, p); }},
    {"closeCapture",                      [](int id, const json &) -> Reply { return closeCaptureBranch(id); }},
    {"setReplayHost",                     [](int id, const json &p) -> Reply { return setReplayHostBranch(id, p); }},
    {"getReplayHost",                     [](int id, const json &) -> Reply { return getReplayHostBranch(id); }},
    {"pingReplayHost",                    [](int id, const json &) -> Reply { return pingReplayHostBranch(id); }},
    {"disconnectReplayHost",              [](int id, const json &) -> Reply { return disconnectReplayHostBranch(id); }},
    {"tryReplay",                         [](int id, const json &) -> Reply { return handleTryReplay(id); }},
    {"setFrameEvent",                     [](int id, const json &p) -> Reply { return setFrameEventBranch(id, p); }},
    {"getRootActions",                    [](int id, const json &) -> Reply { return getRootActionsBranch(id); }},
    {"getResources",                      [](int id, const json &) -> Reply { return handleGetResources(id); }},
    {"getTextures",                       [](int id, const json &) -> Reply { return getTexturesBranch(id); }},
    {"getCaptureStatistics",              [](int id, const json &) -> Reply { return handleGetCaptureStatistics(id); }},
    {"listCaptureTargets",                [](int id, const json &) -> Reply { return handleListCaptureTargets(id); }},
    {"listAttachTargets",                 [](int id, const json &p) -> Reply { return handleListAttachTargets(id, p); }},
    {"launchCapture",                     [](int id, const json &p) -> Reply { return handleLaunchCapture(id, p); }},
    {"attachCapture",                     [](int id, const json &p) -> Reply { return handleAttachCapture(id, p); }},
    {"getLiveTarget",                     [](int id, const json &) -> Reply { return getLiveTargetBranch(id); }},
    {"triggerCapture",                    [](int id, const json &p) -> Reply { return handleTriggerCapture(id, p); }},
    {"disconnectLiveTarget",              [](int id, const json &) -> Reply { return handleDisconnectLiveTarget(id); }},
    {"getTimings",                        [](int id, const json &) -> Reply { return handleGetTimings(id); }},
    {"getDisassemblyTargets",             [](int id, const json &) -> Reply { return handleGetDisassemblyTargets(id); }},
    {"getShaderEntryPoints",              [](int id, const json &p) -> Reply { return handleGetShaderEntryPoints(id, p); }},
    {"getShaderSource",                   [](int id, const json &p) -> Reply { return handleGetShaderSource(id, p); }},
    {"getShaderSourceForEvent",           [](int id, const json &p) -> Reply { return handleGetShaderSourceForEvent(id, p); }},
    {"compileShaderEdit",                 [](int id, const json &p) -> Reply { return handleCompileShaderEdit(id, p); }},
    {"applyShaderEdit",                   [](int id, const json &p) -> Reply { return handleApplyShaderEdit(id, p); }},
    {"revertShaderEdit",                  [](int id, const json &p) -> Reply { return handleRevertShaderEdit(id, p); }},
    {"getTexturePreview",                 [](int id, const json &p) -> Reply { return handleGetTexturePreview(id, p); }},
    {"getCurrentDrawPreview",             [](int id, const json &p) { return handleGetCurrentDrawPreview(id, p); }},
    {"getTextureThumbBatch",              [](int id, const json &p) { return handleGetTextureThumbBatch(id, p); }},
    {"saveTexture",                       [](int id, const json &p) -> Reply { return handleSaveTexture(id, p); }},
    {"getPipelineState",                  [](int id, const json &p) -> Reply { return handleGetPipelineState(id, p); }},
    {"getPipelineConstantBufferContents", [](int id, const json &p) -> Reply { return handleGetPipelineConstantBufferContents(id, p); }},
    {"getBufferContents",                 [](int id, const json &p) -> Reply { return handleGetBufferContents(id, p); }},
    {"getDrawcallOverlay",                [](int id, const json &p) { return handleGetDrawcallOverlay(id, p); }},
    {"getEventChunks",                    [](int id, const json &p) -> Reply { return handleGetEventChunks(id, p); }},
    {"getMeshData",                       [](int id, const json &p) -> Reply { return handleGetMeshData(id, p); }},
    {"shutdown",                          [](int id, const json &) -> Reply { return handleShutdown(id); }},
};
// clang-format on

}  // namespace

MethodTable serviceMethods() { return kMethods; }
