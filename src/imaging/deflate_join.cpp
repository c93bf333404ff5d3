#include "imaging/deflate_join.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTableBits = 10;

// A canonical Huffman code: a direct table for codes up to kTableBits long,
// the canonical counts for the longer ones.
struct HuffmanCode {
  uint16_t table[1 << kTableBits];  // symbol << 4 | length; length 0 = look further
  uint16_t count[16];
  uint16_t symbol[320];
};

// A direct look-up table of 2^bits entries for a canonical code: every code up
// to bits long fills the entries its bit-reversed value starts, with
// entryOf(symbol, length); longer codes leave theirs 0.
template <typename EntryOf>
void fillDirectTable(uint16_t *table, int bits, const HuffmanCode &code, EntryOf entryOf) {
  std::memset(table, 0, sizeof(uint16_t) << bits);
  uint32_t next = 0;
  int index = 0;
  for (int len = 1; len <= bits; len++) {
    for (int i = 0; i < code.count[len]; i++, index++, next++) {
      uint32_t reversed = 0;
      for (int b = 0; b < len; b++) reversed |= ((next >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = entryOf(code.symbol[index], len);
      for (uint32_t t = reversed; t < (1u << bits); t += 1u << len) table[t] = entry;
    }
    next <<= 1;
  }
}

bool buildCode(HuffmanCode &code, const uint8_t *lengths, int n) {
  std::memset(code.count, 0, sizeof(code.count));
  for (int s = 0; s < n; s++) code.count[lengths[s]]++;
  code.count[0] = 0;
  int left = 1;
  for (int len = 1; len < 16; len++) {
    left = (left << 1) - code.count[len];
    if (left < 0) return false;  // over-subscribed
  }
  uint16_t offsets[16];
  offsets[1] = 0;
  for (int len = 1; len < 15; len++) offsets[len + 1] = uint16_t(offsets[len] + code.count[len]);
  for (int s = 0; s < n; s++)
    if (lengths[s]) code.symbol[offsets[lengths[s]]++] = uint16_t(s);

  fillDirectTable(code.table, kTableBits, code, [](int sym, int len) { return uint16_t(sym << 4 | len); });
  return true;
}

struct BitReader {
  const uint8_t *data;
  size_t size;
  uint64_t pos = 0;

  // At least 57 bits from pos; zeros past the end.
  uint64_t peek() const {
    const size_t at = size_t(pos >> 3);
    uint64_t v = 0;
    if (at + 8 <= size) {
      std::memcpy(&v, data + at, 8);
    } else {
      for (size_t i = 0; at + i < size && i < 8; i++) v |= uint64_t(data[at + i]) << (8 * i);
    }
    return v >> (pos & 7);
  }
  uint32_t take(int n) {
    uint32_t v = uint32_t(peek() & ((1ull << n) - 1));
    pos += uint64_t(n);
    return v;
  }
  bool past() const { return pos > uint64_t(size) * 8; }
};

// The next symbol, or -1 when the bits match no code.
int decodeSymbol(BitReader &in, const HuffmanCode &code) {
  uint64_t bits = in.peek();
  const uint16_t entry = code.table[bits & ((1u << kTableBits) - 1)];
  if (entry & 15) {
    in.pos += entry & 15;
    return entry >> 4;
  }
  int first = 0, index = 0, value = 0;
  for (int len = 1; len < 16; len++) {
    value |= int(bits & 1);
    bits >>= 1;
    const int count = code.count[len];
    if (value - first < count) {
      in.pos += uint64_t(len);
      return code.symbol[index + value - first];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// clang-format off
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// clang-format on
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What the walk needs of a symbol, looked up by the next kWalkBits bits: how
// many bits it takes with its extra bits, and what kind it is. Skip 0 marks a
// code longer than the table, decoded canonically.
constexpr int kWalkBits = 11;
constexpr uint16_t kLiteral = 0, kMatch = 1 << 5, kEndOfBlock = 2 << 5, kBadSymbol = 3 << 5;
constexpr uint16_t kKindMask = 3 << 5, kSkipMask = 31;

struct WalkTables {
  uint16_t litlen[1 << kWalkBits];
  uint16_t dist[1 << kWalkBits];
};

uint16_t litlenEntry(int sym) {
  if (sym < 256) return kLiteral;
  if (sym == 256) return kEndOfBlock;
  if (sym > 285) return kBadSymbol;
  return uint16_t(kMatch | kLengthExtra[sym - 257]);
}
uint16_t distEntry(int sym) { return sym > 29 ? kBadSymbol : kDistanceExtra[sym]; }

void buildWalkTable(uint16_t *table, const HuffmanCode &code, uint16_t (*entry)(int)) {
  fillDirectTable(table, kWalkBits, code, [entry](int sym, int len) { return uint16_t(entry(sym) + len); });
}

// One symbol the slow way, for long codes: its walk entry with the code's own
// length in the skip.
uint16_t slowEntry(uint64_t bits, const HuffmanCode &code, uint16_t (*entry)(int)) {
  BitReader one{reinterpret_cast<const uint8_t *>(&bits), sizeof(bits)};
  const int sym = decodeSymbol(one, code);
  return sym < 0 ? kBadSymbol : uint16_t(entry(sym) + one.pos);
}

// Walks a block's codes up to its end-of-block symbol. All but the stream's
// last bytes are read through a 64-bit buffer refilled before each step, which
// then holds 56 bits or more: a match takes at most 15 + 5 + 15 + 13 of them,
// three literals from the table at most 15 + 11 + 11.
bool skipCompressedData(BitReader &in, const HuffmanCode &lit, const HuffmanCode &dist, const WalkTables &walk) {
  constexpr uint64_t kMask = (1u << kWalkBits) - 1;
  auto literal = [](uint16_t e) { return (e & kKindMask) == kLiteral && (e & kSkipMask) != 0; };
  const uint8_t *next = in.data + (in.pos >> 3);
  if (in.size >= 8 && (in.pos >> 3) + 8 <= in.size) {
    const uint8_t *const last = in.data + in.size - 8;  // the last 8-byte load
    uint64_t bitbuf = 0;
    unsigned bitsleft = 0;
    auto refill = [&] {
      uint64_t word;
      std::memcpy(&word, next, 8);
      bitbuf |= word << bitsleft;
      next += 7 - (bitsleft >> 3);
      bitsleft |= 56;
    };
    auto consume = [&](unsigned n) {
      bitbuf >>= n;
      bitsleft -= n;
    };
    refill();
    consume(unsigned(in.pos & 7));
    while (next <= last) {
      refill();
      uint16_t e = walk.litlen[bitbuf & kMask];
      if ((e & kSkipMask) == 0) e = slowEntry(bitbuf, lit, litlenEntry);
      const uint16_t kind = e & kKindMask;
      consume(e & kSkipMask);
      if (kind == kLiteral) {
        e = walk.litlen[bitbuf & kMask];
        if (!literal(e)) continue;
        consume(e & kSkipMask);
        e = walk.litlen[bitbuf & kMask];
        if (literal(e)) consume(e & kSkipMask);
        continue;
      }
      if (kind == kBadSymbol) return false;
      if (kind == kEndOfBlock) {
        in.pos = uint64_t(next - in.data) * 8 - bitsleft;
        return true;
      }
      uint16_t d = walk.dist[bitbuf & kMask];
      if ((d & kSkipMask) == 0) d = slowEntry(bitbuf, dist, distEntry);
      if ((d & kKindMask) == kBadSymbol) return false;
      consume(d & kSkipMask);
    }
    in.pos = uint64_t(next - in.data) * 8 - bitsleft;
  }
  // The last bytes, a symbol at a time.
  for (;;) {
    if (in.past()) return false;
    const uint16_t e = slowEntry(in.peek(), lit, litlenEntry);
    const uint16_t kind = e & kKindMask;
    if (kind == kBadSymbol) return false;
    in.pos += e & kSkipMask;
    if (kind == kEndOfBlock) return !in.past();
    if (kind == kMatch) {
      const uint16_t d = slowEntry(in.peek(), dist, distEntry);
      if ((d & kKindMask) == kBadSymbol) return false;
      in.pos += d & kSkipMask;
    }
  }
}

bool readDynamicCodes(BitReader &in, HuffmanCode &lit, HuffmanCode &dist) {
  const int nlen = int(in.take(5)) + 257;
  const int ndist = int(in.take(5)) + 1;
  const int ncode = int(in.take(4)) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; i++) lengths[kCodeLengthOrder[i]] = uint8_t(in.take(3));
  HuffmanCode lencode;
  if (!buildCode(lencode, lengths, 19)) return false;
  std::memset(lengths, 0, sizeof(lengths));
  int index = 0;
  while (index < nlen + ndist) {
    if (in.past()) return false;
    int sym = decodeSymbol(in, lencode);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[index++] = uint8_t(sym);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (sym == 16) {
      if (index == 0) return false;
      value = lengths[index - 1];
      repeat = 3 + int(in.take(2));
    } else if (sym == 17) {
      repeat = 3 + int(in.take(3));
    } else {
      repeat = 11 + int(in.take(7));
    }
    if (index + repeat > nlen + ndist) return false;
    while (repeat--) lengths[index++] = value;
  }
  if (lengths[256] == 0) return false;
  return buildCode(lit, lengths, nlen) && buildCode(dist, lengths + nlen, ndist);
}

struct FixedCodes {
  HuffmanCode lit, dist;
  WalkTables walk;
};

const FixedCodes &fixedCodes() {
  static const FixedCodes *codes = [] {
    static FixedCodes built;
    uint8_t lengths[288];
    for (int s = 0; s < 288; s++)
      lengths[s] = s < 144   ? 8
                   : s < 256 ? 9
                   : s < 280 ? 7
                             : 8;
    buildCode(built.lit, lengths, 288);
    for (int s = 0; s < 30; s++) lengths[s] = 5;
    buildCode(built.dist, lengths, 30);
    buildWalkTable(built.walk.litlen, built.lit, litlenEntry);
    buildWalkTable(built.walk.dist, built.dist, distEntry);
    return &built;
  }();
  return *codes;
}

}  // namespace

bool findFinalDeflateBlock(const uint8_t *data, size_t size, DeflateFinalBlock &found) {
  BitReader in{data, size};
  HuffmanCode lit, dist;
  WalkTables walk;
  for (;;) {
    const uint64_t header = in.pos;
    const uint32_t last = in.take(1);
    const uint32_t type = in.take(2);
    if (type == 0) {
      in.pos = (in.pos + 7) & ~uint64_t(7);
      const uint32_t len = in.take(16);
      const uint32_t nlen = in.take(16);
      if ((len ^ 0xFFFFu) != nlen) return false;
      in.pos += uint64_t(len) * 8;
    } else if (type == 1) {
      const FixedCodes &fixed = fixedCodes();
      if (!skipCompressedData(in, fixed.lit, fixed.dist, fixed.walk)) return false;
    } else if (type == 2) {
      if (!readDynamicCodes(in, lit, dist)) return false;
      buildWalkTable(walk.litlen, lit, litlenEntry);
      buildWalkTable(walk.dist, dist, distEntry);
      if (!skipCompressedData(in, lit, dist, walk)) return false;
    } else {
      return false;
    }
    if (in.past()) return false;
    if (last) {
      found.headerBit = header;
      found.endBit = in.pos;
      return (in.pos + 7) / 8 == size;
    }
  }
}

bool makeDeflateJoinable(uint8_t *stream, size_t &size) {
  DeflateFinalBlock block;
  if (!findFinalDeflateBlock(stream, size, block)) return false;
  stream[size_t(block.headerBit >> 3)] &= uint8_t(~(1u << (block.headerBit & 7)));
  const unsigned used = unsigned(block.endBit & 7);
  if (used == 0) return true;  // already on a byte boundary
  stream[size - 1] &= uint8_t((1u << used) - 1);
  // An empty stored block: a 3-bit header of zeros, padding to the byte, then
  // LEN 0 and NLEN 0xFFFF. The header spills into a new byte when fewer than
  // three bits are left in the last one.
  if (8 - used < 3) stream[size++] = 0;
  const uint8_t stored[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(stream + size, stored, 4);
  size += 4;
  return true;
}

void storedDeflate(const uint8_t *data, size_t size, bool final, uint8_t *out) {
  do {
    const size_t n = std::min<size_t>(size, 65535);
    size -= n;
    // BFINAL, BTYPE 00 and the padding to the byte, then LEN and NLEN.
    out[0] = final && size == 0 ? 1 : 0;
    out[1] = uint8_t(n);
    out[2] = uint8_t(n >> 8);
    out[3] = uint8_t(~n);
    out[4] = uint8_t(~n >> 8);
    if (n > 0) std::memcpy(out + 5, data, n);
    out += 5 + n;
    data += n;
  } while (size > 0);
}

uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  constexpr uint64_t kBase = 65521;
  const uint64_t rem = secondLength % kBase;
  const uint64_t a1 = first & 0xFFFF, b1 = first >> 16;
  const uint64_t a2 = second & 0xFFFF, b2 = second >> 16;
  const uint64_t a = (a1 + a2 + kBase - 1) % kBase;
  const uint64_t b = (b1 + b2 + rem * a1 + kBase - rem) % kBase;
  return uint32_t(a | (b << 16));
}
