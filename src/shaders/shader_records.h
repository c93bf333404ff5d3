// The service's own records of shader editing.
#pragma once

#include "replay/replay_types.h"

// What is in place of one original shader in the running replay.
struct ShaderReplacementState {
  ResourceId replacementId;  // the built shader used instead of the original; 0 = none
};
