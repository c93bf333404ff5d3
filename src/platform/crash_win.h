// Windows detail of crash containment: how the system's exception record
// becomes the layer's. Separate from crash_win.cpp so the mapping can be
// checked on its own.
#pragma once

#include <windows.h>

#include "platform/crash.h"

namespace platform {

// Code, flags, address and parameters as the system gave them; the count is
// the record's own, the parameters copied up to the layer's room.
ExceptionRecord exceptionRecordFromWindows(const EXCEPTION_RECORD &record);

}  // namespace platform
