// The compressors the PNG encoders borrow (see LentCompressor in png_parts.h):
// by level, each lent to one call at a time and kept for the process's life.
#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/png_parts.h"

namespace {

class CompressorShelf {
 public:
  DeflateCompressor *take(int level) {
    if (level < 0 || level >= int(m_free.size())) return nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<DeflateCompressor *> &free = m_free[size_t(level)];
      if (!free.empty()) {
        DeflateCompressor *c = free.back();
        free.pop_back();
        return c;
      }
    }
    return newDeflateCompressor(level);
  }
  void give(int level, DeflateCompressor *c) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      m_free[size_t(level)].push_back(c);
    } catch (const std::bad_alloc &) {
      freeDeflateCompressor(c);
    }
  }

 private:
  std::mutex m_mutex;
  std::array<std::vector<DeflateCompressor *>, 13> m_free;
};

// Never destroyed: a thread may still encode while the process's statics end.
CompressorShelf &compressorShelf() {
  static CompressorShelf *shelf = new CompressorShelf;
  return *shelf;
}

}  // namespace

LentCompressor::LentCompressor(int level) : m_level(level), m_compressor(compressorShelf().take(level)) {}

LentCompressor::~LentCompressor() {
  if (m_compressor) compressorShelf().give(m_level, m_compressor);
}
