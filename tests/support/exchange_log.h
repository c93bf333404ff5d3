// The service's environment as the tests' client starts it, and the client's
// log of the bytes it exchanges.
//
// When the test process's environment names a directory in
// TAVRIX_TEST_EXCHANGE_LOG, each client writes the bytes it sends to
// <dir>/<pid>-<n>.in and those it reads from standard output to <dir>/<pid>-<n>.out,
// for the check of every exchanged line against docs/protocol.schema.json. The
// variable is not passed on to the service.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavrix_test {

// The test process's environment with the given "NAME=value" entries set or
// replaced; the exchange log's variable is the test process's own.
std::vector<std::string> serviceEnvironment(const std::vector<std::string> &changes);

class ExchangeLog {
 public:
  ExchangeLog() = default;  // logs nothing
  // The two files of one client's log when one is asked for, else a log of
  // nothing; std::runtime_error when they cannot be written.
  static ExchangeLog openIfAsked();

  // Each from one thread: the one that writes to the service, the one that
  // reads its standard output.
  void sent(const char *data, size_t n);
  void read(const char *data, size_t n);

 private:
  struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;
  File m_sent;
  File m_read;
};

}  // namespace tavrix_test
