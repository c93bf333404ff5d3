// Small helpers on files and texts that the tests, the benchmarks and the
// session tool share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrix_test {

// Reads a whole file.
std::string readFile(const std::filesystem::path &p);

// Decodes standard base64, skipping anything outside its alphabet (the padding included).
std::vector<uint8_t> base64Decode(const std::string &text);

// How often what occurs in text, without overlaps.
size_t countOf(const std::string &text, const std::string &what);

}  // namespace tavrix_test
