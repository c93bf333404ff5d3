// Crashes on demand, for the service's crash containment.
#pragma once

#include <string>

namespace standin {

// True for the kinds crashNow knows.
bool isCrashKind(const std::string &kind);

// Crashes the process the named way: "write" or "read" (an access to a page
// that allows none), "execute" (a call into a page that is not executable),
// "abort" (abort()), "illegal" (an illegal instruction), "divide" (an integer
// division by zero), "breakpoint" (a breakpoint instruction). On Windows each
// is a real structured exception. Traces "Crash <kind> address=0x<16 hex
// digits>" first (the address touched, 0 for the kinds without one). Returns
// for an unknown kind.
void crashNow(const std::string &kind);

}  // namespace standin
