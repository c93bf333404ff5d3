// Reply envelopes, the single output writer and status notes. Every line on
// standard output goes through writeJsonLine (or writeLineLocked with the same
// serialisation), under g_stdoutMutex.
#pragma once

#include <mutex>
#include <string>

#include "core/json.h"

extern std::mutex g_stdoutMutex;

json makeResult(int id, const json &result);
json makeResult(int id, json &&result);  // takes a large result over without copying it
json makeError(int id, int code, const std::string &message);

// Compact serialisation: sorted keys, raw UTF-8, each invalid UTF-8 byte as U+FFFD.
std::string serializeCompact(const json &value);

void writeJsonLine(const json &value);
// Writes a reply that its handler already serialised as one compact line (without
// the line feed), for replies whose document would cost more to build than to
// write. Returns the marker by which the loop knows the reply is out.
json writePreparedReply(const std::string &text);
void emitStatusNote(const std::string &message);
