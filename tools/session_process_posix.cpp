#include "session_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char **environ;

SessionProcess::SessionProcess(const std::vector<std::string> &command) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = command;
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  m_stdin = in[1];
  m_stdout = out[0];
  m_stderr = err[0];
  if (rc != 0) {
    close(m_stdin);
    close(m_stdout);
    close(m_stderr);
    throw std::runtime_error("cannot start " + command[0]);
  }
  // Standard error is drained without blocking when a reply line arrives.
  fcntl(m_stderr, F_SETFL, fcntl(m_stderr, F_GETFL) | O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
}

SessionProcess::~SessionProcess() {
  if (m_status < 0 && m_pid > 0) {
    closeStdin();
    if (waitExit(std::chrono::seconds(10)) < 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  for (int fd : {m_stdin, m_stdout, m_stderr})
    if (fd >= 0) close(fd);
}

void SessionProcess::sendLine(const std::string &line) {
  std::string bytes = line + "\n";
  size_t done = 0;
  while (m_stdin >= 0 && done < bytes.size()) {
    ssize_t n = write(m_stdin, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the service is gone: its end shows on its streams
    done += size_t(n);
  }
}

// Reads what one read gives; false at the stream's end (fd closed then).
bool SessionProcess::readSome(int &fd, std::string &into) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, size_t(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  close(fd);
  fd = -1;
  return false;
}

// The service writes a request's standard-error lines before its reply, so by
// the time the reply is read they are in the pipe: read until it is empty.
void SessionProcess::drainStderr() {
  while (m_stderr >= 0) {
    const size_t before = m_err.size();
    if (!readSome(m_stderr, m_err) || m_err.size() == before) break;
  }
}

std::optional<std::string> SessionProcess::nextLine(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    size_t nl = m_out.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_out.substr(0, nl);
      m_out.erase(0, nl + 1);
      drainStderr();
      return line;
    }
    if (m_stdout < 0) {
      drainStderr();
      return std::nullopt;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}};
    int n = poll(fds, m_stderr >= 0 ? 2 : 1, int(left.count()));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    if (m_stderr >= 0 && fds[1].revents) readSome(m_stderr, m_err);
    if (fds[0].revents) readSome(m_stdout, m_out);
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

void SessionProcess::closeStdin() {
  if (m_stdin >= 0) close(m_stdin);
  m_stdin = -1;
}

int SessionProcess::waitExit(std::chrono::milliseconds bound) {
  if (m_status >= 0) return m_status;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (m_stdout >= 0 || m_stderr >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}};  // a negative fd is skipped
    int n = poll(fds, 2, int(left.count()));
    if (n < 0 && errno != EINTR) return -1;
    if (n <= 0) continue;
    if (m_stdout >= 0 && fds[0].revents) readSome(m_stdout, m_out);
    if (m_stderr >= 0 && fds[1].revents) readSome(m_stderr, m_err);
  }
  // Both streams ended: the service is exiting.
  int status = 0;
  if (waitpid(m_pid, &status, 0) != m_pid) return -1;
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_status;
}
