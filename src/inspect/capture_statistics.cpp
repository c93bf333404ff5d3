// getCaptureStatistics: one flat summary of the frame, its memory and its GPU time.
#include <set>
#include <string>

#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

namespace {

void countContributingEvents(const ActionDescription &a, uint32_t &draws, uint32_t &dispatches,
                             uint32_t &markers) {
  if (a.flags & ActionClass::Marker) markers++;
  if (a.flags & ActionClass::Draw) draws++;
  if (a.flags & ActionClass::Dispatch) dispatches++;
  for (const ActionDescription &c : a.children) countContributingEvents(c, draws, dispatches, markers);
}

void collectWorkloadEventIds(const ActionDescription &a, std::set<uint32_t> &events) {
  if ((a.flags & ActionClass::GPUWork) && a.eventId != 0) events.insert(a.eventId);
  for (const ActionDescription &c : a.children) collectWorkloadEventIds(c, events);
}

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

bool hasDurationCounter(const rdcarray<GPUCounter> &counters) {
  for (GPUCounter c : counters)
    if (c == GPUCounter::EventGPUDuration) return true;
  return false;
}

}  // namespace

json handleGetCaptureStatistics(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");

  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  uint32_t draws = 0, dispatches = 0, markers = 0, switches = 0;
  std::string previous;
  for (const ActionDescription &root : roots) {
    countContributingEvents(root, draws, dispatches, markers);
    countRenderTargetSwitches(root, previous, switches);
  }

  uint32_t counted = draws + dispatches + markers;
  uint32_t last = findMaxEventId(roots);
  uint32_t apiCallCount = counted < last ? last - counted : 0;

  const rdcarray<TextureDescription> &textures = g_replay->GetTextures();
  int32_t renderTargetCount = 0, plainCount = 0, largeCount = 0;
  uint64_t textureBytes = 0, renderTargetBytes = 0, largeTextureBytes = 0;
  float widthSum = 0, heightSum = 0, largeWidthSum = 0, largeHeightSum = 0;
  for (const TextureDescription &t : textures) {
    if (t.creationFlags & 0x6) {
      renderTargetCount++;
      renderTargetBytes += t.byteSize;
      continue;
    }
    plainCount++;
    textureBytes += t.byteSize;
    widthSum += float(t.width);
    heightSum += float(t.height);
    if (t.width > 32 && t.height > 32) {
      largeCount++;
      largeTextureBytes += t.byteSize;
      largeWidthSum += float(t.width);
      largeHeightSum += float(t.height);
    }
  }
  float avgWidth = plainCount > 0 ? widthSum / float(plainCount) : 0.0f;
  float avgHeight = plainCount > 0 ? heightSum / float(plainCount) : 0.0f;
  float avgLargeWidth = largeCount > 0 ? largeWidthSum / float(largeCount) : 0.0f;
  float avgLargeHeight = largeCount > 0 ? largeHeightSum / float(largeCount) : 0.0f;

  const rdcarray<BufferDescription> &buffers = g_replay->GetBuffers();
  uint64_t bufferBytes = 0, indexBytes = 0, vertexBytes = 0;
  for (const BufferDescription &b : buffers) {
    bufferBytes += b.length;
    if (b.creationFlags & 0x2) indexBytes += b.length;
    if (b.creationFlags & 0x1) vertexBytes += b.length;
  }

  FrameDescription frame = g_replay->GetFrameInfo();

  float ratio = draws + dispatches != 0 ? float(apiCallCount) / float(draws + dispatches) : 0.0f;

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
        if (us >= 0.0) gpuTimeUs += us;
      }
      gpuTimeAvailable = gpuTimeUs > 0.0;
    }
  }

  json out = json::object();
  out["compressedFileSize"] = double(frame.compressedFileSize);
  out["uncompressedFileSize"] = double(frame.uncompressedFileSize);
  out["persistentSize"] = double(frame.persistentSize);
  out["initDataSize"] = double(frame.initDataSize);
  out["drawCount"] = draws;
  out["dispatchCount"] = dispatches;
  out["apiCallCount"] = apiCallCount;
  out["apiDrawDispatchRatio"] = double(ratio);
  out["textureCount"] = textures.size();
  out["textureBytes"] = double(textureBytes);
  out["largeTextureBytes"] = double(largeTextureBytes);
  out["renderTargetCount"] = renderTargetCount;
  out["renderTargetBytes"] = double(renderTargetBytes);
  out["avgTextureWidth"] = double(avgWidth);
  out["avgTextureHeight"] = double(avgHeight);
  out["avgLargeTextureWidth"] = double(avgLargeWidth);
  out["avgLargeTextureHeight"] = double(avgLargeHeight);
  out["bufferCount"] = buffers.size();
  out["bufferBytes"] = double(bufferBytes);
  out["indexBufferBytes"] = double(indexBytes);
  out["vertexBufferBytes"] = double(vertexBytes);
  out["totalGpuBytes"] = double(textureBytes + renderTargetBytes + bufferBytes);
  out["renderTargetSwitches"] = switches;
  out["estimatedGpuTimeAvailable"] = gpuTimeAvailable;
  if (gpuTimeAvailable) out["estimatedGpuTimeUs"] = gpuTimeUs;

  const FrameStatistics &stats = frame.stats;
  if (stats.recorded) {
    json summary = json::object();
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
  return makeResult(id, std::move(out));
}
