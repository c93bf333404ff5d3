// IReplayOutput: a render output of a replay. Released by Shutdown.
#pragma once

#include "replay/replay_types.h"

class IReplayOutput {
 public:
  virtual void Shutdown() = 0;

 protected:
  virtual ~IReplayOutput() = default;
};
