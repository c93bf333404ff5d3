// getRootActions: the whole action tree in one reply. The reply is written as
// text straight from the library's tree; a frame of many thousand actions would
// cost more to build as a document than to write.
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/reply_text.h"

json getRootActionsBranch(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const SDFile *structured = g_replay->GetStructuredFile();
  std::string text = "{\"id\":" + std::to_string(id) + ",\"result\":{\"actions\":[";
  text.reserve(roots.size() * 128 + 64);
  for (size_t i = 0; i < roots.size(); i++) {
    if (i) text += ',';
    appendActionJson(text, roots[i], structured);
  }
  text += "],\"count\":" + std::to_string(roots.size()) + "}}";
  return writePreparedReply(text);
}
