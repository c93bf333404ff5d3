// Compiled by the test ReplyCode.ZeroFailsToCompile, never built into a
// target: the test passes when the compiler refuses both zeros below by naming
// the check in ReplyCode's constructor (core/reply_error.h).
#include <optional>

#include "core/envelope.h"

json answerWithCodeZero(int id) { return makeError(id, 0, "no code"); }

std::optional<ReplyError> failWithCodeZero() { return ReplyError{0, "no code"}; }
