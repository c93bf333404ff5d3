/*
 * Reads a file descriptor on its own thread until end of file, an error or stop. The thread polls
 * the descriptor together with a wake pipe, hands each chunk to onData and calls onEnd once when
 * the loop ends. Stop writes to the wake pipe, joins the thread and closes all three descriptors.
 * The reader owns the descriptor from start on.
 */
#include "pipe_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tavrix_test {

PipeReader::~PipeReader() { stop(); }

void PipeReader::start(int fd, std::function<void(const char *, size_t)> onData, std::function<void()> onEnd) {
  m_fd = fd;
  // The descriptor is closed even on failure, since start takes ownership of it.
  if (pipe2(m_wake, O_CLOEXEC)) {
    close(fd);
    m_fd = -1;
    throw std::runtime_error("pipe failed");
  }
  m_thread = std::thread([this, onData = std::move(onData), onEnd = std::move(onEnd)] {
    char buf[65536];
    for (;;) {
      pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Checked before reading, so a stop wins even when data is still waiting.
      if (p[1].revents) break;  // stopped
      ssize_t n = read(m_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onData(buf, size_t(n));
    }
    onEnd();
  });
}

void PipeReader::stop() {
  if (m_thread.joinable()) {
    char c = 0;
    // The reader may have ended by itself; the byte then wakes nobody.
    while (write(m_wake[1], &c, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  for (int *fd : {&m_fd, &m_wake[0], &m_wake[1]})
    if (*fd >= 0) close(*fd), *fd = -1;
}

}  // namespace tavrix_test
