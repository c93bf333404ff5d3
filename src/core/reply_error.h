// A failure on its way to an error reply: the reply's code and message, made
// where the failure is found and answered with makeError(id, error). A helper
// whose failure its callers answer in their own ways (each with a code and
// words of its own, or in a result's text) leaves the code 0 and gives only
// the message.
#pragma once

#include <string>

#include "core/json.h"

struct ReplyError {
  int code = 0;
  std::string message;
};

// The error reply makeError(id, code, message) gives.
json makeError(int id, const ReplyError &error);
