#include "core/envelope.h"

#include "platform/process.h"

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

json makeError(int id, ReplyCode code, const std::string &message) {
  json env = json::object();
  env["error"] = {{"code", code.value()}, {"message", message}};
  env["id"] = id;
  return env;
}

json makeError(int id, const ReplyError &error) { return makeError(id, error.code, error.message); }

std::string serializeCompact(const json &value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

namespace {

// A closed output only loses the line.
void writeLineLocked(std::string_view text) { platform::writeOutput(text, "\n"); }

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
  // Each piece goes out at once, so that the reader takes it while the next is made.
  auto write = [](std::string_view piece) { platform::writeOutput(piece); };
  write(reply.text());
  reply.body()(write);
  writeLineLocked(reply.tail()());
}

void emitStatusNote(const std::string &message) {
  writeJsonLine({{"method", "launchCaptureStatus"}, {"params", {{"message", message}}}});
}
