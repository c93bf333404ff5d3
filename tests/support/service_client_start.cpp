// The service's start: the process on its pipes, the exchange log, the
// readers of its standard output and error, its ready line and, under wine,
// the check that it keeps the run's wine server.
#include <signal.h>

#include <cstdlib>
#include <stdexcept>

#include "process_progress.h"
#include "service_client.h"

namespace tavrix_test {

namespace {

// What picks a wine process's server: Debian's wine makes the server's
// directory $TMPDIR/wine-<name>/server-<device>-<inode of the prefix>.
constexpr const char *kWineServerVariables[] = {"TMPDIR", "WINEPREFIX"};

// The service (or a command in its place) is started by wine.
bool startsUnderWine(const ServiceClient::StartOptions &options) {
  return serviceIsWindowsBuild() && !serviceLauncher().empty() &&
         (options.command.empty() || options.command[0] == serviceLauncher());
}

void refuseAnotherWineServer(const ServiceClient::StartOptions &options) {
  for (const std::string &change : options.env)
    for (const std::string name : kWineServerVariables) {
      const char *own = std::getenv(name.c_str());
      if (change.rfind(name + "=", 0) == 0 && change.substr(name.size() + 1) != (own ? own : ""))
        throw std::invalid_argument("a wine service started with another " + name + " (" + change +
                                    ") would boot a wine server of its own; it keeps the run's");
    }
}

ChildOptions childOptionsOf(const ServiceClient::StartOptions &options) {
  if (startsUnderWine(options)) refuseAnotherWineServer(options);
  const bool service = options.command.empty();
  return {
      .command = service ? std::vector<std::string>{binaryPath()} : options.command,
      // A launcher (wine for the Windows build) starts the service, not another command.
      .launcher = service ? serviceLauncher() : std::string(),
      .workDir = options.workDir,
      .environment = serviceEnvironment(options.env),
      // The signals the tests send at their default, as an editor starts the
      // service: a shell that runs the tests in the background ignores SIGINT
      // and SIGQUIT, and the service keeps what its parent ignores.
      .defaultSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM},
      .prefix = service ? options.prefix : std::vector<std::string>(),
      .addressSpaceLimit = options.addressSpaceLimit,
  };
}

}  // namespace

// Every way out of the constructor, a throw included, closes the pipes, stops
// and joins the readers and kills the service: the members' owners do it (the
// destructor's body does not run then).
ServiceClient::ServiceClient(const StartOptions &options) : m_process(childOptionsOf(options)) {
  // Only the service's exchanges are logged, not those of a command in its
  // place; the log is open before the reader starts, or a quick ready line
  // would pass it by.
  if (options.command.empty()) m_log = ExchangeLog::openIfAsked();
  startReaders();
  std::unique_lock<std::mutex> lock(m_lock);
  if (!waitFor(lock, kWait, [&] { return !m_lines.empty() || m_stdoutEof; }) || m_lines.empty()) {
    lock.unlock();
    failWait("ready line", kWait);
  }
  std::string line = std::move(m_lines.front());
  m_lines.pop_front();
  lock.unlock();
  m_ready = json::parse(line);
  if (startsUnderWine(options)) checkTheRunsWineServer();
}

ServiceClient::~ServiceClient() {
  closeStdin();
  if (waitExit(10s) < 0) {
    m_process.signal(SIGKILL);
    waitExit(5s);
  }
  m_outReader.stop();
  m_errReader.stop();
}

void ServiceClient::startReaders() {
  m_outReader.start(
      m_process.output().release(), [this](const char *data, size_t n) { onStdout(data, n); },
      [this] {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_pendingLine.empty()) m_lines.push_back(std::move(m_pendingLine));
        m_pendingLine.clear();
        m_stdoutEof = true;
        m_cv.notify_all();
      });
  m_errReader.start(
      m_process.error().release(), [this](const char *data, size_t n) { onStderr(data, n); },
      [this] {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stderrEof = true;
        m_cv.notify_all();
      });
}

}  // namespace tavrix_test
