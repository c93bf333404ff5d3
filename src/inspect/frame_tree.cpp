// getRootActions: the whole action tree in one reply, written through the reply
// writer straight from the library's tree.
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/reply_text.h"

Reply getRootActionsBranch(int id) {
  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const SDFile *structured = g_replay->GetStructuredFile();
  // Sized before it is written: a large frame's reply runs to megabytes, which
  // doubling its way there would copy and fault in twice over.
  return writtenResult(id, actionsJsonSize(roots, structured) + 48, [&](JsonWriter &w) {
    w.beginObject().key("actions").beginArray();
    for (const ActionDescription &a : roots) writeActionJson(w, a, structured);
    w.endArray().member("count", roots.size()).endObject();
  });
}
