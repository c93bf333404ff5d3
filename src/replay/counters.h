// GPU counters and their results.
#pragma once

#include <cstdint>

enum class GPUCounter : uint32_t {
  EventGPUDuration = 1,
  InputVerticesRead = 2,
  IAPrimitives = 3,
  GSPrimitives = 4,
  RasterizerInvocations = 5,
  RasterizedPrimitives = 6,
  SamplesPassed = 7,
  VSInvocations = 8,
  HSInvocations = 9,
  DSInvocations = 10,
  GSInvocations = 11,
  PSInvocations = 12,
  CSInvocations = 13,
};

union CounterValue {
  float f;
  double d;
  uint32_t u32;
  uint64_t u64;
};

// One measurement of one counter for one event. The duration counter holds
// seconds in `value.d`.
struct CounterResult {
  uint32_t eventId = 0;
  GPUCounter counter = GPUCounter::EventGPUDuration;
  CounterValue value{};
};
