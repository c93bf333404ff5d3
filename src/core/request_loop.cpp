#include "core/request_loop.h"

#include <cmath>
#include <exception>
#include <iostream>

#include "core/envelope.h"
#include "core/params.h"

namespace {

// Deeper requests than this are refused before parsing; no client nests this far.
constexpr int kMaxNestingDepth = 512;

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

// The JSON library takes a raw NUL outside a string for the end of its input and
// would ignore whatever follows it. Such a NUL is parsed as another invalid byte
// would be, so it fails like any other stray text, and the message names it as
// the NUL it is. A NUL inside a string is the library's own error already.
// False with the library's message in error.
bool parseRequest(const std::string &line, json &request, std::string &error) {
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
    request = json::parse(text, nullptr, true, false);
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

Reply handleRequestLine(MethodTable methods, const std::string &line, bool &stop) {
  stop = false;
  json request;
  if (nestedTooDeep(line))
    return makeError(0, -1000,
                     "JSON parse error: nesting depth exceeds " + std::to_string(kMaxNestingDepth));
  if (std::string error; !parseRequest(line, request, error))
    return makeError(0, -1000, "JSON parse error: " + error);

  int id = 0;
  std::string method;
  json params;
  try {
    if (!request.is_object()) (void)request.value("id", 0);  // "cannot use value() with ..."
    id = requestId(request);
  } catch (const std::exception &e) {
    return makeError(0, -999, std::string("Exception: ") + e.what());
  }
  try {
    method = request.value("method", std::string());
    auto it = request.find("params");
    params = it == request.end() ? json::object() : *it;
  } catch (const std::exception &e) {
    return makeError(id, -999, std::string("Exception: ") + e.what());
  }

  stop = method == "shutdown";
  const MethodEntry *entry = findMethod(methods, method);
  if (!entry) return makeError(id, -100, "Unknown method: " + method);
  try {
    return callMethod(*entry, id, params);
  } catch (const std::exception &e) {
    return makeError(id, -999, std::string("Exception: ") + e.what());
  }
}

bool answerLine(MethodTable methods, const std::string &line) {
  if (line.empty()) return false;
  bool stop = false;
  writeReply(handleRequestLine(methods, line, stop));
  return stop;
}

void runRequestLoop(MethodTable methods) {
  std::string line;
  while (std::getline(std::cin, line))
    if (answerLine(methods, line)) break;
}
