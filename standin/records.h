// Reading capture JSON into library records, the one way every loader of the
// stand-in does it: a member is named as the field it fills, and a missing or
// null member leaves the field as it was.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "replay/resources.h"
#include "standin.h"

namespace standin {

// Ids are numbers or decimal strings (strings keep ids above 2^53 exact);
// anything else is the null id.
inline ResourceId idFromText(const std::string &text) { return ResourceId(std::stoull(text)); }
inline ResourceId idFrom(const json &v) {
  if (v.is_string()) return idFromText(v.get_ref<const std::string &>());
  if (v.is_number()) return ResourceId(v.get<uint64_t>());
  return ResourceId();
}

// A loader derives from this with itself as Loader and adds one load() per
// record it reads; rd() and the list loads call through the loader, so every
// overload is visible to them whatever the order. The loader says
// `using RecordLoader<...>::load;` to keep these.
template <typename Loader>
class RecordLoader {
 public:
  template <typename T>
  void rd(const json &j, const char *key, T &out) const {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    self().load(*it, out);
  }

  void load(const json &v, bool &o) const { o = v.get<bool>(); }
  void load(const json &v, float &o) const { o = v.get<float>(); }
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  void load(const json &v, T &o) const {
    o = v.get<T>();
  }
  template <typename E>
    requires std::is_enum_v<E>
  void load(const json &v, E &o) const {
    o = E(v.get<std::underlying_type_t<E>>());
  }
  void load(const json &v, ResourceId &o) const { o = idFrom(v); }
  void load(const json &v, rdcstr &o) const { o = rdcstr(v.get<std::string>()); }
  void load(const json &v, ResourceFormat &o) const {
    if (!v.is_object()) return;
    rd(v, "type", o.type);
    rd(v, "compType", o.compType);
    rd(v, "compCount", o.compCount);
    rd(v, "compByteWidth", o.compByteWidth);
    rd(v, "flags", o.flags);
    if (v.value("bgra", false)) o.flags |= uint16_t(ResourceFormatFlags::BGRAOrder);
  }
  template <typename T>
  void load(const json &v, rdcarray<T> &o) const {
    loadList<T>(v, o);
  }
  template <typename T>
  void load(const json &v, std::vector<T> &o) const {
    loadList<T>(v, o);
  }
  template <typename T, size_t N>
  void load(const json &v, rdcfixedarray<T, N> &o) const {
    for (size_t i = 0; i < N && i < v.size(); i++) self().load(v[i], o[i]);
  }

 protected:
  const Loader &self() const { return static_cast<const Loader &>(*this); }

 private:
  template <typename T, typename List>
  void loadList(const json &v, List &o) const {
    o.clear();
    o.reserve(v.size());
    for (const json &e : v) {
      T item;
      self().load(e, item);
      o.push_back(std::move(item));
    }
  }
};

}  // namespace standin
