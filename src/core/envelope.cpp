#include "core/envelope.h"

#include <iostream>

std::mutex g_stdoutMutex;

json makeResult(int id, const json &result) {
  json env = json::object();
  env["id"] = id;
  env["result"] = result;
  return env;
}

json makeResult(int id, json &&result) {
  json env = json::object();
  env["id"] = id;
  env["result"] = std::move(result);
  return env;
}

json makeError(int id, int code, const std::string &message) {
  json env = json::object();
  env["error"] = {{"code", code}, {"message", message}};
  env["id"] = id;
  return env;
}

std::string serializeCompact(const json &value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

namespace {

void writeLineLocked(const std::string &text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.put('\n');
  std::cout.flush();
  std::cout.clear();  // a closed output only loses the line
}

}  // namespace

void writeJsonLine(const json &value) {
  std::string text = serializeCompact(value);
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  writeLineLocked(text);
}

void beginStreamedResult(JsonWriter &w, int id, std::string_view key) {
  w.beginObject().member("id", id).key("result").beginObject().key(key).value("");
}

void writeReply(const Reply &reply) {
  if (!reply.isPrepared() && !reply.isStreamed()) return writeJsonLine(reply.document());
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  if (reply.isPrepared()) return writeLineLocked(reply.text());
  // The whole line under the lock: a notification waits until it has ended.
  // Each piece is flushed so that the reader takes it while the next is made.
  auto write = [](std::string_view piece) {
    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cout.flush();
  };
  write(reply.text());
  reply.body()(write);
  writeLineLocked(reply.tail()());
}

void emitStatusNote(const std::string &message) {
  writeJsonLine({{"method", "launchCaptureStatus"}, {"params", {{"message", message}}}});
}
