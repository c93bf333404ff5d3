// Memory of every library string and array, on both sides of the library boundary.
// The service defines these two itself (forwarding to the bound library); the stand-in
// library exports its own under the same names.
#pragma once

#include <cstdint>

extern "C" {
void *RENDERDOC_AllocArrayMem(uint64_t sz);
void RENDERDOC_FreeArrayMem(const void *mem);
}
