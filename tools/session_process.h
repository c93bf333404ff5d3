// The session tool's service: one child process whose standard output and
// standard error the calling thread reads itself, both through one poll, so
// that the standard-error lines the service wrote before a reply are read
// before the reply is handed on. No thread of its own. Linux only (the tool is
// built in the Linux tree; under wine the Windows service is started through
// TAVRIX_TEST_LAUNCHER like any other command).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

class SessionProcess {
 public:
  // Starts the command, through the launcher when one is given.
  SessionProcess(const std::vector<std::string> &command, const std::string &launcher);
  ~SessionProcess();
  SessionProcess(const SessionProcess &) = delete;
  SessionProcess &operator=(const SessionProcess &) = delete;

  void sendLine(const std::string &line);
  // The next line of standard output; nullopt at its end or after the bound.
  // What standard error holds by the time the line is read is read with it.
  std::optional<std::string> nextLine(std::chrono::milliseconds bound);
  // The complete standard-error lines read so far and not yet taken; with
  // `all`, an unterminated last line too.
  std::vector<std::string> takeStderrLines(bool all = false);
  void closeStdin();
  // Reads both streams to their end, then reaps the child: its exit code, or
  // 128+signal. A child still holding them after the bound is killed.
  int waitExit(std::chrono::milliseconds bound);

 private:
  bool readSome(tavrix_test::UniqueFd &fd, std::string &into);
  void drainStderr();

  tavrix_test::ChildProcess m_child;
  std::string m_out;
  std::string m_err;
  int m_status = -1;
};
