#include "core/convert.h"

#include <array>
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
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
      }
      // strtoull: an out-of-range value is the largest value, whatever the sign.
      if (overflow) return UINT64_MAX;
      return negative ? uint64_t(0) - value : value;
    }
    case json::value_t::number_integer:
      return static_cast<uint64_t>(v.get<int64_t>());
    case json::value_t::number_unsigned:
      return v.get<uint64_t>();
    case json::value_t::number_float: {
      double d = v.get<double>();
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

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup per half of a 3-byte group.
struct PairTable {
  std::array<uint16_t, 4096> pairs{};
  PairTable() {
    for (unsigned i = 0; i < 4096; i++) {
      char c[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      std::memcpy(&pairs[i], c, 2);
    }
  }
};

const PairTable &pairTable() {
  static const PairTable table;
  return table;
}

}  // namespace

std::string base64Encode(const uint8_t *data, size_t size) {
  std::string out;
  size_t groups = (size + 2) / 3;
  out.resize(groups * 4);
  if (size == 0) return out;
  const uint16_t *pairs = pairTable().pairs.data();
  char *dst = out.data();
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    std::memcpy(dst, &pairs[n >> 12], 2);
    std::memcpy(dst + 2, &pairs[n & 0xFFF], 2);
    dst += 4;
  }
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
  return out;
}

std::string base64Encode(const std::vector<uint8_t> &bytes) {
  return base64Encode(bytes.data(), bytes.size());
}
