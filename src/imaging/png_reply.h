// The replies of the previews: the PNG's base64 text as the result's first
// member. A streamed PNG goes out while its strips are being encoded. A
// preview encodes its image with encodePng and answers with pngReply.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/envelope.h"
#include "imaging/image_encoding.h"

// {"id":id,"result":{"base64":<the PNG>,...}} with the other members written by
// writeRest(JsonWriter &, uint64_t pngSize). ready(pngSize) runs once the PNG's
// size is known: at once for a PNG of bytes, for a stream after its last piece
// but before the line ends. Both run after the handler has returned for a
// stream, so they keep what they use.
template <typename WriteRest, typename Ready>
Reply pngReply(int id, ReplyPng png, WriteRest writeRest, Ready ready) {
  if (!png.stream) {
    ready(uint64_t(png.bytes.size()));
    return writtenResult(id, (png.bytes.size() + 2) / 3 * 4 + 256, [&](JsonWriter &w) {
      w.beginObject().key("base64").plainStringValue([&](std::string &out) { appendPNGBase64(png.bytes, out); });
      writeRest(w, uint64_t(png.bytes.size()));
      w.endObject();
    });
  }
  auto size = std::make_shared<uint64_t>(0);
  return streamedResult(
      id, "base64",
      [stream = std::move(png.stream), size, ready = std::move(ready)](const Reply::Sink &sink) mutable {
        *size = stream->writeBase64(sink);
        ready(*size);
      },
      [size, writeRest = std::move(writeRest)](JsonWriter &w) mutable { writeRest(w, *size); });
}
