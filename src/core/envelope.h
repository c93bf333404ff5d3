// Reply envelopes, the single output writer and status notes. Every line on
// standard output goes through writeJsonLine or writeReply, under g_stdoutMutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/reply_error.h"

extern std::mutex g_stdoutMutex;

json makeResult(int id, const json &result);
json makeResult(int id, json &&result);  // takes a large result over without copying it
// code: a constant other than 0 (ReplyCode, core/reply_error.h).
json makeError(int id, ReplyCode code, const std::string &message);

// What a handler answers: a reply document, the reply's line as the reply
// writer wrote it (for replies whose document would cost more to build than to
// write), or a streamed line: a head, a body its producer hands over in pieces
// while the line is being written, and a tail made once the body is done. The
// loop writes each with writeReply.
class Reply {
 public:
  // Takes a piece of the body; called on the writing thread, under g_stdoutMutex.
  using Sink = std::function<void(std::string_view piece)>;
  // Hands the whole body to the sink and must not fail: whatever can fail is
  // done before the reply is made. It must not write lines itself.
  using Body = std::function<void(const Sink &)>;
  using Tail = std::function<std::string()>;

  Reply(json document) : m_document(std::move(document)) {}  // NOLINT: handlers return documents
  // A compact line without its line feed.
  static Reply prepared(std::string text) {
    Reply r{json()};
    r.m_text = std::move(text);
    r.m_kind = Kind::Prepared;
    return r;
  }
  // head + the body's pieces + tail() is the line, without its line feed.
  static Reply streamed(std::string head, Body body, Tail tail) {
    Reply r = prepared(std::move(head));
    r.m_body = std::move(body);
    r.m_tail = std::move(tail);
    r.m_kind = Kind::Streamed;
    return r;
  }
  bool isPrepared() const { return m_kind == Kind::Prepared; }
  bool isStreamed() const { return m_kind == Kind::Streamed; }
  const json &document() const { return m_document; }
  json &document() { return m_document; }
  // The prepared line, or a streamed line's head.
  const std::string &text() const { return m_text; }
  const Body &body() const { return m_body; }
  const Tail &tail() const { return m_tail; }

 private:
  enum class Kind {
    Document,
    Prepared,
    Streamed
  };
  json m_document;
  std::string m_text;
  Body m_body;
  Tail m_tail;
  Kind m_kind = Kind::Document;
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

// What a piecewise reply's writer hands its text to: handOn(out) passes the
// text written so far on to the line once there is a piece of it, and empties out.
class ReplyPieces {
 public:
  static constexpr size_t kPiece = 1 << 20;
  explicit ReplyPieces(const Reply::Sink &sink) : m_sink(sink) {}
  void handOn(std::string &out) const {
    if (out.size() < kPiece) return;
    m_sink(out);
    out.clear();
  }

 private:
  const Reply::Sink &m_sink;
};

// {"id":id,"result":...} with the result written by
// writeResult(JsonWriter &, const ReplyPieces &) while the line goes out: the
// writer hands its text on as it goes (between members, or within a long
// string), so the client reads the first megabytes while the rest is made and
// the text held in memory stays near a piece. The bytes are those writtenResult
// gives. writeResult runs once the handler has returned, under the output
// mutex, so it keeps what it uses, and it must not fail.
template <typename WriteResult>
Reply piecewiseResult(int id, WriteResult writeResult) {
  auto rest = std::make_shared<std::string>();
  return Reply::streamed(
      std::string(),
      [id, rest, writeResult = std::move(writeResult)](const Reply::Sink &sink) mutable {
        rest->reserve(ReplyPieces::kPiece + ReplyPieces::kPiece / 4);
        JsonWriter w(*rest);
        w.beginObject().member("id", id).key("result");
        writeResult(w, ReplyPieces(sink));
        w.endObject();
      },
      [rest] { return std::move(*rest); });
}

// Writes {"id":id,"result":{"<key>":"" and leaves the result object open.
void beginStreamedResult(JsonWriter &w, int id, std::string_view key);

// {"id":id,"result":{"<key>":"<text>",...}} with the text of the result's first
// member streamed by body (text that needs no escaping) and the other members
// written by writeRest(JsonWriter &) once body is done, so they may report what
// it did. The bytes are those writtenResult gives for the same members.
template <typename WriteRest>
Reply streamedResult(int id, std::string_view key, Reply::Body body, WriteRest writeRest) {
  std::string head;
  JsonWriter w(head);
  beginStreamedResult(w, id, key);
  head.pop_back();  // up to the string's opening quote
  const size_t headSize = head.size();
  return Reply::streamed(std::move(head), std::move(body),
                         [id, key = std::string(key), headSize, writeRest = std::move(writeRest)]() mutable {
                           std::string text;
                           JsonWriter w(text);
                           beginStreamedResult(w, id, key);
                           writeRest(w);
                           w.endObject().endObject();
                           return text.substr(headSize);
                         });
}

// Compact serialisation: sorted keys, raw UTF-8, each invalid UTF-8 byte as U+FFFD.
std::string serializeCompact(const json &value);

void writeJsonLine(const json &value);
void writeReply(const Reply &reply);
void emitStatusNote(const std::string &message);
