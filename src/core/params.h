// Reading request parameters by name with a typed default. A parameter of the
// wrong JSON type, or params that are not an object, raise the JSON library's own
// type error, which the request loop answers with -999.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "replay/replay_types.h"

namespace params {

// A resource id: the member read with jsonToU64 (a number or a decimal string)
// when params are an object that has it, otherwise 0. Never raises.
ResourceId getResourceId(const json &p, const char *name);

std::string getString(const json &p, const char *name, const std::string &def = {});
bool getBool(const json &p, const char *name, bool def = false);
// Any JSON number, integer or floating point; a boolean is a type error too.
double getNumber(const json &p, const char *name, double def = 0.0);

// Integers read leniently as the protocol's numbers are: the low bits of an
// integer, a floating-point value cut off toward zero, true 1 and false 0.
uint32_t getU32(const json &p, const char *name, uint32_t def = 0);
int32_t getI32(const json &p, const char *name, int32_t def = 0);
uint64_t getU64(const json &p, const char *name, uint64_t def = 0);

// The same conversions for a value already at hand.
uint32_t toU32(const json &v);
int32_t toI32(const json &v);
uint64_t toU64(const json &v);

// The member's value, or null when params lack it (raises when params are not an object).
const json &member(const json &p, const char *name);

}  // namespace params
