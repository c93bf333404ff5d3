/*
 * Drives a child process over pipes. send writes a line and its newline, and fill reads more
 * output into a buffer whose unread bytes lie between m_begin and m_end. The destructor closes
 * both pipes before waiting up to 30 seconds for the child to exit.
 */
#include "lean_client.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace bench {

void writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (n <= 0) throw std::runtime_error("write to the child failed");
    data += n;
    size -= size_t(n);
  }
}

LeanClient::LeanClient(std::vector<std::string> argv, const std::string &stderrPath)
    : m_child({.command = std::move(argv), .stderrFile = stderrPath}) {}

LeanClient::~LeanClient() {
  m_child.input().close();
  m_child.output().close();
  m_child.waitExit(std::chrono::seconds(30));
}

void LeanClient::send(std::string_view line) {
  iovec iov[2] = {{const_cast<char *>(line.data()), line.size()}, {const_cast<char *>("\n"), 1}};
  const int in = m_child.input().get();
  const ssize_t n = ::writev(in, iov, 2);
  if (n == ssize_t(line.size() + 1)) return;
  if (n < 0) throw std::runtime_error("write to the child failed");
  // After a short writev, writeAll sends the rest of the line and then the newline; if n covered
  // the whole line, only the newline remains.
  if (size_t(n) < line.size()) writeAll(in, line.data() + n, line.size() - size_t(n));
  writeAll(in, "\n", 1);
}

void LeanClient::fill() {
  if (m_begin == m_end) {
    m_begin = m_scan = m_end = 0;
  } else if (m_begin > 0 && m_end == m_size) {
    std::memmove(m_buf.get(), m_buf.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_scan -= m_begin;
    m_begin = 0;
  }
  // If it is still full, the buffer doubles, for example from 64 KiB to 128 KiB, and keeps only
  // the unread bytes.
  if (m_end == m_size) {
    const size_t size = m_size * 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(bigger.get(), m_buf.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_scan -= m_begin;
    m_begin = 0;
    m_buf = std::move(bigger);
    m_size = size;
  }
  ssize_t n;
  do {
    n = ::read(m_child.output().get(), m_buf.get() + m_end, m_size - m_end);
  } while (n < 0 && errno == EINTR);
  // End of file, or any error other than EINTR, ends the exchange.
  if (n <= 0) throw std::runtime_error("the child's output ended");
  m_end += size_t(n);
}

}  // namespace bench
