// Textures the stand-in draws: a texture whose pixels are "draws" holds what the
// frame's clears and draws put into it up to the replay's current event, and one
// whose pixels are "draw" the coverage of one draw (its drawcall overlay).
// docs/standin/imaging.md describes the knobs; standin/scene.cpp draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/mesh.h"
#include "replay/pipestate_common.h"
#include "replay/shader_variable.h"

namespace standin {

// What drawing one draw needs of the pipeline state at its event.
struct SceneDraw {
  MeshFormat geometry;  // the vertex input ("vsin" post-transform data of the event)
  bool hasGeometry = false;
  float transform[16] = {};  // clip position = transform x (x, y, z, 1), rows first
  bool hasTransform = false;
  Viewport viewport;
  bool hasViewport = false;
  ResourceId pixelShader;
  ResourceId texture;                     // the first texture the pixel stage reads
  std::vector<ShaderVariable> constants;  // every variable of the event's constant blocks
};

// The colour of the first "float4(r, g, b, a)" of numbers in a shader source.
bool firstFloat4(const std::string &source, float out[4]);

}  // namespace standin
