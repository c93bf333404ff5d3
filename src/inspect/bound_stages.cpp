// The shader stages bound at the current event as one record per stage.
#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/pipeline_reader.h"
#include "inspect/pipeline_shared.h"

// Nothing is added when the shader id is null, so unbound stages never appear. The entry point
// comes from reflection and falls back to "main" when there is no reflection or its name is empty.
void appendBoundShaderStage(std::vector<BoundShaderStage> &list, const std::string &name, ShaderStage stage,
                            ResourceId shader, ResourceId pipeline, const ShaderReflection *reflection) {
  if (shader.isNull()) return;
  BoundShaderStage s;
  s.name = name;
  s.stage = stage;
  s.shader = shader;
  s.pipeline = pipeline;
  s.reflection = reflection;
  if (reflection) s.entryPoint = rdcToStr(reflection->entryPoint);
  if (s.entryPoint.empty()) s.entryPoint = "main";
  list.push_back(std::move(s));
}

// The list is empty without a replay. Otherwise it keeps the order in which readStageShaders fills
// stages for whichever pipeline state the visit hands over.
std::vector<BoundShaderStage> collectBoundShaderStages() {
  std::vector<BoundShaderStage> list;
  if (!g_replay) return list;
  std::vector<StageShader> stages;
  PipelineStates::read().visit([&](const auto &s) { readStageShaders(s, stages); });
  for (const StageShader &s : stages)
    appendBoundShaderStage(list, s.word, s.stage, s.shader, s.pipeline, s.reflection);
  return list;
}
