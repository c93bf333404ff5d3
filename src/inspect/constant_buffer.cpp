// getPipelineConstantBufferContents: the variables of one constant block of a
// bound stage, with the values the library decodes from the bound buffer.
#include <cctype>
#include <optional>
#include <string>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"
#include "inspect/shader_variables.h"

namespace {

// The request's stage word, lower-cased; -1 for a word of no stage.
int stageFromWord(std::string word) {
  // Lower-casing first lets "PS", "Pixel" and "ps" all match. The returned number is later
  // compared with int(s.stage).
  for (char &c : word) c = char(std::tolower((unsigned char)c));
  static const struct {
    const char *word;
    int stage;
  } kWords[] = {
      // clang-format off
      {"vertex", 0},   {"vs", 0},       {"tessctrl", 1},       {"tesscontrol", 1}, {"hull", 1},
      {"hs", 1},       {"tesseval", 2}, {"tessevaluation", 2}, {"domain", 2},      {"ds", 2},
      {"geometry", 3}, {"gs", 3},       {"fragment", 4},       {"pixel", 4},       {"ps", 4},
      {"compute", 5},  {"cs", 5},       {"task", 6},           {"mesh", 7},
      // clang-format on
  };
  // A word that matches none of the entries gives -1.
  for (const auto &w : kWords)
    if (word == w.word) return w.stage;
  return -1;
}

// The first access of the stage's block naming the wanted element, else the first of the block.
const DescriptorAccess *chooseAccess(const rdcarray<DescriptorAccess> &accesses, ShaderStage stage,
                                     int32_t cbufferIndex, uint32_t arrayElement) {
  // Keeps only accesses that match the stage, the ConstantBuffer type and the block index. An
  // exact array element match returns at once; otherwise the first match is kept. The result is
  // null when nothing matches.
  const DescriptorAccess *first = nullptr;
  for (const DescriptorAccess &a : accesses) {
    if (a.stage != stage || a.type != DescriptorType::ConstantBuffer || int32_t(a.index) != cbufferIndex) continue;
    if (a.arrayElement == arrayElement) return &a;
    if (!first) first = &a;
  }
  return first;
}

// The bound stage the request names, with a constant block at cbufferIndex;
// stage points into stages.
std::optional<ReplyError> findRequestedStage(const std::string &stageWord, int32_t cbufferIndex,
                                             std::vector<BoundShaderStage> &stages, const BoundShaderStage *&stage) {
  // An unknown stage word gets the same -4 error as a stage that is not bound.
  int wanted = stageFromWord(stageWord);
  if (wanted < 0) return ReplyError{-4, "Requested shader stage is not bound at this event"};
  // stages is filled for the caller so that stage points into storage that outlives this call.
  stages = collectBoundShaderStages();
  stage = nullptr;
  for (const BoundShaderStage &s : stages)
    if (int(s.stage) == wanted) {
      stage = &s;
      break;
    }
  if (!stage) return ReplyError{-4, "Requested shader stage is not bound at this event"};
  if (!stage->reflection) return ReplyError{-5, "Shader reflection is unavailable for the requested stage"};
  // The caller has already rejected negative indexes, so the cast only sees values of 0 or more.
  if (size_t(cbufferIndex) >= stage->reflection->constantBlocks.size())
    return ReplyError{-6, "cbufferIndex is out of range for this stage"};
  return std::nullopt;
}

}  // namespace

Reply handleGetPipelineConstantBufferContents(int id, const json &params) {
  uint32_t eventId = params::getU32(params, "eventId", 0);
  std::string stageWord = params::getString(params, "stage", "");
  // The default of -1 marks a missing cbufferIndex, which is rejected below.
  int32_t cbufferIndex = params::getI32(params, "cbufferIndex", -1);
  uint32_t arrayElement = params::getU32(params, "arrayElement", 0);

  if (stageWord.empty()) return makeError(id, -2, "stage is required");
  if (cbufferIndex < 0) return makeError(id, -3, "cbufferIndex is required");
  if (eventId != 0 && eventId != g_currentEventId) ensureEvent(eventId);

  // stages owns the record that stage points into. It must stay alive through the writer lambda,
  // which reads stage.
  std::vector<BoundShaderStage> stages;
  const BoundShaderStage *stage = nullptr;
  if (std::optional<ReplyError> failed = findRequestedStage(stageWord, cbufferIndex, stages, stage))
    return makeError(id, *failed);
  const ConstantBlock &block = stage->reflection->constantBlocks[size_t(cbufferIndex)];

  rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
  const DescriptorAccess *access = chooseAccess(accesses, stage->stage, cbufferIndex, arrayElement);
  // desc stays default-constructed when no access or descriptor store is found. Its null resource
  // and default offset and size are then passed to GetCBufferVariableContents.
  Descriptor desc;
  if (access) {
    // The reply reports the array element actually used, which differs from the request when
    // chooseAccess fell back to the block's first access.
    arrayElement = access->arrayElement;
    if (!access->descriptorStore.isNull()) {
      // A one-element range selects the single descriptor at the access's byte offset within its
      // store.
      rdcarray<DescriptorRange> ranges;
      DescriptorRange range;
      range.offset = access->byteOffset;
      range.descriptorSize = access->byteSize;
      range.count = 1;
      range.type = access->type;
      ranges.push_back(range);
      rdcarray<Descriptor> fetched = g_replay->GetDescriptors(access->descriptorStore, ranges);
      if (!fetched.empty()) desc = fetched[0];
    }
  }
  rdcarray<ShaderVariable> variables =
      g_replay->GetCBufferVariableContents(stage->pipeline, stage->shader, stage->stage, rdcstr(stage->entryPoint),
                                           uint32_t(cbufferIndex), desc.resource, desc.byteOffset, desc.byteSize);

  // The reserve estimate is 1024 bytes plus 256 per top-level variable; for example, 10 variables
  // reserve 3584 bytes. The member keys below are written in alphabetical order.
  return writtenResult(id, 1024 + variables.size() * 256, [&](JsonWriter &w) {
    w.beginObject();
    w.member("arrayElement", arrayElement);
    w.member("bindArraySize", block.bindArraySize);
    // boundByteSize appears only when a buffer is bound and its size is nonzero.
    if (!desc.resource.isNull() && desc.byteSize != 0) w.member("boundByteSize", desc.byteSize);
    w.member("bufferBacked", block.bufferBacked);
    if (!desc.resource.isNull()) {
      w.member("bufferResourceId", std::to_string(desc.resource.id));
      w.member("bufferResourceName", resNameLookup(desc.resource));
      if (desc.byteOffset != 0) w.member("byteOffset", desc.byteOffset);
    }
    w.member("byteSize", block.byteSize);
    w.member("cbufferIndex", cbufferIndex);
    w.member("compileConstants", block.compileConstants);
    w.member("entryPoint", stage->entryPoint);
    // eventId echoes the request and is 0 when none was given.
    w.member("eventId", eventId);
    w.member("inlineDataBytes", block.inlineDataBytes);
    w.member("name", constantBlockName(block, size_t(cbufferIndex)));
    w.member("shaderResourceId", std::to_string(stage->shader.id));
    w.member("shaderStage", uint8_t(stage->stage));
    w.member("slot", block.fixedBindNumber);
    w.member("space", block.fixedBindSetOrSpace);
    w.member("stage", stage->name);
    w.member("staticallyUnused", access ? access->staticallyUnused : false);
    w.key("variables").beginArray();
    for (const ShaderVariable &v : variables) serializeShaderVariable(w, v);
    w.endArray();
    w.endObject();
  });
}
