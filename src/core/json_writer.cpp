/*
 * Writes compact JSON straight into a string. JsonWriter keeps one frame per open object or array,
 * holding its member count and last key. From these it places the commas itself, and it throws
 * std::logic_error on a key outside an object, a member without a key, an unbalanced close or keys
 * out of byte order. Strings that need no escaping are copied as they are; the others go through
 * nlohmann's dump, with invalid UTF-8 replaced. writeDocument writes a whole nlohmann document in
 * the same form. SortedMembers takes members in any order into its own text and then writes them
 * sorted through a JsonWriter.
 */
#include "core/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

// Printable ASCII other than the quote and the backslash is written as it is.
// Eight bytes at a time: a byte is out when it is below 0x20, 0x7F or above,
// '"' or '\\'.
bool needsNoEscaping(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // True when some byte of v is zero. XOR with a repeated byte turns each byte equal to it into
  // zero, so the tests below find 0x7F, '"' and '\\'.
  auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const char *p = s.data();
  size_t i = 0, n = s.size();
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // The below-0x20 test relies on the high-bit test having passed. A byte 0x0A minus 0x20 wraps
    // to 0xEA, which sets the high bit, while 0x41 gives 0x21, which does not.
    bool out = (w & kHigh) != 0 ||                   // 0x80 and above
               ((w - kOnes * 0x20) & kHigh) != 0 ||  // below 0x20 (no byte is above 0x7F here)
               hasZeroByte(w ^ (kOnes * 0x7F)) || hasZeroByte(w ^ (kOnes * '"')) ||
               hasZeroByte(w ^ (kOnes * '\\'));
    // The word tests may also flag a byte above the first one that fails. Breaking hands the whole
    // word to the byte loop, which decides exactly.
    if (out) break;
  }
  for (; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// a < b in byte order, as std::string_view compares. Inline: two keys in a row
// nearly always differ in their first bytes, where a call to memcmp costs more
// than the comparison.
bool sortsBefore(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  // When one key is a prefix of the other, the shorter sorts first: "ab" comes before "abc".
  return a.size() < b.size();
}

void appendJsonString(std::string &out, std::string_view s) {
  if (needsNoEscaping(s)) {
    // Grows at least to double the capacity, so a long run of short strings does not reallocate on
    // each append.
    if (out.capacity() - out.size() < s.size() + 2)
      out.reserve(std::max(out.capacity() * 2, out.size() + s.size() + 64));
    out.push_back('"');
    out.append(s);
    out.push_back('"');
  } else {
    // Escapes, non-ASCII text and invalid bytes: the library's own text.
    out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace

void JsonWriter::beforeValue() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (m_depth == 0) return;  // a value of its own
  Frame &f = m_frames[m_depth - 1];
  if (f.isObject) throw std::logic_error("reply writer: a member without a key");
  // The post-increment leaves the first element of an array without a comma.
  if (f.count++) m_out.push_back(',');
}

void JsonWriter::open(bool isObject, char bracket) {
  beforeValue();
  m_out.push_back(bracket);
  // Frames beyond m_depth are kept and reused, so deep nesting allocates a frame only the first
  // time it is reached.
  if (m_depth == m_frames.size()) m_frames.emplace_back();
  Frame &f = m_frames[m_depth++];
  f.isObject = isObject;
  f.count = 0;
}

void JsonWriter::close(bool isObject, char bracket) {
  // Closing while a key waits for its value throws, as for {"a": with no value.
  if (m_depth == 0 || m_frames[m_depth - 1].isObject != isObject || m_afterKey)
    throw std::logic_error("reply writer: unbalanced close");
  m_depth--;
  m_out.push_back(bracket);
}

JsonWriter &JsonWriter::beginObject() {
  open(true, '{');
  return *this;
}
JsonWriter &JsonWriter::endObject() {
  close(true, '}');
  return *this;
}
JsonWriter &JsonWriter::beginArray() {
  open(false, '[');
  return *this;
}
JsonWriter &JsonWriter::endArray() {
  close(false, ']');
  return *this;
}

void JsonWriter::LastKey::assign(std::string_view k) {
  if (k.size() <= kShort) {
    std::memcpy(m_short, k.data(), k.size());
    m_size = k.size();
    m_long.clear();
  } else {
    m_long.assign(k);
  }
}

JsonWriter &JsonWriter::key(JsonKey key) {
  const std::string_view k = key.text();
  if (m_depth == 0 || !m_frames[m_depth - 1].isObject || m_afterKey)
    throw std::logic_error("reply writer: a key outside an object");
  Frame &f = m_frames[m_depth - 1];
  const bool later = f.count != 0;
  // An equal key also fails this test, so a duplicate key throws just as a key out of order does.
  if (later && !sortsBefore(f.lastKey.view(), k))
    throw std::logic_error("reply writer: member \"" + std::string(k) + "\" after \"" +
                           std::string(f.lastKey.view()) + "\"");
  f.count++;
  f.lastKey.assign(k);
  if (key.plain() || needsNoEscaping(k)) {
    // The comma, quotes and colon made in place with the key, in one step.
    const size_t n = k.size() + (later ? 4 : 3);
    // Fills n bytes with ':' so the last one is already the colon. For a later key "id", n is 6
    // and the text becomes ,"id":.
    m_out.append(n, ':');
    char *p = m_out.data() + m_out.size() - n;
    if (later) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, k.data(), k.size());
    p[k.size()] = '"';
  } else {
    if (later) m_out.push_back(',');
    appendJsonString(m_out, k);
    m_out.push_back(':');
  }
  m_afterKey = true;
  return *this;
}

JsonWriter &JsonWriter::value(std::string_view s) {
  beforeValue();
  appendJsonString(m_out, s);
  return *this;
}

JsonWriter &JsonWriter::value(double d) {
  beforeValue();
  // NaN and the infinities are written as null.
  if (!std::isfinite(d)) {
    m_out += "null";
    return *this;
  }
  char buf[64];
  char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  m_out.append(buf, size_t(end - buf));
  return *this;
}

JsonWriter &JsonWriter::null() {
  beforeValue();
  m_out += "null";
  return *this;
}

// The text is appended unchecked; the caller must pass exactly one complete JSON value.
JsonWriter &JsonWriter::rawValue(std::string_view text) {
  beforeValue();
  m_out.append(text);
  return *this;
}

JsonWriter &JsonWriter::value(const json &document) {
  beforeValue();
  writeDocument(document);
  return *this;
}

// A document's objects are sorted already, so its keys skip the check.
void JsonWriter::writeDocument(const json &v) {
  switch (v.type()) {
    case json::value_t::object: {
      m_out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) m_out.push_back(',');
        first = false;
        appendJsonString(m_out, it.key());
        m_out.push_back(':');
        writeDocument(it.value());
      }
      m_out.push_back('}');
      return;
    }
    case json::value_t::array: {
      m_out.push_back('[');
      bool first = true;
      for (const json &e : v) {
        if (!first) m_out.push_back(',');
        first = false;
        writeDocument(e);
      }
      m_out.push_back(']');
      return;
    }
    case json::value_t::string:
      appendJsonString(m_out, v.get_ref<const std::string &>());
      return;
    case json::value_t::null:
      m_out += "null";
      return;
    case json::value_t::boolean:
      m_out += v.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      // 24 bytes hold the 20 digits of the largest uint64_t, or a sign and 19 digits.
      char buf[24];
      auto r = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<uint64_t>())
                                      : std::to_chars(buf, buf + sizeof buf, v.get<int64_t>());
      m_out.append(buf, r.ptr);
      return;
    }
    case json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) {
        m_out += "null";
        return;
      }
      char buf[64];
      char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
      m_out.append(buf, size_t(end - buf));
      return;
    }
    default:  // binary and discarded values: the library's own text
      m_out += v.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
  }
}

void SortedMembers::finishLast() {
  // A member's value ends where the next member starts, or at the text's end when writeTo runs.
  if (m_open) m_members.back().end = m_text.size();
  m_open = false;
}

// The returned writer writes into m_text; the caller writes exactly one value after each add.
JsonWriter &SortedMembers::add(std::string_view key) {
  finishLast();
  Member m;
  m.key.assign(key);
  m.start = m_text.size();
  m_members.push_back(std::move(m));
  m_open = true;
  return m_writer;
}

void SortedMembers::writeTo(JsonWriter &w) {
  finishLast();
  std::vector<size_t> order(m_members.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // By key, the last given of equal keys first, so it is the one kept.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int c = m_members[a].key.compare(m_members[b].key);
    return c < 0 || (c == 0 && a > b);
  });
  w.beginObject();
  for (size_t i = 0; i < order.size(); i++) {
    const Member &m = m_members[order[i]];
    if (i && m.key == m_members[order[i - 1]].key) continue;
    w.key(m.key);
    // Copies the member's recorded text as it was written, without parsing it again.
    w.rawValue(std::string_view(m_text).substr(m.start, m.end - m.start));
  }
  w.endObject();
}
