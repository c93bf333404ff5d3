// The reply writer: streams JSON text that is byte for byte what the JSON
// library's compact dump of the same document gives (keys sorted, raw UTF-8,
// each invalid UTF-8 byte as U+FFFD, floating-point numbers in the library's
// shortest form, "null" for NaN and infinities).
//
// Keys are checked, not sorted: each key of an object must sort after the one
// before it (byte order, as the library's objects keep them), or key() throws
// std::logic_error, which the loop answers as -999. So a member added out of
// place fails its first test instead of changing the reply's bytes. Where keys
// arrive in an order the code does not fix (per-stage entries, sections built
// in the order their library calls must run), SortedMembers collects them and
// writes them sorted.
//
//   std::string text;
//   JsonWriter w(text);
//   w.beginObject().member("count", n).key("items").beginArray();
//   for (...) w.value(item);
//   w.endArray().endObject();
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// A member's key. A string literal is looked at as the code compiles: plain
// printable ASCII, as nearly every key is, is copied as it stands; other text
// is checked, and escaped where it must be, as it is written.
class JsonKey {
 public:
  template <size_t N>
  consteval JsonKey(const char (&k)[N]) : m_text(k, N - 1), m_plain(true) {
    for (size_t i = 0; i + 1 < N; i++)
      if (k[i] < 0x20 || k[i] == 0x7F || k[i] == '"' || k[i] == '\\') m_plain = false;
  }
  JsonKey(std::string_view k) : m_text(k) {}
  JsonKey(const std::string &k) : m_text(k) {}

  std::string_view text() const { return m_text; }
  bool plain() const { return m_plain; }

 private:
  std::string_view m_text;
  bool m_plain = false;
};

class JsonWriter {
 public:
  // Appends to out, which must outlive the writer.
  explicit JsonWriter(std::string &out) : m_out(out) {}

  JsonWriter &beginObject();
  JsonWriter &endObject();
  JsonWriter &beginArray();
  JsonWriter &endArray();
  // The next member's key; must sort after the object's previous key.
  JsonWriter &key(JsonKey k);

  JsonWriter &value(std::string_view s);
  JsonWriter &value(const std::string &s) { return value(std::string_view(s)); }
  JsonWriter &value(const char *s) { return value(std::string_view(s)); }
  JsonWriter &value(bool b) {
    beforeValue();
    if (b)
      m_out.append("true", 4);
    else
      m_out.append("false", 5);
    return *this;
  }
  template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  JsonWriter &value(T n) {
    beforeValue();
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    m_out.append(buf, size_t(end - buf));
    return *this;
  }
  // A float is written as the library writes it after widening to double.
  JsonWriter &value(double d);
  JsonWriter &null();
  // A document, written as the library writes it.
  JsonWriter &value(const json &document);
  // A string whose text append(std::string &) appends itself, straight into the
  // reply; it must need no escaping (base64 text, digits).
  template <typename Append>
  JsonWriter &plainStringValue(Append &&append) {
    beforeValue();
    m_out.push_back('"');
    append(m_out);
    m_out.push_back('"');
    return *this;
  }
  // JSON text that another writer produced, taken as one value.
  JsonWriter &rawValue(std::string_view text);

  template <typename T>
  JsonWriter &member(JsonKey k, const T &v) {
    key(k);
    return value(v);
  }

  std::string &out() { return m_out; }

 private:
  // The previous key of an object: short keys (nearly all) in place, so that
  // remembering one copies a few bytes and allocates nothing.
  class LastKey {
   public:
    void assign(std::string_view k);
    std::string_view view() const { return m_long.empty() ? std::string_view(m_short, m_size) : m_long; }

   private:
    static constexpr size_t kShort = 48;
    char m_short[kShort];
    size_t m_size = 0;
    std::string m_long;  // a longer key; kept across frames so its storage is reused
  };
  struct Frame {
    bool isObject = false;
    size_t count = 0;
    LastKey lastKey;
  };

  void beforeValue();
  void open(bool isObject, char bracket);
  void close(bool isObject, char bracket);
  void writeDocument(const json &document);

  std::string &m_out;
  std::vector<Frame> m_frames;  // m_frames[0..m_depth) are open
  size_t m_depth = 0;
  bool m_afterKey = false;
};

// Members of one object that arrive in any order: each is written to its own
// place and the object comes out sorted. A key given twice keeps its last
// value, as assigning a document's member twice does.
class SortedMembers {
 public:
  // A writer for the value of the member key; valid until the next add().
  JsonWriter &add(std::string_view key);
  bool empty() const { return m_members.empty(); }
  // About the length of the object's text: its members' text and keys.
  size_t sizeHint() const { return m_text.size() + 16 * m_members.size() + 2; }
  // Writes the object as the next value of w.
  void writeTo(JsonWriter &w);

 private:
  struct Member {
    std::string key;
    size_t start = 0, end = 0;
  };
  void finishLast();

  std::string m_text;
  JsonWriter m_writer{m_text};
  std::vector<Member> m_members;
  bool m_open = false;  // the last member is still being written
};
