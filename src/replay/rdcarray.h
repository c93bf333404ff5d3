// rdcarray: the library's growable array. Its storage always comes from
// RENDERDOC_AllocArrayMem so either side of the boundary may release it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "replay/rdc_memory.h"

// Invariants: count <= cap; elems is null exactly when cap is 0; slots [0, count) hold constructed
// elements and [count, cap) are raw memory.
template <typename T>
class rdcarray {
 public:
  rdcarray() = default;
  // Reserving the exact size first means the pushes never grow the storage.
  rdcarray(std::initializer_list<T> init) {
    reserve(init.size());
    for (const T &v : init) push_back(v);
  }
  rdcarray(const T *in, size_t n) { append(in, n); }
  // The copy gets capacity o.count, not o.cap.
  rdcarray(const rdcarray &o) { append(o.elems, o.count); }
  // Takes over the source's block, so no element is copied, and leaves the source empty with no
  // storage.
  rdcarray(rdcarray &&o) noexcept : elems(o.elems), count(o.count), cap(o.cap) {
    o.elems = nullptr;
    o.count = o.cap = 0;
  }
  ~rdcarray() { release(); }

  rdcarray &operator=(const rdcarray &o) {
    if (this != &o) {
      // clear keeps the existing block, so append reuses it when it is already big enough.
      clear();
      append(o.elems, o.count);
    }
    return *this;
  }
  rdcarray &operator=(rdcarray &&o) noexcept {
    if (this != &o) {
      release();
      elems = o.elems;
      count = o.count;
      cap = o.cap;
      o.elems = nullptr;
      o.count = o.cap = 0;
    }
    return *this;
  }

  size_t size() const { return count; }
  size_t capacity() const { return cap; }
  bool empty() const { return count == 0; }
  T *data() { return elems; }
  const T *data() const { return elems; }
  T &operator[](size_t i) { return elems[i]; }
  const T &operator[](size_t i) const { return elems[i]; }
  T &back() { return elems[count - 1]; }
  const T &back() const { return elems[count - 1]; }
  T *begin() { return elems; }
  T *end() { return elems + count; }
  const T *begin() const { return elems; }
  const T *end() const { return elems + count; }

  void reserve(size_t n) {
    if (n <= cap) return;
    // Allocates exactly n elements; the byte size is computed in 64 bits. On a null result it
    // throws before changing any state, so the array stays as it was.
    T *fresh = static_cast<T *>(RENDERDOC_AllocArrayMem(uint64_t(n) * sizeof(T)));
    if (!fresh) throw std::bad_alloc();
    for (size_t i = 0; i < count; i++) {
      new (fresh + i) T(std::move(elems[i]));
      elems[i].~T();
    }
    if (elems) RENDERDOC_FreeArrayMem(elems);
    elems = fresh;
    cap = n;
  }
  void push_back(const T &v) {
    if (count == cap) {
      T copy(v);  // v may live inside this array
      // Growth is 0 to 4, then doubles: the 5th push on capacity 4 reserves 8, and the 9th
      // reserves 16.
      reserve(cap ? cap * 2 : 4);
      new (elems + count) T(std::move(copy));
    } else {
      new (elems + count) T(v);
    }
    count++;
  }
  void push_back(T &&v) {
    if (count == cap) {
      // Moved out before reserve for the same reason as in the copying overload: v may be an
      // element that reserve relocates.
      T moved(std::move(v));
      reserve(cap ? cap * 2 : 4);
      new (elems + count) T(std::move(moved));
    } else {
      new (elems + count) T(std::move(v));
    }
    count++;
  }
  template <typename... A>
  T &emplace_back(A &&...args) {
    // Builds a temporary and moves it in; back() then returns the newly added element.
    push_back(T(std::forward<A>(args)...));
    return back();
  }
  // Shrinking destroys the tail but keeps the capacity. Growing reserves exactly n, without
  // doubling, and value-initialises the new slots.
  void resize(size_t n) {
    if (n < count) {
      for (size_t i = n; i < count; i++) elems[i].~T();
      count = n;
      return;
    }
    reserve(n);
    for (size_t i = count; i < n; i++) new (elems + i) T();
    count = n;
  }
  void clear() {
    for (size_t i = 0; i < count; i++) elems[i].~T();
    count = 0;
  }

 private:
  // Byte arrays carry images of megabytes: copied in one go.
  void append(const T *in, size_t n) {
    // Reserves count + n exactly. The memcpy is skipped for n == 0 because in may then be null, as
    // with rdcarray(nullptr, 0).
    reserve(count + n);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n) std::memcpy(static_cast<void *>(elems + count), in, n * sizeof(T));
      count += n;
    } else {
      for (size_t i = 0; i < n; i++) push_back(in[i]);
    }
  }
  // Used by the destructor and move assignment: destroys every element, frees the block and
  // restores the empty, no-storage state.
  void release() {
    clear();
    if (elems) RENDERDOC_FreeArrayMem(elems);
    elems = nullptr;
    cap = 0;
  }

  T *elems = nullptr;
  size_t count = 0;
  size_t cap = 0;
};

using bytebuf = rdcarray<uint8_t>;

template <typename A, typename B>
struct rdcpair {
  // Value-initialised, so a default pair holds zeroed scalars.
  A first{};
  B second{};
};

// Fixed size N, value-initialised, with no bounds check on operator[].
template <typename T, size_t N>
struct rdcfixedarray {
  T values[N]{};
  T &operator[](size_t i) { return values[i]; }
  const T &operator[](size_t i) const { return values[i]; }
  static constexpr size_t size() { return N; }
  T *begin() { return values; }
  T *end() { return values + N; }
  const T *begin() const { return values; }
  const T *end() const { return values + N; }
};
