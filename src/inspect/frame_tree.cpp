// getRootActions: the whole action tree in one reply.
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

json getRootActionsBranch(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const SDFile *structured = g_replay->GetStructuredFile();
  json actions = json::array();
  actions.get_ref<json::array_t &>().reserve(roots.size());
  for (const ActionDescription &a : roots) actions.push_back(actionToJson(a, structured));
  json result = json::object();
  result["actions"] = std::move(actions);
  result["count"] = roots.size();
  return makeResult(id, std::move(result));
}
