// The JSON-lines request loop: one request at a time on the main thread. The
// dispatch table it answers from is the wiring's; the loop only looks methods up.
#pragma once

#include <string>

#include "core/envelope.h"
#include "core/methods.h"

// Answers one input line (already stripped of its line feed). Sets stop when
// the service must tear down after this reply, and id to the request's id as
// far as it was read (0 before).
Reply handleRequestLine(MethodTable methods, const std::string &line, bool &stop, int &id);

// Answers one line as the loop does: no reply to an empty line, otherwise the
// one reply line written, also when memory runs out on the way. True when the
// service must tear down after it.
bool answerLine(MethodTable methods, const std::string &line);

// Reads standard input to its end (or shutdown), answering each line; a line
// too large to hold is read to its end and answered as one that cannot be parsed.
void runRequestLoop(MethodTable methods);
