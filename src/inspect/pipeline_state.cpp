// getPipelineState: the request, the API states, the bound shaders, the
// framebuffer targets and what the event's action records, then the sections
// of the other files in their fixed order. Diagnostic lines go to standard
// error in the order they are written here.
#include "inspect/pipeline_state.h"

#include <cstdio>
#include <vector>

#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_reader.h"
#include "inspect/pipeline_sections.h"

namespace {

// Joins with ", " and adds no trailing separator. {"a", "b"} gives "a, b", and an empty list gives
// an empty string, which the diagnostic lines print as [].
std::string joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// The framebuffer targets under construction: colour ids without repeats, and
// the depth, depth-resolve and stencil texts (empty for none).
struct Targets {
  std::vector<std::string> colors;
  std::string depth;
  std::string depthResolve;
  std::string stencil;

  // Null ids are ignored, and duplicates are found by a linear scan of the texts. Adding the same
  // id twice keeps one entry, in its first-seen position.
  void addColorTarget(ResourceId id) {
    if (id.isNull()) return;
    std::string text = idText(id);
    for (const std::string &c : colors)
      if (c == text) return;
    colors.push_back(std::move(text));
  }
  // Empties every target, including depth, depth-resolve and stencil. Used when a copy, clear or
  // dispatch replaces what the API states named.
  void clear() {
    colors.clear();
    depth.clear();
    depthResolve.clear();
    stencil.clear();
  }
};

// The shaders section: one entry per bound stage word; a later state's stage
// takes the place of an earlier one of the same word.
void addStageShader(SortedMembers &shaders, ResourceNames &names, const StageShader &st) {
  // A stage with no bound shader adds nothing.
  if (st.shader.isNull()) return;
  std::string shaderName = names(st.shader);
  std::string programName = st.program.isNull() ? std::string() : names(st.program);
  // name is the program's name when that is non-empty, else the shader's name. The stage is
  // written as its raw numeric value.
  shaders.add(st.word)
      .beginObject()
      .member("name", programName.empty() ? shaderName : programName)
      .member("programName", programName)
      .member("resourceId", idText(st.shader))
      .member("shaderName", shaderName)
      .member("stage", unsigned(st.stage))
      .endObject();
}

// An id text for a diagnostic line: empty for none.
std::string lineId(ResourceId id) { return id.isNull() ? std::string() : idText(id); }

// The API states: the api member, the shaders section and the targets they name.
void readApiStates(PipelineRequest &req, SortedMembers &result, SortedMembers &shaders, Targets &targets) {
  // Must run before readAction, which asks req.states whether a compute shader is bound.
  req.states = PipelineStates::read();
  // The lambda is generic, so one body serves every state type that visit passes. Colours
  // accumulate across visits, while each non-null depth, depth-resolve or stencil id overwrites
  // the previous text.
  req.states.visit([&](const auto &s) {
    result.add("api").value(apiName(s));
    std::vector<StageShader> stages;
    readStageShaders(s, stages);
    for (const StageShader &st : stages) addStageShader(shaders, req.names, st);
    FramebufferTargets fb;
    readFramebuffer(s, fb);
    for (ResourceId c : fb.colors) targets.addColorTarget(c);
    if (!fb.depth.isNull()) targets.depth = idText(fb.depth);
    if (!fb.depthResolve.isNull()) targets.depthResolve = idText(fb.depthResolve);
    if (!fb.stencil.isNull()) targets.stencil = idText(fb.stencil);
  });
}

// What the event's action makes of it; all false without an action.
struct EventKind {
  bool clear = false;
  bool copy = false;
  bool draw = false;
};

EventKind readAction(PipelineRequest &req) {
  EventKind kind;
  // Event 0 skips the action lookup and leaves req.action untouched.
  if (req.eventId != 0) req.action = findReplayActionByEventId(g_replay->GetRootActions(), req.eventId);
  if (const ActionDescription *action = req.action) {
    kind.clear = (action->flags & ActionClass::Clear) != 0;
    kind.copy = (action->flags & ActionClass::CopyLike) != 0;
    // A dispatch counts as a compute event only when a compute shader is also bound. The kinds are
    // set independently and are not exclusive; settleTargets decides which one wins.
    req.computeEvent = (action->flags & ActionClass::Dispatch) != 0 && req.states.computeShaderBound();
    kind.draw = (action->flags & ActionClass::Draw) != 0;
  }
  return kind;
}

void writeActionOutputs(SortedMembers &result, const PipelineRequest &req) {
  const uint32_t ev = req.eventId;
  const ActionDescription *action = req.action;
  // Without an action, only the diagnostic line is written and no action members appear in the
  // result.
  if (!action) {
    std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): no ActionDescription found\n", ev);
    return;
  }
  std::vector<std::string> outputs;
  // Null outputs are dropped before building both the actionOutputs array and the diagnostic line,
  // so the two list the same ids.
  for (const ResourceId &out : action->outputs)
    if (!out.isNull()) outputs.push_back(idText(out));
  JsonWriter &list = result.add("actionOutputs").beginArray();
  for (const std::string &o : outputs) list.value(o);
  list.endArray();
  if (!action->depthOut.isNull()) result.add("actionDepth").value(idText(action->depthOut));
  if (!action->copyDestination.isNull()) result.add("actionCopyDestination").value(idText(action->copyDestination));
  // copySource appears only in this diagnostic line, not in the result.
  std::fprintf(stderr,
               "[tavrix] getPipelineState(event=%u): action flags=0x%llx outputs=[%s] depthOut=%s copyDst=%s "
               "copySrc=%s\n",
               ev, static_cast<unsigned long long>(action->flags), joined(outputs).c_str(),
               lineId(action->depthOut).c_str(), lineId(action->copyDestination).c_str(),
               lineId(action->copySource).c_str());
}

