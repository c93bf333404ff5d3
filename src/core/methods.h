// The rows of the dispatch table and the door every method goes through. A row
// names the method, binds its handler in the handler's own signature (the id,
// and the params where it reads them; a reply document or a Reply), and marks
// what the method needs before it may run: the library loaded or a replay
// active. The door answers a missing need with the error the method gives for
// it, so a handler that needs a replay starts where that test left off and a
// new method is one row.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "core/envelope.h"
#include "core/json.h"

using MethodFn = Reply (*)(int id, const json &params);

// What the door tests before the handler runs: Library answers -1 "DLL not
// loaded. Call init first." until init loaded it, Replay -1 "No replay active"
// while no replay is active. Only for a test that is the handler's first step:
// one that reads a parameter first keeps its own order.
enum class Needs : uint8_t {
  Nothing,
  Library,
  Replay
};

struct MethodEntry {
  const char *name;
  MethodFn fn;  // null while the method is not available: answered as unknown
  Needs needs = Needs::Nothing;
};

// The methods in protocol order; the first entry of a name is the one used.
using MethodTable = std::span<const MethodEntry>;

namespace method_binding {

template <auto handler>
Reply callBoundHandler(int id, [[maybe_unused]] const json &params) {
  using Handler = decltype(handler);
  if constexpr (std::is_invocable_r_v<Reply, Handler, int, const json &>) {
    return handler(id, params);
  } else {
    static_assert(std::is_invocable_r_v<Reply, Handler, int>,
                  "a handler takes (int id) or (int id, const json &params) and returns json or Reply");
    return handler(id);
  }
}

}  // namespace method_binding

// A handler of any of the four shapes as a row's MethodFn: bindHandler<handleX>.
template <auto handler>
constexpr MethodFn bindHandler = &method_binding::callBoundHandler<handler>;

// The door: the error for the row's missing need, otherwise the handler's reply.
// A failure the handler raises goes on to the caller.
Reply callMethod(const MethodEntry &entry, int id, const json &params);
