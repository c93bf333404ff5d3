// The dispatch table: one line per method, in protocol order, name to the
// room's handler or loop branch and what the method needs before it runs
// (core/methods.h).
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
    {"init",                              bindHandler<handleInit>},
    {"getVersion",                        bindHandler<handleGetVersion>,                        Needs::Library},
    {"openCapture",                       bindHandler<handleOpenCapture>,                       Needs::Library},
    {"closeCapture",                      bindHandler<closeCaptureBranch>},
    {"setReplayHost",                     bindHandler<setReplayHostBranch>,                     Needs::Library},
    {"getReplayHost",                     bindHandler<getReplayHostBranch>},
    {"pingReplayHost",                    bindHandler<pingReplayHostBranch>},
    {"disconnectReplayHost",              bindHandler<disconnectReplayHostBranch>},
    {"tryReplay",                         bindHandler<handleTryReplay>},
    {"setFrameEvent",                     bindHandler<setFrameEventBranch>,                     Needs::Replay},
    {"getRootActions",                    bindHandler<getRootActionsBranch>,                    Needs::Replay},
    {"getResources",                      bindHandler<handleGetResources>,                      Needs::Replay},
    {"getTextures",                       bindHandler<getTexturesBranch>,                       Needs::Replay},
    {"getCaptureStatistics",              bindHandler<handleGetCaptureStatistics>,              Needs::Replay},
    {"listCaptureTargets",                bindHandler<handleListCaptureTargets>},
    {"listAttachTargets",                 bindHandler<handleListAttachTargets>},
    {"launchCapture",                     bindHandler<handleLaunchCapture>,                     Needs::Library},
    {"attachCapture",                     bindHandler<handleAttachCapture>,                     Needs::Library},
    {"getLiveTarget",                     bindHandler<getLiveTargetBranch>},
    {"triggerCapture",                    bindHandler<handleTriggerCapture>},
    {"disconnectLiveTarget",              bindHandler<handleDisconnectLiveTarget>},
    {"getTimings",                        bindHandler<handleGetTimings>,                        Needs::Replay},
    {"getDisassemblyTargets",             bindHandler<handleGetDisassemblyTargets>,             Needs::Replay},
    {"getShaderEntryPoints",              bindHandler<handleGetShaderEntryPoints>,              Needs::Replay},
    {"getShaderSource",                   bindHandler<handleGetShaderSource>,                   Needs::Replay},
    {"getShaderSourceForEvent",           bindHandler<handleGetShaderSourceForEvent>,           Needs::Replay},
    {"compileShaderEdit",                 bindHandler<handleCompileShaderEdit>,                 Needs::Replay},
    {"applyShaderEdit",                   bindHandler<handleApplyShaderEdit>,                   Needs::Replay},
    {"revertShaderEdit",                  bindHandler<handleRevertShaderEdit>,                  Needs::Replay},
    {"getTexturePreview",                 bindHandler<handleGetTexturePreview>,                 Needs::Replay},
    {"getCurrentDrawPreview",             bindHandler<handleGetCurrentDrawPreview>,             Needs::Replay},
    {"getTextureThumbBatch",              bindHandler<handleGetTextureThumbBatch>,              Needs::Replay},
    {"saveTexture",                       bindHandler<handleSaveTexture>,                       Needs::Replay},
    {"getPipelineState",                  bindHandler<handleGetPipelineState>,                  Needs::Replay},
    {"getPipelineConstantBufferContents", bindHandler<handleGetPipelineConstantBufferContents>, Needs::Replay},
    {"getBufferContents",                 bindHandler<handleGetBufferContents>,                 Needs::Replay},
    {"getDrawcallOverlay",                bindHandler<handleGetDrawcallOverlay>,                Needs::Replay},
    {"getEventChunks",                    bindHandler<handleGetEventChunks>,                    Needs::Replay},
    {"getMeshData",                       bindHandler<handleGetMeshData>,                       Needs::Replay},
    {"shutdown",                          bindHandler<handleShutdown>},
};
// clang-format on

}  // namespace

// Returns the table above. Entries marked Needs::Replay take the seven shader methods and every
// imaging and inspect method. getVersion, openCapture, setReplayHost, launchCapture and
// attachCapture need Needs::Library. The rest, among them init, closeCapture, the replay-host and
// live-target methods, tryReplay and shutdown, take the entry's default. A new method goes in at
// its place in protocol order with the Needs its handler relies on.
MethodTable serviceMethods() { return kMethods; }
