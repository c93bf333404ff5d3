// A failure on its way to an error reply: the reply's code and message, made
// where the failure is found and answered with makeError(id, error). A helper
// whose failure each caller answers in its own way (with a code and words of
// its own, or in a result's text) gives the message alone, as a
// std::optional<std::string>, and no ReplyError.
#pragma once

#include <string>

#include "core/json.h"

// The code of an error reply: never 0, which no error reply carries. Codes are
// constants written where the failure is found, so a 0 fails to compile.
class ReplyCode {
 public:
  consteval ReplyCode(int code) : m_code(code) {  // NOLINT: a code is written as its number
    if (code == 0) anErrorReplyCodeIsNeverZero();
  }
  constexpr int value() const { return m_code; }

 private:
  static void anErrorReplyCodeIsNeverZero();  // not constexpr, and never defined: only named in a failed compile
  int m_code;
};

struct ReplyError {
  ReplyCode code;
  std::string message;
};

// The error reply makeError(id, code, message) gives.
json makeError(int id, const ReplyError &error);
