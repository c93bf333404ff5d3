/*
 * Builds the service's environment without the exchange-log variable. It also opens one client's
 * pair of log files under the directory that variable names. Each client's files are named after
 * the process id and a per-process counter, so clients in one run and across runs do not collide.
 * After opening, sent and read append raw bytes; with no log they do nothing.
 */
#include "exchange_log.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

extern char **environ;

namespace tavrix_test {

namespace {
constexpr const char *kExchangeLogVariable = "TAVRIX_TEST_EXCHANGE_LOG";
}  // namespace

std::vector<std::string> serviceEnvironment(const std::vector<std::string> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == kExchangeLogVariable;
    // Any inherited entry whose name a change sets is dropped, so each name appears once, with the
    // change's value.
    for (const std::string &c : changes) replaced = replaced || c.substr(0, c.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), changes.begin(), changes.end());
  return env;
}

ExchangeLog ExchangeLog::openIfAsked() {
  ExchangeLog log;
  const char *dir = std::getenv(kExchangeLogVariable);
  if (!dir || !*dir) return log;
  // Gives each client in this process its own suffix: the first gets -0, the next -1.
  static std::atomic<unsigned> next{0};
  const std::string base = std::string(dir) + "/" + std::to_string(getpid()) + "-" + std::to_string(next++);
  log.m_sent.reset(std::fopen((base + ".in").c_str(), "wb"));
  log.m_read.reset(std::fopen((base + ".out").c_str(), "wb"));
  // If only one file opened, the unique_ptr closes it as the log is destroyed by the throw.
  if (!log.m_sent || !log.m_read) throw std::runtime_error("cannot write the exchange log under " + std::string(dir));
  return log;
}

void ExchangeLog::sent(const char *data, size_t n) {
  if (m_sent) std::fwrite(data, 1, n, m_sent.get());
}

void ExchangeLog::read(const char *data, size_t n) {
  if (m_read) std::fwrite(data, 1, n, m_read.get());
}

}  // namespace tavrix_test
