// The service put together: the one place that includes every room. It holds
// the dispatch table, connects the calls core makes up into a room, and keeps
// the tear-down order.
#pragma once

#include "core/request_loop.h"

// Every method of the protocol, in protocol order.
MethodTable serviceMethods();

// Sets the hooks core calls through; before the first request.
void connectRooms();

// Ends every session in order and unloads the library.
void tearDownSession();
