// getCaptureStatistics: one flat summary of the frame, its memory and its GPU time.
#include <set>
#include <string>

#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

namespace {

// Walks the subtree depth-first and counts each action once per class mask it hits. An action
// whose flags hit both the Draw and Dispatch masks counts in both totals.
void countContributingEvents(const ActionDescription &a, uint32_t &draws, uint32_t &dispatches,
                             uint32_t &markers) {
  if (a.flags & ActionClass::Marker) markers++;
  if (a.flags & ActionClass::Draw) draws++;
  if (a.flags & ActionClass::Dispatch) dispatches++;
  for (const ActionDescription &c : a.children) countContributingEvents(c, draws, dispatches, markers);
}

// Collects the distinct event ids of GPU-work actions, skipping event id 0.
void collectWorkloadEventIds(const ActionDescription &a, std::set<uint32_t> &events) {
  if ((a.flags & ActionClass::GPUWork) && a.eventId != 0) events.insert(a.eventId);
  for (const ActionDescription &c : a.children) collectWorkloadEventIds(c, events);
}

// Builds a key from the output and depth ids. For example, outputs {5, 0} with depth 7 give
// "5,0,d7". When every output and the depth are null, a copy destination 9 with outputs {0} gives
// "0,d0|copy:9". With no copy destination either, the key is empty, which means the action has no
// target.
std::string buildFramebufferSignature(const ActionDescription &a) {
  std::string sig;
  bool any = false;
  for (const ResourceId &out : a.outputs) {
    sig += std::to_string(out.id);
    sig += ',';
    any |= !out.isNull();
  }
  sig += 'd';
  sig += std::to_string(a.depthOut.id);
  any |= !a.depthOut.isNull();
  if (any) return sig;
  if (a.copyDestination.isNull()) return std::string();
  return sig + "|copy:" + std::to_string(a.copyDestination.id);
}

// Compares each GPU-work action's key with the last non-empty key seen so far in the depth-first
// walk. Actions with an empty key neither count nor reset previous. For example, keys A, A, B, A
// give 2 switches.
void countRenderTargetSwitches(const ActionDescription &a, std::string &previous, uint32_t &switches) {
  if ((a.flags & ActionClass::GPUWork) && a.eventId != 0) {
    std::string sig = buildFramebufferSignature(a);
    if (!sig.empty()) {
      if (!previous.empty() && previous != sig) switches++;
      previous = std::move(sig);
    }
  }
  for (const ActionDescription &c : a.children) countRenderTargetSwitches(c, previous, switches);
}

template <typename T>
uint32_t sumCalls(const rdcarray<T> &perStage) {
  uint32_t sum = 0;
  for (const T &s : perStage) sum += s.calls;
  return sum;
}

// True when the library's counter list includes EventGPUDuration.
bool hasDurationCounter(const rdcarray<GPUCounter> &counters) {
  for (GPUCounter c : counters)
    if (c == GPUCounter::EventGPUDuration) return true;
  return false;
}

struct ActionCounts {
  uint32_t draws = 0, dispatches = 0, markers = 0;
  uint32_t switches = 0;      // render-target switches between GPU work
  uint32_t apiCallCount = 0;  // the events that are none of the above
};

// previous is shared across roots, so a change of target between the last action of one root and
// the first action of the next also counts as a switch.
ActionCounts countActions(const rdcarray<ActionDescription> &roots) {
  ActionCounts n;
  std::string previous;
  for (const ActionDescription &root : roots) {
    countContributingEvents(root, n.draws, n.dispatches, n.markers);
    countRenderTargetSwitches(root, previous, n.switches);
  }
  // apiCallCount estimates the remaining events as the largest action event id minus the
  // classified actions. For example, a max id of 100 with 30 draws, 5 dispatches and 10 markers
  // gives 55. It is clamped to 0 when the counted total reaches the max id.
  const uint32_t counted = n.draws + n.dispatches + n.markers;
  const uint32_t last = findMaxEventId(roots);
  n.apiCallCount = counted < last ? last - counted : 0;
  return n;
}

void addActionCounts(json &out, const ActionCounts &n) {
  // The ratio is 0 when there are no draws or dispatches. For example, 55 API calls over 35 draws
  // and dispatches give about 1.57.
  const float ratio =
      n.draws + n.dispatches != 0 ? float(n.apiCallCount) / float(n.draws + n.dispatches) : 0.0f;
  out["drawCount"] = n.draws;
  out["dispatchCount"] = n.dispatches;
  out["apiCallCount"] = n.apiCallCount;
  out["apiDrawDispatchRatio"] = double(ratio);
  out["renderTargetSwitches"] = n.switches;
}

// Render and depth targets apart from the other textures, of which the larger
// than 32 by 32 are also counted on their own.
struct TextureMemory {
  size_t count = 0;
  // Only non-target textures feed plainCount and the width and height sums, so render targets
  // never skew the averages.
  int32_t renderTargetCount = 0, plainCount = 0, largeCount = 0;
  uint64_t textureBytes = 0, renderTargetBytes = 0, largeTextureBytes = 0;
  float widthSum = 0, heightSum = 0, largeWidthSum = 0, largeHeightSum = 0;
};

TextureMemory measureTextures(const rdcarray<TextureDescription> &textures) {
  TextureMemory m;
  m.count = textures.size();
  for (const TextureDescription &t : textures) {
    // Bits 0x2 and 0x4 are the ColorTarget and DepthTarget bits of textureUsageToStr. A texture
    // with either bit counts as a render target and skips every other total.
    if (t.creationFlags & 0x6) {
      m.renderTargetCount++;
      m.renderTargetBytes += t.byteSize;
      continue;
    }
    m.plainCount++;
    m.textureBytes += t.byteSize;
    m.widthSum += float(t.width);
    m.heightSum += float(t.height);
    // Both sides must exceed 32, so a 64 by 16 texture is not large.
    if (t.width > 32 && t.height > 32) {
      m.largeCount++;
      m.largeTextureBytes += t.byteSize;
      m.largeWidthSum += float(t.width);
      m.largeHeightSum += float(t.height);
    }
  }
  return m;
}

void addTextureMemory(json &out, const TextureMemory &m) {
  // average returns 0 when no texture of that kind exists, instead of dividing by zero.
  auto average = [](float sum, int32_t count) { return double(count > 0 ? sum / float(count) : 0.0f); };
  out["textureCount"] = m.count;
  out["textureBytes"] = double(m.textureBytes);
  out["largeTextureBytes"] = double(m.largeTextureBytes);
  out["renderTargetCount"] = m.renderTargetCount;
  out["renderTargetBytes"] = double(m.renderTargetBytes);
  out["avgTextureWidth"] = average(m.widthSum, m.plainCount);
  out["avgTextureHeight"] = average(m.heightSum, m.plainCount);
  out["avgLargeTextureWidth"] = average(m.largeWidthSum, m.largeCount);
  out["avgLargeTextureHeight"] = average(m.largeHeightSum, m.largeCount);
}

struct BufferMemory {
  size_t count = 0;
  uint64_t bufferBytes = 0, indexBytes = 0, vertexBytes = 0;
};

// bufferBytes counts every buffer once. Flag bits 0x2 and 0x1 add the length again to the index
// and vertex totals, so a buffer with both bits counts in both.
BufferMemory measureBuffers(const rdcarray<BufferDescription> &buffers) {
  BufferMemory m;
  m.count = buffers.size();
  for (const BufferDescription &b : buffers) {
    m.bufferBytes += b.length;
    if (b.creationFlags & 0x2) m.indexBytes += b.length;
    if (b.creationFlags & 0x1) m.vertexBytes += b.length;
  }
  return m;
}

void addBufferMemory(json &out, const BufferMemory &m) {
  out["bufferCount"] = m.count;
  out["bufferBytes"] = double(m.bufferBytes);
  out["indexBufferBytes"] = double(m.indexBytes);
  out["vertexBufferBytes"] = double(m.vertexBytes);
}

void addFileSizes(json &out, const FrameDescription &frame) {
  out["compressedFileSize"] = double(frame.compressedFileSize);
  out["uncompressedFileSize"] = double(frame.uncompressedFileSize);
  out["persistentSize"] = double(frame.persistentSize);
  out["initDataSize"] = double(frame.initDataSize);
}

// The summed GPU duration of the events that did GPU work, when the library
// measures it and it comes to more than 0.
void addGpuTime(json &out, const rdcarray<ActionDescription> &roots) {
  // Time is fetched only when the library offers EventGPUDuration and the tree has GPU work.
  // Results for events outside that workload are ignored, and each value is multiplied by 1e6; for
  // example, 0.0005 becomes 500.
  double gpuTimeUs = 0.0;
  bool gpuTimeAvailable = false;
  if (hasDurationCounter(g_replay->EnumerateCounters())) {
    std::set<uint32_t> workload;
    for (const ActionDescription &root : roots) collectWorkloadEventIds(root, workload);
    if (!workload.empty()) {
      rdcarray<GPUCounter> wanted = {GPUCounter::EventGPUDuration};
      for (const CounterResult &r : g_replay->FetchCounters(wanted)) {
        if (r.counter != GPUCounter::EventGPUDuration || !workload.count(r.eventId)) continue;
        double us = r.value.d * 1000000.0;
        // Negative readings are left out of the sum.
        if (us >= 0.0) gpuTimeUs += us;
      }
      // A total of exactly 0 counts as unavailable, so estimatedGpuTimeUs appears only when it is
      // positive.
      gpuTimeAvailable = gpuTimeUs > 0.0;
    }
  }
  out["estimatedGpuTimeAvailable"] = gpuTimeAvailable;
  if (gpuTimeAvailable) out["estimatedGpuTimeUs"] = gpuTimeUs;
}

// The state changes the library recorded for the frame, when it did.
void addApiSummary(json &out, const FrameStatistics &stats) {
  // apiSummary is left out entirely when the library recorded no statistics.
  if (!stats.recorded) return;
  json summary = json::object();
  // Index, vertex and layout set calls are merged into one count.
  summary["indexVertexSets"] = uint32_t(stats.indices.calls + stats.vertices.calls + stats.layouts.calls);
  summary["constantSets"] = sumCalls(stats.constants);
  summary["samplerSets"] = sumCalls(stats.samplers);
  summary["resourceSets"] = sumCalls(stats.resources);
  summary["shaderSets"] = sumCalls(stats.shaders);
  summary["blendSets"] = stats.blends.calls;
  summary["depthStencilSets"] = stats.depths.calls;
  summary["rasterizationSets"] = stats.rasters.calls;
  summary["resourceUpdates"] = stats.updates.calls;
  summary["outputSets"] = stats.outputs.calls;
  out["apiSummary"] = std::move(summary);
}

}  // namespace

// Reads g_replay without a null check; inspect.h has these handlers run only with a replay active.
// totalGpuBytes adds plain texture, render-target and buffer bytes, each counted once.
json handleGetCaptureStatistics(int id) {
  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const ActionCounts actions = countActions(roots);
  const TextureMemory textures = measureTextures(g_replay->GetTextures());
  const BufferMemory buffers = measureBuffers(g_replay->GetBuffers());
  const FrameDescription frame = g_replay->GetFrameInfo();

  json out = json::object();
  addFileSizes(out, frame);
  addActionCounts(out, actions);
  addTextureMemory(out, textures);
  addBufferMemory(out, buffers);
  out["totalGpuBytes"] = double(textures.textureBytes + textures.renderTargetBytes + buffers.bufferBytes);
  addGpuTime(out, roots);
  addApiSummary(out, frame.stats);
  return makeResult(id, std::move(out));
}
