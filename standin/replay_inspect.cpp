// The stand-in's answers to the frame queries that are computed per call: frame
// description, GPU counters and buffer bytes.
#include <string>

#include "replay.h"

namespace standin {

FrameDescription StandinReplay::GetFrameInfo() {
  trace("GetFrameInfo");
  return frameInfoFrom(m_frame.frameInfo);
}

rdcarray<GPUCounter> StandinReplay::EnumerateCounters() {
  trace("EnumerateCounters");
  rdcarray<GPUCounter> out;
  for (uint32_t c : m_frame.counterList) out.push_back(GPUCounter(c));
  return out;
}

// Every result the capture lists, whatever was asked for, so a capture can hand
// the service results of counters it did not request.
rdcarray<CounterResult> StandinReplay::FetchCounters(const rdcarray<GPUCounter> &counters) {
  std::string asked;
  for (GPUCounter c : counters) {
    if (!asked.empty()) asked += ',';
    asked += std::to_string(uint32_t(c));
  }
  trace("FetchCounters [" + asked + "]");
  rdcarray<CounterResult> out;
  out.reserve(m_frame.counterResults.size());
  for (const CounterResult &r : m_frame.counterResults) out.push_back(r);
  return out;
}

bytebuf StandinReplay::GetBufferData(ResourceId buff, uint64_t offset, uint64_t len) {
  trace("GetBufferData " + std::to_string(buff.id) + " " + std::to_string(offset) + " " + std::to_string(len));
  bytebuf out;
  if (len == 0) {
    trace("VIOLATION GetBufferData with length 0");
    return out;
  }
  auto it = m_frame.bufferBytes.find(buff.id);
  if (it == m_frame.bufferBytes.end()) return out;
  const std::vector<uint8_t> &data = it->second.at(m_eventId);
  if (offset >= data.size()) return out;
  uint64_t avail = data.size() - offset;
  uint64_t n = len < avail ? len : avail;
  uint64_t extra = it->second.overlong < avail - n ? it->second.overlong : avail - n;
  n += extra;
  return bytebuf(data.data() + offset, size_t(n));
}

}  // namespace standin
