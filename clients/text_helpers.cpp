/*
 * File and text helpers. The base64 decoder keeps a running bit buffer and emits a byte for each 8
 * bits gathered.
 */
#include "text_helpers.h"

#include <fstream>
#include <sstream>

namespace tavrix_test {

std::string readFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> base64Decode(const std::string &in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    // Only the low bits matter: after each output fewer than 8 bits remain pending, so the wrap of
    // the shift loses nothing.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "TWE=", T and W give 12 bits and emit 0x4D, leaving 4 bits, and E then emits 0x61; the
      // 2 bits left over are dropped.
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

size_t countOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search resumes after each match, so "aa" counts once in "aaa".
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) n++;
  return n;
}

}  // namespace tavrix_test
