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

void writeReply(const Reply &reply) {
  if (!reply.isPrepared()) return writeJsonLine(reply.document());
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  writeLineLocked(reply.text());
}

void emitStatusNote(const std::string &message) {
  writeJsonLine({{"method", "launchCaptureStatus"}, {"params", {{"message", message}}}});
}
