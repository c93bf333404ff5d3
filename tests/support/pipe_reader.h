// The owner of one thread that reads a pipe until its end or until stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace tavrix_test {

// The destructor stops and joins the thread on every way out, so a client that
// fails while starting never leaves a joinable thread behind.
class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader();
  PipeReader(const PipeReader &) = delete;
  PipeReader &operator=(const PipeReader &) = delete;
  // Takes fd (closed at the end) and calls onData for every chunk read, then
  // onEnd once, when the pipe ended or the reader was stopped.
  void start(int fd, std::function<void(const char *, size_t)> onData, std::function<void()> onEnd);
  void stop();

 private:
  int m_fd = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

}  // namespace tavrix_test
