// The JSON-lines request loop: one request at a time on the main thread.
#pragma once

#include <string>

#include "core/envelope.h"
#include "core/json.h"

// Answers one input line (already stripped of its line feed). Sets stop when
// the service must tear down after this reply.
Reply handleRequestLine(const std::string &line, bool &stop);

// Answers one line as the loop does: no reply to an empty line, otherwise the
// one reply line written. True when the service must tear down after it.
bool answerLine(const std::string &line);

// Reads standard input to its end (or shutdown), answering each line.
void runRequestLoop();

// Ends every session in order and unloads the library.
void tearDownSession();
