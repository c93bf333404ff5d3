#include "core/request_loop.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <vector>

#include "core/envelope.h"
#include "core/params.h"
#include "platform/process.h"

namespace {

// Deeper requests than this are refused before parsing; no client nests this far.
constexpr int kMaxNestingDepth = 512;

// The loop keeps its line's buffer up to this size from one line to the next.
constexpr size_t kKeptLineCapacity = 1 << 20;

// Calls visit(i) for each byte of line outside a JSON string; visit returns
// false to stop the walk.
template <typename Visit>
void forEachByteOutsideStrings(const std::string &line, Visit &&visit) {
  bool inString = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        i++;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (!visit(i)) {
      return;
    }
  }
}

bool nestedTooDeep(const std::string &line) {
  int depth = 0;
  bool tooDeep = false;
  forEachByteOutsideStrings(line, [&](size_t i) {
    if (line[i] == '[' || line[i] == '{') {
      if (++depth > kMaxNestingDepth) tooDeep = true;
    } else if (line[i] == ']' || line[i] == '}') {
      depth--;
    }
    return !tooDeep;
  });
  return tooDeep;
}

void logOutOfMemory(const char *step, size_t lineSize) {
  std::fprintf(stderr, "[tavrix] Out of memory while %s a request line of %zu bytes\n", step, lineSize);
}

// Empties value from its leaves up without allocating: the JSON library's own
// destructor first copies a container's children aside, which fails again when
// memory has run out (and then ends the process). A request is no deeper than
// the nesting limit; what lies deeper (in a reply) is left to the destructor.
void releaseWithoutAllocating(json &value) {
  json *path[kMaxNestingDepth + 2];
  int depth = 0;
  path[depth++] = &value;
  auto holdsMore = [](const json &v) { return v.is_structured() && !v.empty(); };
  while (depth > 0) {
    json &top = *path[depth - 1];
    json *next = nullptr;
    if (top.is_array() && !top.empty()) {
      auto &items = top.get_ref<json::array_t &>();
      if (!holdsMore(items.back())) {
        items.pop_back();
        continue;
      }
      next = &items.back();
    } else if (top.is_object() && !top.empty()) {
      auto &members = top.get_ref<json::object_t &>();
      auto last = std::prev(members.end());
      if (!holdsMore(last->second)) {
        members.erase(last);
        continue;
      }
      next = &last->second;
    }
    if (!next) {
      depth--;
      continue;
    }
    if (depth == kMaxNestingDepth + 2) return;
    path[depth++] = next;
  }
}

// A request document that is given back without allocating.
struct RequestValue {
  json value;
  RequestValue() = default;
  RequestValue(const RequestValue &) = delete;
  RequestValue &operator=(const RequestValue &) = delete;
  ~RequestValue() { releaseWithoutAllocating(value); }
};

// Builds the request document as the JSON library's own builder does (the last
// of a key given twice wins), with two savings: strings are moved out of the
// parser, not copied, and the members of the request object other than the
// three the loop reads are checked by the parser but not kept.
class RequestBuilder {
 public:
  explicit RequestBuilder(json &root) : m_root(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(json::number_integer_t v) { return add(v); }
  bool number_unsigned(json::number_unsigned_t v) { return add(v); }
  bool number_float(json::number_float_t v, const json::string_t &) { return add(v); }
  bool string(json::string_t &v) { return add(std::move(v)); }
  bool binary(json::binary_t &v) { return add(std::move(v)); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t &k) {
    if (m_skipDepth > 0) return true;
    if (m_open.size() == 1 && k != "id" && k != "method" && k != "params") {
      m_skipping = true;
      return true;
    }
    m_member = &(*m_open.back())[std::move(k)];
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string &, const Exception &e) {
    throw e;
  }

 private:
  template <typename Value>
  bool add(Value &&v) {
    if (m_skipping) {
      m_skipping = m_skipDepth > 0;
      return true;
    }
    place(json(std::forward<Value>(v)));
    return true;
  }
  json *place(json &&v) {
    if (m_open.empty()) {
      m_root = std::move(v);
      return &m_root;
    }
    json &top = *m_open.back();
    if (top.is_array()) {
      auto &items = top.get_ref<json::array_t &>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *m_member = std::move(v);
    return m_member;
  }
  bool open(json::value_t type) {
    if (m_skipping) {
      m_skipDepth++;
      return true;
    }
    m_open.push_back(place(json(type)));
    return true;
  }
  bool close() {
    if (m_skipping) {
      m_skipping = --m_skipDepth > 0;
      return true;
    }
    m_open.pop_back();
    return true;
  }

  json &m_root;
  std::vector<json *> m_open;  // the containers being filled, outermost first
  json *m_member = nullptr;    // the member the last key made
  bool m_skipping = false;     // within a member that is not kept
  int m_skipDepth = 0;         // containers open within it
};

// The JSON library takes a raw NUL outside a string for the end of its input and
// would ignore whatever follows it. Such a NUL is parsed as another invalid byte
// would be, so it fails like any other stray text, and the message names it as
// the NUL it is. A NUL inside a string is the library's own error already.
// False with the library's message in error; a request that does not fit in
// memory is given back and fails with the allocator's message.
bool parseRequest(const std::string &line, json &request, std::string &error) {
  try {
    const bool hasNul = line.find('\0') != std::string::npos;
    std::string substituted;
    if (hasNul) {
      substituted = line;
      forEachByteOutsideStrings(line, [&](size_t i) {
        if (line[i] == '\0') substituted[i] = '\x01';
        return true;
      });
    }
    const std::string &text = hasNul ? substituted : line;
    try {
      RequestBuilder builder(request);
      json::sax_parse(text, &builder, json::input_format_t::json, true, false);
      return true;
    } catch (const json::parse_error &e) {
      error = e.what();
      const size_t at = e.byte > 0 ? e.byte - 1 : 0;
      if (hasNul && at < line.size() && line[at] == '\0') {
        size_t pos = error.rfind("<U+0001>");
        if (pos != std::string::npos) error.replace(pos, 8, "<U+0000>");
      }
    } catch (const json::exception &e) {
      error = e.what();
    }
  } catch (const std::bad_alloc &e) {
    releaseWithoutAllocating(request);
    logOutOfMemory("parsing", line.size());
    error = e.what();
  }
  return false;
}

// The request id as a signed 32-bit value; raises the library's type error for
// anything but a number or a boolean.
int requestId(const json &request) {
  auto it = request.find("id");
  if (it == request.end()) return 0;
  const json &v = *it;
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (d < -2147483648.0 || d > 2147483647.0) return INT32_MIN;
    return static_cast<int>(d);
  }
  if (v.is_number() || v.is_boolean()) return params::toI32(v);
  (void)v.get<double>();  // raises "type must be number, but is ..."
  return 0;
}

// The first entry whose name equals method byte for byte, or null.
const MethodEntry *findMethod(MethodTable methods, const std::string &method) {
  for (const MethodEntry &m : methods)
    if (method == m.name) return m.fn ? &m : nullptr;
  return nullptr;
}

}  // namespace

