#include "core/envelope.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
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

namespace {

// Printable ASCII other than the quote and the backslash is written as it is.
// Eight bytes at a time: a byte is out when it is below 0x20, 0x7F or above,
// '"' or '\\'.
bool needsNoEscaping(const std::string &s) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const char *p = s.data();
  size_t i = 0, n = s.size();
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    bool out = (w & kHigh) != 0 ||                   // 0x80 and above
               ((w - kOnes * 0x20) & kHigh) != 0 ||  // below 0x20 (no byte is above 0x7F here)
               hasZeroByte(w ^ (kOnes * 0x7F)) || hasZeroByte(w ^ (kOnes * '"')) ||
               hasZeroByte(w ^ (kOnes * '\\'));
    if (out) break;
  }
  for (; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

void appendString(const std::string &s, std::string &out) {
  if (needsNoEscaping(s)) {
    if (out.capacity() - out.size() < s.size() + 2)
      out.reserve(std::max(out.capacity() * 2, out.size() + s.size() + 64));
    out.push_back('"');
    out += s;
    out.push_back('"');
  } else {
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// The JSON library's compact form, built here so that long plain strings (base64
// images of several megabytes) are copied instead of escaped byte by byte.
// Everything else is the library's own text.
void appendCompact(const json &v, std::string &out) {
  switch (v.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        appendString(it.key(), out);
        out.push_back(':');
        appendCompact(it.value(), out);
      }
      out.push_back('}');
      return;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json &e : v) {
        if (!first) out.push_back(',');
        first = false;
        appendCompact(e, out);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::string:
      appendString(v.get_ref<const std::string &>(), out);
      return;
    case json::value_t::null:
      out += "null";
      return;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      char buf[24];
      auto r = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<uint64_t>())
                                      : std::to_chars(buf, buf + sizeof buf, v.get<int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    default:  // floating-point numbers keep the library's shortest form
      out += v.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string serializeCompact(const json &value) {
  std::string out;
  appendCompact(value, out);
  return out;
}

void writeJsonLine(const json &value) {
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  std::string text = serializeCompact(value);
  text.push_back('\n');
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  std::cout.clear();  // a closed output only loses the line
}

json writePreparedReply(const std::string &text) {
  std::lock_guard<std::mutex> lock(g_stdoutMutex);
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.put('\n');
  std::cout.flush();
  std::cout.clear();
  return json(json::value_t::discarded);
}

void emitStatusNote(const std::string &message) {
  writeJsonLine({{"method", "launchCaptureStatus"}, {"params", {{"message", message}}}});
}