void writePresentationTargets(SortedMembers &result, PipelineRequest &req) {
  // Needs req.textures and req.textureIndex, which the handler sets before this is called.
  const rdcarray<TextureDescription> &textures = *req.textures;
  ResourceId color = presentationColorTarget(textures, req.names, *req.textureIndex);
  // With no colour candidate, nothing is written: no colour member, no depth member and no
  // diagnostic line.
  if (color.isNull()) return;
  result.add("presentationColorTarget").value(idText(color));
  ResourceId depth = presentationDepthTarget(textures, req.names, *req.textureIndex);
  if (!depth.isNull()) result.add("presentationDepthTarget").value(idText(depth));
  std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): presentation color=%s depth=%s\n", req.eventId,
               idText(color).c_str(), lineId(depth).c_str());
}

// The targets the framebuffer section reports: a copy or clear its
// destination, a dispatch none, a draw the API's or else its action's.
void settleTargets(Targets &targets, PipelineRequest &req, const EventKind &kind) {
  const uint32_t ev = req.eventId;
  const ActionDescription *action = req.action;
  // A clear or copy wins over a dispatch, which wins over a draw. Dereferencing action is fine in
  // the clear, copy and draw branches because those flags are only set when an action was found.
  if (kind.clear || kind.copy) {
    req.copyOrClear = true;
    // All API targets are dropped, and the copy destination becomes the only colour target when
    // there is one. req.copyOrClear is set above for the sections written later.
    targets.clear();
    if (!action->copyDestination.isNull()) {
      targets.addColorTarget(action->copyDestination);
      std::fprintf(stderr, "[tavrix] getPipelineState: copy/clear event -> copyDestination %s for event %u\n",
                   idText(action->copyDestination).c_str(), ev);
    } else {
      std::fprintf(stderr, "[tavrix] getPipelineState: copy/clear event with no copyDestination for event %u\n", ev);
    }
  } else if (req.computeEvent) {
    targets.clear();
    std::fprintf(stderr, "[tavrix] getPipelineState: compute event -> no framebuffer outputs for event %u\n", ev);
  } else if (kind.draw) {
    // Draw fallbacks fill only what the API states left empty: action outputs for colours and
    // depthOut for depth. depthResolve and stencil are never taken from the action.
    if (targets.colors.empty()) {
      for (const ResourceId &out : action->outputs) targets.addColorTarget(out);
      if (!targets.colors.empty())
        std::fprintf(stderr, "[tavrix] getPipelineState: draw fallback -> action outputs for event %u\n", ev);
    }
    if (targets.depth.empty() && !action->depthOut.isNull()) {
      targets.depth = idText(action->depthOut);
      std::fprintf(stderr, "[tavrix] getPipelineState: draw fallback -> depthOut %s for event %u\n",
                   targets.depth.c_str(), ev);
    }
  }
}