Reply handleRequestLine(MethodTable methods, const std::string &line, bool &stop, int &id) {
  stop = false;
  id = 0;
  RequestValue request;
  if (nestedTooDeep(line))
    return makeError(0, -1000,
                     "JSON parse error: nesting depth exceeds " + std::to_string(kMaxNestingDepth));
  if (std::string error; !parseRequest(line, request.value, error))
    return makeError(0, -1000, "JSON parse error: " + error);

  // Past the parse, a failed allocation is answered as any other exception of its step.
  auto failure = [&](int replyId, const std::exception &e) {
    if (dynamic_cast<const std::bad_alloc *>(&e)) logOutOfMemory("answering", line.size());
    return makeError(replyId, -999, std::string("Exception: ") + e.what());
  };
  json &req = request.value;
  std::string method;
  RequestValue params;
  try {
    if (!req.is_object()) (void)req.value("id", 0);  // "cannot use value() with ..."
    id = requestId(req);
  } catch (const std::exception &e) {
    return failure(0, e);
  }
  try {
    // Taken over from the request, which is not looked at again.
    if (auto it = req.find("method"); it != req.end() && it->is_string())
      method = std::move(it->get_ref<std::string &>());
    else
      method = req.value("method", std::string());
    auto it = req.find("params");
    params.value = it == req.end() ? json::object() : std::move(*it);
  } catch (const std::exception &e) {
    return failure(id, e);
  }

  stop = method == "shutdown";
  const MethodEntry *entry = findMethod(methods, method);
  try {
    if (!entry) return makeError(id, -100, "Unknown method: " + method);
    return callMethod(*entry, id, params.value);
  } catch (const std::exception &e) {
    return failure(id, e);
  }
}

namespace {

// The reply to a line whose handling ran out of memory, made without allocating,
// since memory may still be short: the bytes makeError's envelope is written as.
// The allocator's messages need no escaping.
void writeOutOfMemoryReply(int id, int code, const char *prefix, const char *what) {
  char text[256];
  const int n =
      std::snprintf(text, sizeof text, R"({"error":{"code":%d,"message":"%s%s"},"id":%d})", code, prefix, what, id);
  if (n < 0 || size_t(n) >= sizeof text) return;
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  platform::writeOutput(std::string_view(text, size_t(n)), "\n");
}

// A line of standard input into line, without its line feed, read in pieces
// so that a line too large to hold is still read to its end: line is then
// empty, held false, and length what the line had. False at the end of the
// input (or a read error) with nothing read, as std::getline.
bool readLine(std::istream &in, std::string &line, size_t &length, bool &held) {
  line.clear();
  length = 0;
  held = true;
  bool any = false;
  char piece[1 << 16];
  for (;;) {
    in.getline(piece, sizeof piece);
    if (in.bad()) return false;
    const bool ended = in.eof();
    const bool full = !ended && in.fail();  // the piece filled up before the line feed
    size_t n = size_t(in.gcount());
    if (!ended && !full) n--;  // the line feed, taken and not stored
    if (ended && n == 0 && !any) return false;
    any = true;
    length += n;
    if (held) {
      try {
        line.append(piece, n);
      } catch (const std::bad_alloc &) {
        std::string().swap(line);
        held = false;
      }
    }
    if (!full) return true;
    in.clear();
  }
}

}  // namespace

bool answerLine(MethodTable methods, const std::string &line) {
  if (line.empty()) return false;
  bool stop = false;
  int id = 0;
  Reply reply{json()};
  try {
    reply = handleRequestLine(methods, line, stop, id);
    writeReply(reply);
  } catch (const std::bad_alloc &e) {
    releaseWithoutAllocating(reply.document());
    logOutOfMemory("answering", line.size());
    writeOutOfMemoryReply(id, -999, "Exception: ", e.what());
  }
  releaseWithoutAllocating(reply.document());
  return stop;
}

void runRequestLoop(MethodTable methods) {
  std::string line;
  size_t length = 0;
  bool held = true;
  while (readLine(std::cin, line, length, held)) {
    if (!held) {
      logOutOfMemory("reading", length);
      writeOutOfMemoryReply(0, -1000, "JSON parse error: ", std::bad_alloc().what());
      continue;
    }
    if (answerLine(methods, line)) break;
    // A large line's buffer goes back rather than staying with the loop.
    if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
  }
}
