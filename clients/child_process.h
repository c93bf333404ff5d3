// The one way the tests, the session tool and the benchmarks start a child
// process: its standard input, output and error on pipes (standard error in a
// file when asked), started through a launcher when one is given (wine for the
// Windows build). Every descriptor is closed on every way out, a failed start
// included, and the child is killed and reaped unless it was reaped before.
// POSIX only (child_process_posix.cpp): the Windows tree builds none of its
// callers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrix_test {

// The owner of one file descriptor: closed at destruction unless released.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { close(); }
  UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release();  // the descriptor is the caller's from then on
  void close();

 private:
  int m_fd = -1;
};

struct ChildOptions {
  std::vector<std::string> command;  // the program (looked up in PATH without a slash) and its arguments
  std::string launcher;              // started in front of the command when not empty
  std::string workDir;               // the current directory when empty
  // The child's whole environment, "NAME=value" entries; the parent's when unset.
  std::optional<std::vector<std::string>> environment;
  // Signals set back to their default in the child: a signal the parent
  // ignores is ignored in the child too unless named here.
  std::vector<int> defaultSignals;
  // Standard error to this file (created, or emptied) instead of a pipe.
  std::string stderrFile;
  // Program and arguments in front of the launcher and the command, e.g. to
  // give the child a mount namespace of its own.
  std::vector<std::string> prefix;
  // When not 0, the command's address space (RLIMIT_AS) in bytes, rounded
  // down to KiB, set before the command is executed (by /bin/sh's ulimit -v,
  // which then executes it in its own process); no prefix or launcher with it.
  unsigned long long addressSpaceLimit = 0;
};

class ChildProcess {
 public:
  // Starts the child; std::runtime_error ("cannot start <program>: <why>")
  // when it cannot be. SIGPIPE is ignored in this process from then on: a
  // write to a child that is gone fails instead of ending the writer.
  explicit ChildProcess(const ChildOptions &options);
  // Kills and reaps the child unless it was reaped; closes the ends still held.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  int pid() const { return m_pid; }
  // This process's ends of the child's streams: the write end of its standard
  // input, the read ends of its standard output and error (none for standard
  // error in a file). A caller may close them or take them over.
  UniqueFd &input() { return m_in; }
  UniqueFd &output() { return m_out; }
  UniqueFd &error() { return m_err; }

  // The exit status (the exit code, or 128+signal) once the child has exited,
  // reaping it without waiting; nullopt while it runs.
  std::optional<int> poll();
  // The same, waiting up to the bound. A child's exit has no event to wait on
  // without a signal handler, so it is looked for every 5 ms.
  std::optional<int> waitExit(std::chrono::milliseconds bound);
  // Sends a signal, unless the child was reaped (its pid may be another's).
  void signal(int signo) const;

 private:
  int m_pid = -1;
  std::optional<int> m_status;  // set when reaped
  UniqueFd m_in, m_out, m_err;
};

}  // namespace tavrix_test
