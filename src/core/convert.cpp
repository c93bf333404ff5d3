/*
 * Converts JSON values to uint64 the way strtoull would, bridges rdcstr and std::string, and
 * encodes base64. The encoder uses a 4096-entry table that maps 12 input bits to two output
 * characters. It takes 64-bit loads while 8 bytes remain readable and falls back to byte triples,
 * then padding. Base64Pieces carries up to two bytes between calls, so chunked input encodes
 * exactly as if it were whole.
 */
#include "core/convert.h"

#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

uint64_t jsonToU64(const json &v) {
  switch (v.type()) {
    case json::value_t::string: {
      const std::string &s = v.get_ref<const std::string &>();
      size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
      }
      uint64_t value = 0;
      bool overflow = false;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        uint64_t digit = uint64_t(s[i] - '0');
        // value*10+digit exceeds UINT64_MAX exactly when value > (UINT64_MAX-digit)/10.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
      }
      // strtoull: an out-of-range value is the largest value, whatever the sign.
      if (overflow) return UINT64_MAX;
      // As with strtoull, a minus sign wraps: "-1" gives UINT64_MAX.
      return negative ? uint64_t(0) - value : value;
    }
    case json::value_t::number_integer:
      // A negative integer wraps the same way: -1 gives UINT64_MAX.
      return static_cast<uint64_t>(v.get<int64_t>());
    case json::value_t::number_unsigned:
      return v.get<uint64_t>();
    case json::value_t::number_float: {
      double d = v.get<double>();
      // NaN fails d >= 0. The constant is 2^64, the first value out of range; such values give 0,
      // and fractions are cut off (3.9 gives 3).
      if (!(d >= 0.0) || d >= 18446744073709551616.0) return 0;
      return static_cast<uint64_t>(d);
    }
    default:
      return 0;
  }
}

std::string rdcToStr(const rdcstr &s) { return std::string(s.c_str(), s.size()); }

std::string resultMessage(const ResultDetails &r) {
  if (r.hasMessage) return rdcToStr(r.message);
  return "error code " + std::to_string(r.code);
}

ResultDetails noSuchFileResult(const std::string &path) {
  return ResultDetails::make(uint32_t(ResultCode::FileNotFound), rdcstr("File not found: " + path));
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup per half of a 3-byte
// group. Each entry holds the two characters in memory order.
constexpr std::array<uint16_t, 4096> makePairTable() {
  std::array<uint16_t, 4096> t{};
  for (unsigned i = 0; i < 4096; i++) {
    // For i = 65, i>>6 = 1 and i&63 = 1, so the entry holds "BB".
    uint16_t first = uint8_t(kAlphabet[i >> 6]), second = uint8_t(kAlphabet[i & 63]);
    t[i] = std::endian::native == std::endian::little ? uint16_t(first | second << 8)
                                                      : uint16_t(first << 8 | second);
  }
  return t;
}

constexpr std::array<uint16_t, 4096> kPairs = makePairTable();

}  // namespace

void base64Into(const uint8_t *data, size_t size, char *dst) {
  size_t i = 0;
  // Six input bytes per group through one 64-bit load (while 8 bytes remain
  // readable), eight characters out through one 64-bit store; two groups a step.
  auto group = [&](size_t at, char *out) {
    uint64_t w;
    // Eight bytes are read but only the first six are used, which is why the loops below need 8
    // readable bytes.
    std::memcpy(&w, data + at, 8);
    // After the swap the first byte is the top byte, so shifts of 52, 40, 28 and 16 take the four
    // 12-bit slices of the six bytes.
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    uint64_t p0 = kPairs[(w >> 52) & 0xFFF], p1 = kPairs[(w >> 40) & 0xFFF];
    uint64_t p2 = kPairs[(w >> 28) & 0xFFF], p3 = kPairs[(w >> 16) & 0xFFF];
    // The first pair goes to the lowest address in either byte order.
    uint64_t chars = std::endian::native == std::endian::little ? p0 | p1 << 16 | p2 << 32 | p3 << 48
                                                                : p0 << 48 | p1 << 32 | p2 << 16 | p3;
    std::memcpy(out, &chars, 8);
  };
  // The second group reads bytes i+6 to i+13. With size 20: one double step, then one single group
  // at 12, then rest 2.
  for (; i + 14 <= size; i += 12) {
    group(i, dst);
    group(i + 6, dst + 8);
    dst += 16;
  }
  for (; i + 8 <= size; i += 6) {
    group(i, dst);
    dst += 8;
  }
  // Triples too close to the end for an 8-byte load.
  for (; i + 3 <= size; i += 3) {
    uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    std::memcpy(dst, &kPairs[n >> 12], 2);
    std::memcpy(dst + 2, &kPairs[n & 0xFFF], 2);
    dst += 4;
  }
  // dst must hold (size+2)/3*4 characters; no terminator is written.
  size_t rest = size - i;
  if (rest == 1) {
    uint32_t n = uint32_t(data[i]) << 16;
    dst[0] = kAlphabet[(n >> 18) & 63];
    dst[1] = kAlphabet[(n >> 12) & 63];
    dst[2] = '=';
    dst[3] = '=';
  } else if (rest == 2) {
    uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    dst[0] = kAlphabet[(n >> 18) & 63];
    dst[1] = kAlphabet[(n >> 12) & 63];
    dst[2] = kAlphabet[(n >> 6) & 63];
    dst[3] = '=';
  }
}

size_t Base64Pieces::add(const uint8_t *data, size_t size, char *out) {
  size_t written = 0;
  if (m_carried > 0) {
    while (m_carried < 3 && size > 0) {
      m_carry[m_carried++] = *data++;
      size--;
    }
    // Still short of a triple, for example one byte carried plus one new byte: nothing is written
    // yet.
    if (m_carried < 3) return 0;
    base64Into(m_carry, 3, out);
    written = 4;
    m_carried = 0;
  }
  const size_t whole = size / 3 * 3;
  base64Into(data, whole, out + written);
  written += whole / 3 * 4;
  // whole is a multiple of 3 and the carry is empty here, so at most two bytes are carried.
  for (size_t i = whole; i < size; i++) m_carry[m_carried++] = data[i];
  return written;
}

size_t Base64Pieces::finish(char *out) {
  // Padding is written only here, which is what makes chunked output match the whole encoding; out
  // needs room for 4 characters.
  if (m_carried == 0) return 0;
  base64Into(m_carry, m_carried, out);
  m_carried = 0;
  return 4;
}

void base64Append(const uint8_t *data, size_t size, std::string &out) {
  // Five input bytes, for example, take (5+2)/3*4 = 8 characters.
  const size_t at = out.size(), length = (size + 2) / 3 * 4;
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Sized without first zero-filling: the images this carries run to megabytes.
  out.resize_and_overwrite(at + length, [&](char *dst, size_t) {
    base64Into(data, size, dst + at);
    // The callback's return value is the string's final size.
    return at + length;
  });
#else
  out.resize(at + length);
  base64Into(data, size, out.data() + at);
#endif
}

std::string base64Encode(const uint8_t *data, size_t size) {
  std::string out;
  base64Append(data, size, out);
  return out;
}

std::string base64Encode(const std::vector<uint8_t> &bytes) {
  return base64Encode(bytes.data(), bytes.size());
}
