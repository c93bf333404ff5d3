/*
 * Starts a child through posix_spawnp with its standard streams on close-on-exec pipes. The
 * constructor builds the argument list (prefix, launcher, command, or a /bin/sh wrapper for an
 * address-space cap), lists the redirections and signal defaults as spawn actions, and spawns.
 * Only after a successful spawn does it move this process's pipe ends into the members; the
 * child's ends close when the local pipes go out of scope. poll caches the status once the child
 * is reaped, and waitExit, signal and the destructor all check that cache, so a reaped pid is
 * never waited on or signalled again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// The parent's own environment, passed to the child when options.environment is unset.
extern char **environ;

namespace tavrix_test {

// Without the self check, a self move would close the descriptor and then take back -1.
UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  if (this != &other) {
    close();
    m_fd = other.release();
  }
  return *this;
}

// Clearing m_fd keeps the destructor and close from closing a descriptor that now belongs to the
// caller.
int UniqueFd::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

// Setting -1 makes a second close, or the destructor after a close, do nothing; the result of
// ::close is not looked at.
void UniqueFd::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

namespace {

// Both ends of a new pipe, closed on exec: the child gets its end through a dup2.
struct Pipe {
  UniqueFd read, write;
};

// Both ends close on exec, so the child keeps only the copies that dup2 places on 0, 1 and 2,
// which carry no close-on-exec flag.
Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC)) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The posix_spawn functions return an error number rather than setting errno, so rc itself goes to
// strerror.
void check(int rc, const char *what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + " failed: " + std::strerror(rc));
}

// The spawn's file actions and attributes, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    // A throwing constructor runs no destructor, so the file actions already set up are destroyed
    // by hand before the throw.
    if (const int rc = posix_spawnattr_init(&attr)) {
      posix_spawn_file_actions_destroy(&actions);
      check(rc, "posix_spawnattr_init");
    }
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;
};

// The pointers point into strings, so they stay valid only while those strings live unchanged; the
// closing null is what argv and envp need.
std::vector<char *> pointersTo(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (std::string &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// An exit(3) gives 3, and a kill by SIGKILL (9) gives 137.
int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

}  // namespace

ChildProcess::ChildProcess(const ChildOptions &options) {
  std::vector<std::string> args = options.command;
  if (!options.launcher.empty()) args.insert(args.begin(), options.launcher);
  // The order is prefix, launcher, command: prefix {p, q}, launcher l and command {c, x} give p q
  // l c x.
  args.insert(args.begin(), options.prefix.begin(), options.prefix.end());
  if (args.empty()) throw std::runtime_error("cannot start a child: no command");
  if (options.addressSpaceLimit) {
    // The sizes differ exactly when a launcher or a non-empty prefix was added.
    if (args.size() != options.command.size())
      throw std::invalid_argument("an address-space limit caps the command itself: no launcher or prefix with it");
    // posix_spawn has no step between its fork and its exec: a shell sets the
    // cap (ulimit -v, in KiB) and execs the command in its own process.
    const std::string cap = "ulimit -v " + std::to_string(options.addressSpaceLimit / 1024) + " && exec \"$@\"";
    // "sh" becomes $0, so "$@" is the command and its arguments; a limit of 1500000 bytes gives
    // ulimit -v 1464.
    args.insert(args.begin(), {"/bin/sh", "-c", cap, "sh"});
  }
  // The child's ends are closed here once it started, or on a throw.
  Pipe in = makePipe(), out = makePipe(), err;
  const bool errToPipe = options.stderrFile.empty();
  if (errToPipe) err = makePipe();

  SpawnSetup setup;
  check(posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0), "posix_spawn_file_actions_adddup2");
  check(posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1), "posix_spawn_file_actions_adddup2");
  if (errToPipe)
    check(posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2), "posix_spawn_file_actions_adddup2");
  else
    check(posix_spawn_file_actions_addopen(&setup.actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
          "posix_spawn_file_actions_addopen");
  // File actions run in the order they are added, so this chdir comes after the open, and a
  // relative stderrFile is taken from the parent's directory.
  if (!options.workDir.empty())
    check(posix_spawn_file_actions_addchdir_np(&setup.actions, options.workDir.c_str()),
          "posix_spawn_file_actions_addchdir_np");
  if (!options.defaultSignals.empty()) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signo : options.defaultSignals) sigaddset(&defaults, signo);
    // The default set takes effect only with the POSIX_SPAWN_SETSIGDEF flag set on the next line.
    check(posix_spawnattr_setsigdefault(&setup.attr, &defaults), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF), "posix_spawnattr_setflags");
  }

  std::vector<char *> argv = pointersTo(args);
  // The empty list built when environment is unset is never passed on.
  std::vector<std::string> env = options.environment.value_or(std::vector<std::string>{});
  std::vector<char *> envp = pointersTo(env);
  // args[0] is the first element of the prefix, the launcher, /bin/sh or the command, and is
  // looked up in PATH when it has no slash.
  const int rc = posix_spawnp(&m_pid, args[0].c_str(), &setup.actions, &setup.attr, argv.data(),
                              options.environment ? envp.data() : environ);
  if (rc != 0) {
    // m_pid keeps no value from a failed spawn.
    m_pid = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  // The child's ends stay in the locals and close when the constructor returns, so reading
  // output() meets end of file once the child and its descendants have closed their copies.
  m_in = std::move(in.write);
  m_out = std::move(out.read);
  m_err = std::move(err.read);
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // Closing first lets a child that reads its standard input see end of file before the kill.
  m_in.close();
  m_out.close();
  m_err.close();
  // A non-positive pid means no child; a set status means the pid was reaped and may now belong to
  // another process.
  if (m_pid <= 0 || m_status) return;
  ::kill(m_pid, SIGKILL);
  // Retried only on EINTR; the exit status is discarded.
  while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> ChildProcess::poll() {
  // A cached status is returned again without another waitpid.
  if (m_status || m_pid <= 0) return m_status;
  int status = 0;
  // Both 0 (still running) and -1 (error) give nullopt.
  if (waitpid(m_pid, &status, WNOHANG) != m_pid) return std::nullopt;
  m_status = statusOf(status);
  return m_status;
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // The child is polled at least once, even with a zero bound.
    if (std::optional<int> status = poll()) return status;
    // ::poll with no descriptors is a 5 ms sleep, so the wait can run past the bound by up to one
    // interval.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::poll(nullptr, 0, 5);
  }
}

void ChildProcess::signal(int signo) const {
  // The cached status is checked so that a reused pid is not signalled.
  if (m_pid > 0 && !m_status) ::kill(m_pid, signo);
}

}  // namespace tavrix_test
