// rdcstr: the library's string. Two storage forms: short texts live inside the
// object, longer ones in a block from RENDERDOC_AllocArrayMem. The length is
// explicit, so zero bytes inside the text are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "replay/rdc_memory.h"

// heap selects the active union member: false means the text lives in u.s, true means it lives in
// u.h. Both forms keep a terminating zero after size bytes, so c_str is valid either way.
class rdcstr {
 public:
  // The inline buffer has 23 bytes including the terminator. A 22-byte text stays inline, while a
  // 23-byte text allocates a 24-byte block.
  static constexpr size_t kInlineCapacity = 22;

  rdcstr() { setInline(nullptr, 0); }
  // A null pointer gives an empty string.
  rdcstr(const char *s) { assign(s, s ? std::strlen(s) : 0); }
  rdcstr(const char *s, size_t n) { assign(s, n); }
  rdcstr(const std::string &s) { assign(s.data(), s.size()); }
  rdcstr(std::string_view s) { assign(s.data(), s.size()); }
  rdcstr(const rdcstr &o) { assign(o.c_str(), o.size()); }
  // The bitwise copy hands the heap pointer over. heap is cleared on the source before setInline,
  // so the source's destructor will not free the block.
  rdcstr(rdcstr &&o) noexcept {
    std::memcpy(&u, &o.u, sizeof(u));
    heap = o.heap;
    o.heap = false;
    o.setInline(nullptr, 0);
  }
  ~rdcstr() { release(); }

  rdcstr &operator=(const rdcstr &o) {
    if (this != &o) {
      // Releases before assigning, so if allocation throws, the string is left empty rather than
      // holding its old text.
      release();
      assign(o.c_str(), o.size());
    }
    return *this;
  }
  rdcstr &operator=(rdcstr &&o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(&u, &o.u, sizeof(u));
      heap = o.heap;
      o.heap = false;
      o.setInline(nullptr, 0);
    }
    return *this;
  }

  // Which storage form holds the text: the inline buffer or an allocated block.
  bool isInline() const { return !heap; }
  size_t size() const { return heap ? u.h.size : size_t(u.s.size); }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char *c_str() const { return heap ? u.h.str : u.s.str; }
  const char *data() const { return c_str(); }
  char operator[](size_t i) const { return c_str()[i]; }

  // Lengths are compared first, then bytes via memcmp, so embedded zeros take part in the
  // comparison.
  bool operator==(const rdcstr &o) const {
    return size() == o.size() && std::memcmp(c_str(), o.c_str(), size()) == 0;
  }
  bool operator!=(const rdcstr &o) const { return !(*this == o); }
  // Builds a temporary rdcstr, so a null pointer compares equal to an empty string.
  bool operator==(const char *o) const { return *this == rdcstr(o); }

 private:
  void assign(const char *s, size_t n) {
    if (n <= kInlineCapacity) {
      setInline(s, n);
      return;
    }
    // Allocates n + 1 bytes to make room for the terminator; cap records n.
    char *block = static_cast<char *>(RENDERDOC_AllocArrayMem(uint64_t(n) + 1));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, s, n);
    block[n] = 0;
    heap = true;
    u.h.str = block;
    u.h.size = n;
    u.h.cap = n;
  }
  void setInline(const char *s, size_t n) {
    heap = false;
    if (n) std::memcpy(u.s.str, s, n);
    u.s.str[n] = 0;
    // Fits in uint8_t because setInline only receives n <= 22 from assign, or 0 from the other
    // callers.
    u.s.size = uint8_t(n);
  }
  void release() {
    // Frees only a heap block, then returns the object to the empty inline form.
    if (heap && u.h.str) RENDERDOC_FreeArrayMem(u.h.str);
    heap = false;
    setInline(nullptr, 0);
  }

  union {
    struct {
      char *str;
      size_t size;
      size_t cap;
    } h;
    struct {
      char str[kInlineCapacity + 1];
      uint8_t size;
    } s;
  } u;
  bool heap = false;
};
