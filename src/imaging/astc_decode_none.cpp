// decodeAstcBlock where no ASTC decoder is built (the Windows build: astcenc
// has no package for it). Every block is one that cannot be decoded, so an ASTC
// preview comes out as the software path makes undecodable blocks: opaque black.
#include "imaging/astc_decode.h"

bool decodeAstcBlock(uint8_t *, const uint8_t *, bool, int, int) { return false; }
