// The dispatch table: the protocol's 40 methods in protocol order.
#pragma once

#include <string>

#include "core/envelope.h"
#include "core/json.h"

using MethodFn = Reply (*)(int id, const json &params);

struct MethodEntry {
  const char *name;
  MethodFn fn;  // null while the method is not available: answered as unknown
};

// The first entry whose name equals method byte for byte, or null.
const MethodEntry *findMethod(const std::string &method);
