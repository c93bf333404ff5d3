#include "session_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

SessionProcess::SessionProcess(const std::vector<std::string> &command, const std::string &launcher)
    : m_child({.command = command, .launcher = launcher}) {
  // Standard error is drained without blocking when a reply line arrives.
  const int err = m_child.error().get();
  fcntl(err, F_SETFL, fcntl(err, F_GETFL) | O_NONBLOCK);
}

SessionProcess::~SessionProcess() {
  if (m_status < 0) {
    closeStdin();
    waitExit(std::chrono::seconds(10));
  }
  // A child still running is killed and reaped by its owner.
}

void SessionProcess::sendLine(const std::string &line) {
  std::string bytes = line + "\n";
  size_t done = 0;
  while (m_child.input().valid() && done < bytes.size()) {
    ssize_t n = write(m_child.input().get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the service is gone: its end shows on its streams
    done += size_t(n);
  }
}

// Reads what one read gives; false at the stream's end (fd closed then).
bool SessionProcess::readSome(tavrix_test::UniqueFd &fd, std::string &into) {
  char buf[65536];
  ssize_t n = read(fd.get(), buf, sizeof buf);
  if (n > 0) {
    into.append(buf, size_t(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  fd.close();
  return false;
}

// The service writes a request's standard-error lines before its reply, so by
// the time the reply is read they are in the pipe: read until it is empty.
void SessionProcess::drainStderr() {
  while (m_child.error().valid()) {
    const size_t before = m_err.size();
    if (!readSome(m_child.error(), m_err) || m_err.size() == before) break;
  }
}

std::optional<std::string> SessionProcess::nextLine(std::chrono::milliseconds bound) {
  tavrix_test::UniqueFd &out = m_child.output(), &err = m_child.error();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    size_t nl = m_out.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_out.substr(0, nl);
      m_out.erase(0, nl + 1);
      drainStderr();
      return line;
    }
    if (!out.valid()) {
      drainStderr();
      return std::nullopt;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    int n = poll(fds, err.valid() ? 2 : 1, int(left.count()));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    if (err.valid() && fds[1].revents) readSome(err, m_err);
    if (fds[0].revents) readSome(out, m_out);
  }
}

std::vector<std::string> SessionProcess::takeStderrLines(bool all) {
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = m_err.find('\n', start)) != std::string::npos) {
    lines.push_back(m_err.substr(start, nl - start));
    start = nl + 1;
  }
  m_err.erase(0, start);
  if (all && !m_err.empty()) {
    lines.push_back(m_err);
    m_err.clear();
  }
  return lines;
}

void SessionProcess::closeStdin() { m_child.input().close(); }

int SessionProcess::waitExit(std::chrono::milliseconds bound) {
  if (m_status >= 0) return m_status;
  tavrix_test::UniqueFd &out = m_child.output(), &err = m_child.error();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  while (out.valid() || err.valid()) {
    if (left().count() <= 0) return -1;
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};  // a negative fd is skipped
    int n = poll(fds, 2, int(left().count()));
    if (n < 0 && errno != EINTR) return -1;
    if (n <= 0) continue;
    if (out.valid() && fds[0].revents) readSome(out, m_out);
    if (err.valid() && fds[1].revents) readSome(err, m_err);
  }
  // Both streams ended: the service is exiting, given the bound once more.
  m_status = m_child.waitExit(bound).value_or(-1);
  return m_status;
}
