// decodeAstcBlock where no ASTC decoder is built (the Windows build: astcenc
// has no package for it). No block decodes; the texture preview does not try.
#include "imaging/astc_decode.h"

bool astcDecoderBuilt() { return false; }

bool decodeAstcBlock(uint8_t *, const uint8_t *, bool, int, int) { return false; }
