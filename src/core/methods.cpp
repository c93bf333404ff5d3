/*
 * Runs a table row's handler only once its need holds; without the loaded library or an active
 * replay it answers error -1 instead.
 */
#include "core/methods.h"

#include "core/session_state.h"

Reply callMethod(const MethodEntry &entry, int id, const json &params) {
  switch (entry.needs) {
    case Needs::Library:
      if (!g_dll.loaded) return makeError(id, -1, "DLL not loaded. Call init first.");
      break;
    case Needs::Replay:
      if (!g_replay) return makeError(id, -1, "No replay active");
      break;
    case Needs::Nothing:
      break;
  }
  return entry.fn(id, params);
}
