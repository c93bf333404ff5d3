// getRootActions: the whole action tree in one reply, written through the reply
// writer straight from the library's tree.
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/reply_text.h"

Reply getRootActionsBranch(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const SDFile *structured = g_replay->GetStructuredFile();
  return writtenResult(id, roots.size() * 128, [&](JsonWriter &w) {
    w.beginObject().key("actions").beginArray();
    for (const ActionDescription &a : roots) writeActionJson(w, a, structured);
    w.endArray().member("count", roots.size()).endObject();
  });
}