void writeFramebuffer(SortedMembers &result, const Targets &targets, uint32_t ev) {
  // colorTargets is always written, even when empty. The other targets are left out when their
  // text is empty, and the keys stay alphabetical.
  JsonWriter &framebuffer = result.add("framebuffer").beginObject().key("colorTargets").beginArray();
  for (const std::string &c : targets.colors) framebuffer.value(c);
  framebuffer.endArray();
  if (!targets.depthResolve.empty()) framebuffer.member("depthResolveTarget", targets.depthResolve);
  if (!targets.depth.empty()) framebuffer.member("depthTarget", targets.depth);
  if (!targets.stencil.empty()) framebuffer.member("stencilTarget", targets.stencil);
  framebuffer.endObject();
  std::fprintf(stderr,
               "[tavrix] getPipelineState(event=%u) final framebuffer: colors=[%s] depth=%s depthResolve=%s "
               "stencil=%s\n",
               ev, joined(targets.colors).c_str(), targets.depth.c_str(), targets.depthResolve.c_str(),
               targets.stencil.c_str());
}

}  // namespace

Reply handleGetPipelineState(int id, const json &params) {
  PipelineRequest req;
  // A missing eventId defaults to 0, which skips both the event change and the action lookup.
  req.eventId = params::getU32(params, "eventId", 0);
  const uint32_t ev = req.eventId;
  // Replays to the event only when it differs from the current one.
  if (ev != 0 && ev != g_currentEventId) ensureEvent(ev);

  // Members come in the order of the work (and so of the library calls), not of their keys.
  SortedMembers result;
  SortedMembers shaders;
  Targets targets;
  readApiStates(req, result, shaders, targets);
  const EventKind kind = readAction(req);
  // The texture list and its index must exist before writePresentationTargets, which dereferences
  // both.
  req.textures = &g_replay->GetTextures();
  req.textureIndex.emplace(*req.textures);
  // Logged before settleTargets, so this line shows the API's own targets rather than the
  // fallbacks.
  std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): apiTargets=[%s] depth=%s depthResolve=%s stencil=%s\n",
               ev, joined(targets.colors).c_str(), targets.depth.c_str(), targets.depthResolve.c_str(),
               targets.stencil.c_str());
  writeActionOutputs(result, req);
  if (kind.draw) writePresentationTargets(result, req);
  // Runs after the action outputs and presentation targets are written, and before
  // writeFramebuffer, which reports the settled targets.
  settleTargets(targets, req, kind);
  writeFramebuffer(result, targets, ev);

  const PipelineStates &states = req.states;
  // Each section writes into the writer result.add hands back, in this fixed order. writeSamplers
  // and writeStageResources each ask the replay for the descriptor accesses again.
  writeVertexInput(result.add("vertexInput"), states);
  writeBoundTextures(result.add("boundTextures"), req);
  writeRasterizer(result.add("rasterizer"), states);
  writeDepthStencil(result.add("depthStencil"), states);
  writeBlendState(result.add("blendState"), states);
  writeSamplers(result.add("samplers"), req);
  writeStageResources(result.add("stageResources"), req);
  shaders.writeTo(result.add("shaders"));
  return writtenResult(id, result.sizeHint(), [&](JsonWriter &w) { result.writeTo(w); });
}
