// The benchmarks' client of a child process on two pipes, as lean as a client
// can be: a request line goes out in one write, replies are read on the
// calling thread into one buffer that is kept and reused, and a line is found
// by looking for its line feed in the bytes just read and handed back in
// place, never copied. A round trip through it costs the child's work and the
// two pipes, so the same client reading the same bytes from a trivial child
// (the pipe floor, pipe_floor.h) measures what the pipes alone cost.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace bench {

// Writes all of data to fd, again after an interrupted or partial write;
// std::runtime_error when the write fails.
void writeAll(int fd, const char *data, size_t size);

class LeanClient {
 public:
  // Starts argv[0] with its standard input and output on pipes and its
  // standard error on stderrPath (/dev/null unless given).
  explicit LeanClient(std::vector<std::string> argv, const std::string &stderrPath = "/dev/null");
  // The child ends once its input has; a stuck one is killed after a bound
  // (by its owner).
  ~LeanClient();
  LeanClient(const LeanClient &) = delete;
  LeanClient &operator=(const LeanClient &) = delete;

  int pid() const { return m_child.pid(); }

  // The line and its line feed in one write.
  void send(std::string_view line);
  void sendRaw(std::string_view bytes) { writeAll(m_child.input().get(), bytes.data(), bytes.size()); }

  // The next line without its line feed, valid until the next read.
  std::string_view readLine() {
    for (;;) {
      if (const void *nl = std::memchr(m_buf.get() + m_scan, '\n', m_end - m_scan)) {
        const size_t at = size_t(static_cast<const char *>(nl) - m_buf.get());
        std::string_view line(m_buf.get() + m_begin, at - m_begin);
        m_begin = m_scan = at + 1;
        return line;
      }
      m_scan = m_end;
      fill();
    }
  }

  std::string_view roundTrip(std::string_view request) {
    send(request);
    return readLine();
  }

  // A step of perBlock round trips one after another, timed as one: a single
  // round trip of some microseconds is mostly the noise of the clock and of
  // the scheduler's wake-ups.
  std::function<void()> roundTripBlock(std::string request, int perBlock) {
    return [this, request = std::move(request), perBlock] {
      for (int i = 0; i < perBlock; i++) roundTrip(request);
    };
  }

  // The next line that is not a notification (one that begins {"method":).
  std::string_view readReply() {
    for (;;) {
      std::string_view line = readLine();
      if (line.rfind("{\"method\":", 0) != 0) return line;
    }
  }

 private:
  // Reads what the pipe holds after the bytes kept; a partial line moves to the
  // front first, and the buffer grows only when a line outgrows it.
  void fill();

  tavrix_test::ChildProcess m_child;
  size_t m_size = 1 << 16;
  std::unique_ptr<char[]> m_buf = std::make_unique_for_overwrite<char[]>(m_size);
  size_t m_begin = 0, m_scan = 0, m_end = 0;  // unread bytes [m_begin, m_end), searched up to m_scan
};

}  // namespace bench
