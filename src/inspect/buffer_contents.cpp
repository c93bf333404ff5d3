// getBufferContents: a window of a buffer's bytes at an event.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

namespace {
// kDefaultLen is the byte count used when the request gives no len. kMaxLen caps any len asked
// for, so one reply carries at most 65536 bytes before base64.
constexpr uint64_t kDefaultLen = 4096;
constexpr uint64_t kMaxLen = 65536;
}  // namespace

json handleGetBufferContents(int id, const json &params) {
  const ResourceId resourceId = params::getResourceId(params, "resourceId");
  if (resourceId.isNull()) return makeError(id, -2, "resourceId is required");

  uint64_t offset = params::getU64(params, "offset", 0);
  uint64_t len = params::getU64(params, "len", kDefaultLen);
  if (len > kMaxLen) len = kMaxLen;

  uint32_t eventId = params::getU32(params, "eventId", 0);
  // The replay moves only when another event is named; 0 means the current event.
  if (eventId != 0 && eventId != g_currentEventId) ensureEvent(eventId);

  // Any empty read is reported as error -3 rather than an empty result. That includes a request
  // with len 0, since readBuffer returns nothing for it.
  bytebuf bytes = readBuffer(resourceId, offset, len);
  if (bytes.empty())
    return makeError(id, -3, "Failed to read buffer data (buffer may be empty or resource not found)");

  json result = json::object();
  result["resourceId"] = std::to_string(resourceId.id);
  result["offset"] = offset;
  // len reports the bytes actually read, which can be fewer than the request asked for.
  result["len"] = bytes.size();
  result["base64"] = base64Encode(bytes.data(), bytes.size());
  return makeResult(id, std::move(result));
}
