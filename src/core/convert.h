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
