// getTimings: the GPU duration of every measured event.
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"

// Without the EventGPUDuration counter, the reply is error -2 instead of an empty list.
json handleGetTimings(int id) {
  bool available = false;
  for (GPUCounter c : g_replay->EnumerateCounters())
    if (c == GPUCounter::EventGPUDuration) available = true;
  if (!available) return makeError(id, -2, "EventGPUDuration counter not available for this capture");

  rdcarray<GPUCounter> wanted = {GPUCounter::EventGPUDuration};
  json timings = json::array();
  for (const CounterResult &r : g_replay->FetchCounters(wanted)) {
    if (r.counter != GPUCounter::EventGPUDuration) continue;
    // The counter's value is multiplied by a million, so 0.0025 becomes 2500 microseconds.
    double us = r.value.d * 1000000.0;
    if (us < 0.0) continue;  // not-a-number is not below 0: written, as null
    json entry = json::object();
    entry["eventId"] = r.eventId;
    entry["durationUs"] = us;
    timings.push_back(std::move(entry));
  }
  json result = json::object();
  // The count is taken before the move and counts only the written entries, not the skipped
  // negative ones.
  result["count"] = timings.size();
  result["timings"] = std::move(timings);
  return makeResult(id, std::move(result));
}
