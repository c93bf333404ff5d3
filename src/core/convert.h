// Pure conversions between the protocol, the library's types and standard strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "replay/replay_types.h"

uint64_t jsonToU64(const json &v);
std::string rdcToStr(const rdcstr &s);
std::string resultMessage(const ResultDetails &r);
// The outcome given for a client path that names no file (see platform/paths.h),
// which the library is never handed.
ResultDetails noSuchFileResult(const std::string &path);
std::string base64Encode(const std::vector<uint8_t> &bytes);
std::string base64Encode(const uint8_t *data, size_t size);
// Appends the base64 text of the bytes to out.
void base64Append(const uint8_t *data, size_t size, std::string &out);
// Writes the (size + 2) / 3 * 4 characters of the bytes' base64 text at out.
void base64Into(const uint8_t *data, size_t size, char *out);

// The base64 text of bytes that arrive in pieces: each piece's whole groups of
// three are written at once, the 0 to 2 bytes left over are carried into the
// next piece. The pieces' texts in a row are base64Encode of the bytes in a row.
class Base64Pieces {
 public:
  // The most characters add writes for a piece of size bytes.
  static constexpr size_t maxText(size_t size) { return (size + 2) / 3 * 4; }
  // Writes the text of the carried bytes and the piece at out; returns its length.
  size_t add(const uint8_t *data, size_t size, char *out);
  // Writes the padded text of the carried bytes (0 or 4 characters); returns its length.
  size_t finish(char *out);

 private:
  uint8_t m_carry[3] = {};
  size_t m_carried = 0;
};
