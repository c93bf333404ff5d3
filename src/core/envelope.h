// Reply envelopes, the single output writer and status notes. Every line on
// standard output goes through writeJsonLine or writeReply, under g_stdoutMutex.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "core/json.h"
#include "core/json_writer.h"

extern std::mutex g_stdoutMutex;

json makeResult(int id, const json &result);
json makeResult(int id, json &&result);  // takes a large result over without copying it
json makeError(int id, int code, const std::string &message);

// What a handler answers: a reply document, or the reply's line as the reply
// writer wrote it (for replies whose document would cost more to build than to
// write). The loop writes either with writeReply.
class Reply {
 public:
  Reply(json document) : m_document(std::move(document)) {}  // NOLINT: handlers return documents
  // A compact line without its line feed.
  static Reply prepared(std::string text) {
    Reply r{json()};
    r.m_text = std::move(text);
    r.m_prepared = true;
    return r;
  }
  bool isPrepared() const { return m_prepared; }
  const json &document() const { return m_document; }
  const std::string &text() const { return m_text; }

 private:
  json m_document;
  std::string m_text;
  bool m_prepared = false;
};

// {"id":id,"result":...} with the result written by writeResult(JsonWriter &).
template <typename WriteResult>
Reply writtenResult(int id, size_t expectedSize, WriteResult &&writeResult) {
  std::string text;
  text.reserve(expectedSize + 32);
  JsonWriter w(text);
  w.beginObject().member("id", id).key("result");
  writeResult(w);
  w.endObject();
  return Reply::prepared(std::move(text));
}

// Compact serialisation: sorted keys, raw UTF-8, each invalid UTF-8 byte as U+FFFD.
std::string serializeCompact(const json &value);

void writeJsonLine(const json &value);
void writeReply(const Reply &reply);
void emitStatusNote(const std::string &message);
