#include "core/params.h"

#include <cmath>

#include "core/convert.h"

namespace params {

namespace {

const json &nullValue() {
  static const json n;
  return n;
}

// Raises the library's "cannot use value() with <type>" for params that are not an object.
void requireObject(const json &p, const char *name) {
  if (!p.is_object()) (void)p.value(name, 0);
}

// Raises the library's "type must be number, but is <type>".
[[noreturn]] void numberTypeError(const json &v) {
  (void)v.get<double>();
  throw json::type_error::create(302, "type must be number, but is " + std::string(v.type_name()), &v);
}

// The low 64 bits of a value cut off toward zero, without an out-of-range
// cast. The wrap of a negative value is done in integers: a double cannot hold
// 2^64 minus a small number.
uint64_t truncatedBits(double d) {
  if (!std::isfinite(d)) return 0;
  const double m = std::fmod(std::trunc(d), 18446744073709551616.0);  // exact, |m| < 2^64
  if (m >= 0) return static_cast<uint64_t>(m);
  return uint64_t(0) - static_cast<uint64_t>(-m);
}

}  // namespace

const json &member(const json &p, const char *name) {
  requireObject(p, name);
  auto it = p.find(name);
  return it == p.end() ? nullValue() : *it;
}

ResourceId getResourceId(const json &p, const char *name) {
  if (!p.is_object()) return ResourceId();
  auto it = p.find(name);
  return ResourceId(it == p.end() ? 0 : jsonToU64(*it));
}

std::string getString(const json &p, const char *name, const std::string &def) {
  return p.value(name, def);
}

bool getBool(const json &p, const char *name, bool def) { return p.value(name, def); }

double getNumber(const json &p, const char *name, double def) {
  requireObject(p, name);
  auto it = p.find(name);
  if (it == p.end()) return def;
  if (!it->is_number()) numberTypeError(*it);
  return it->get<double>();
}

uint64_t toU64(const json &v) {
  switch (v.type()) {
    case json::value_t::number_integer:
      return static_cast<uint64_t>(v.get<int64_t>());
    case json::value_t::number_unsigned:
      return v.get<uint64_t>();
    case json::value_t::number_float:
      return truncatedBits(v.get<double>());
    case json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    default:
      numberTypeError(v);
  }
}

uint32_t toU32(const json &v) { return static_cast<uint32_t>(toU64(v)); }

int32_t toI32(const json &v) { return static_cast<int32_t>(static_cast<uint32_t>(toU64(v))); }

uint64_t getU64(const json &p, const char *name, uint64_t def) {
  requireObject(p, name);
  auto it = p.find(name);
  return it == p.end() ? def : toU64(*it);
}

uint32_t getU32(const json &p, const char *name, uint32_t def) {
  requireObject(p, name);
  auto it = p.find(name);
  return it == p.end() ? def : toU32(*it);
}

int32_t getI32(const json &p, const char *name, int32_t def) {
  requireObject(p, name);
  auto it = p.find(name);
  return it == p.end() ? def : toI32(*it);
}

}  // namespace params
