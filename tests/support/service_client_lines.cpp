// The line client: what goes to the service's standard input, the lines and
// the standard error that come back, and the waits for them, each with its bound.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process_progress.h"
#include "service_client.h"

namespace tavrix_test {

// Runs on the standard-output reader's thread. It logs the bytes before taking the lock, cuts the
// buffered text at each line feed into m_lines, and keeps an unfinished tail in m_pendingLine for
// the next chunk. The end-of-file handler queues whatever tail is left. Example: pending "ab" and
// chunk "c\nd\ne" queue "abc" and "d", and keep "e".
void ServiceClient::onStdout(const char *data, size_t n) {
  m_log.read(data, n);
  std::lock_guard<std::mutex> lock(m_lock);
  // Only the new bytes are searched, so a long line costs its length once.
  size_t searchFrom = m_pendingLine.size();
  // Partial lines count too, so waitFor sees a long line arriving in pieces as progress.
  m_pendingLine.append(data, n);
  m_stdoutBytes += n;
  size_t start = 0, pos;
  while ((pos = m_pendingLine.find('\n', searchFrom)) != std::string::npos) {
    m_lines.push_back(m_pendingLine.substr(start, pos - start));
    start = searchFrom = pos + 1;
  }
  // The whole lines are dropped with one shift per chunk, not one per line.
  m_pendingLine.erase(0, start);
  // Every waiter wakes and re-checks its own condition, since one lock and one condition variable
  // serve all waits.
  m_cv.notify_all();
}

// Standard error is only gathered, never cut into lines; waitStderr searches all of it.
void ServiceClient::onStderr(const char *data, size_t n) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stderr.append(data, n);
  m_cv.notify_all();
}

// A bound below kWait is a plain deadline. A bound of kWait or more counts quiet time instead: it
// restarts whenever output grows, the process's ticks change or it is runnable, and kWaitCap caps
// the total. Example: with a 10 s bound and a byte at 8 s, the wait may last until 18 s.
bool ServiceClient::waitFor(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds bound,
                            const std::function<bool()> &ready, std::chrono::milliseconds look) const {
  // The wait is cut into slices of `look`, so a condition that no notification announces, such as
  // the process's exit, is still checked at that interval.
  auto waitUntil = [&](std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // With a predicate, wait_until returns ready()'s value, so a condition that holds at the
      // slice's end still counts as met.
      if (m_cv.wait_until(lock, std::min(end, now + look), ready)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  if (bound < kWait) return waitUntil(start + bound);
  const bool underWine = !serviceLauncher().empty();
  auto quietSince = start;
  // These are the baselines; m_stdoutBytes is read here and below with the lock held, since
  // waitUntil gives the lock back on its return.
  uint64_t bytes = m_stdoutBytes;
  long long ticks = progressTicks(m_process.pid(), underWine);
  for (;;) {
    const auto end = std::min(quietSince + bound, start + kWaitCap);
    // Progress is looked at every second.
    if (waitUntil(std::min(end, std::chrono::steady_clock::now() + 1s))) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= start + kWaitCap) return false;
    const long long nowTicks = progressTicks(m_process.pid(), underWine);
    // Any of three signs counts as progress and restarts the quiet time. A negative tick count
    // means the ticks could not be read, and it is not taken as a change.
    if (m_stdoutBytes != bytes || (nowTicks >= 0 && nowTicks != ticks) || isRunnable(m_process.pid())) {
      bytes = m_stdoutBytes;
      ticks = nowTicks;
      quietSince = now;
    } else if (now >= quietSince + bound) {
      return false;
    }
  }
}

// Always throws. Call it without m_lock held, because it takes the lock itself, as waitExit and
// stderrClosed do. Output that ended with every line already read is told apart from a wait that
// timed out.
void ServiceClient::failWait(const std::string &what, std::chrono::milliseconds bound) {
  bool ended;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ended = m_stdoutEof && m_lines.empty();
  }
  std::string why = ended ? "its standard output ended"
                          : "none within " + std::to_string(bound.count()) + " ms" +
                                (bound < kWait ? std::string()
                                               : " without progress (" + std::to_string(kWaitCap.count()) +
                                                     " s at most in all)");
  // A service whose output ended is about to exit: its status and its last
  // words say why.
  const int status = waitExit(ended ? 5s : 0s);
  // Waiting for standard error to end lets the message carry the service's last output.
  if (ended) stderrClosed(5s);
  const std::string state = status >= 0 ? "it exited with status " + std::to_string(status) : "it is running";
  throw ServiceWaitError("no " + what + " from the service: " + why + "; " + state +
                         "; its standard error so far:\n" + stderrText());
}

// Writes in a loop because a write to a pipe may take only part of the bytes. The descriptor
// blocks here, so a full pipe stalls the caller with no bound.
void ServiceClient::sendRaw(const std::string &bytes) {
  m_log.sent(bytes.data(), bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(m_process.input().get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the service failed");
    done += size_t(n);
  }
}

void ServiceClient::sendLine(const std::string &line) { sendRaw(line + "\n"); }

// The log gets the short form "<count x unit>" rather than the bytes. The descriptor is made
// non-blocking so that each stall is bounded by poll, and its old flags are put back before each
// throw and at the end.
void ServiceClient::sendRepeated(const std::string &head, const std::string &unit, size_t count,
                                 const std::string &tail, std::chrono::milliseconds bound) {
  m_log.sent(head.data(), head.size());
  const std::string repeat = "<" + std::to_string(count) + " x " + unit + ">";
  m_log.sent(repeat.data(), repeat.size());
  m_log.sent(tail.data(), tail.size());
  m_log.sent("\n", 1);
  const int fd = m_process.input().get();
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // About a megabyte of whole units at a time.
  const size_t perPiece = std::max<size_t>(1, (1 << 20) / std::max<size_t>(1, unit.size()));
  std::string piece;
  for (size_t i = 0; i < perPiece; i++) piece += unit;
  auto put = [&](const char *data, size_t size) {
    while (size > 0) {
      const ssize_t n = write(fd, data, size);
      if (n > 0) {
        data += n;
        size -= size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        fcntl(fd, F_SETFL, flags);
        throw std::runtime_error("write to the service failed");
      }
      pollfd ready{fd, POLLOUT, 0};
      // An interrupted write is tried again at once. Otherwise poll waits for room, and only its
      // timeout (0) fails; readiness or a poll error loops back to the write.
      if (errno != EINTR && poll(&ready, 1, int(bound.count())) == 0) {
        fcntl(fd, F_SETFL, flags);
        failWait("the service to read more of a long line", bound);
      }
    }
  };
  put(head.data(), head.size());
  // Example: 25000 units at 10485 per piece go as 10485, 10485 and 4030.
  for (size_t left = count; left > 0;) {
    const size_t units = std::min(left, perPiece);
    put(piece.data(), units * unit.size());
    left -= units;
  }
  put(tail.data(), tail.size());
  put("\n", 1);
  fcntl(fd, F_SETFL, flags);
}

// Lines already queued are still handed out after the output ended. nullopt comes only on timeout,
// or when the output ended and the queue is empty.
std::optional<std::string> ServiceClient::nextRawLine(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!waitFor(lock, bound, [&] { return !m_lines.empty() || m_stdoutEof; })) return std::nullopt;
  if (m_lines.empty()) return std::nullopt;
  std::string line = std::move(m_lines.front());
  m_lines.pop_front();
  return line;
}

std::optional<json> ServiceClient::nextLine(std::chrono::milliseconds bound) {
  auto line = nextRawLine(bound);
  if (!line) return std::nullopt;
  // A line that is not JSON makes nlohmann's parse throw.
  return json::parse(*line);
}

// The first line carrying an id is taken as the reply, whatever that id is; every other line is
// kept as a notification.
json ServiceClient::waitReply(std::chrono::milliseconds bound) {
  // Every line is progress, so each notification starts the bound again.
  for (;;) {
    auto line = nextLine(bound);
    if (!line) failWait("reply", bound);
    if (line->contains("id")) return *line;
    m_notifications.push_back(*line);
  }
}

json ServiceClient::requestWithId(int id, const std::string &method, const json &params) {
  sendLine(json{{"id", id}, {"method", method}, {"params", params}}.dump());
  json reply = waitReply();
  // The reply must be the next line that has an id. A different id, or none, throws.
  if (reply.value("id", -1) != id) throw std::runtime_error("reply for another id: " + reply.dump());
  return reply;
}

json ServiceClient::request(const std::string &method, const json &params) {
  // Ids start at 1 and go up by one per request; requestWithId leaves the counter alone.
  return requestWithId(m_nextId++, method, params);
}

// Notifications kept earlier count toward `count`. Unlike waitReply, one deadline covers the whole
// wait, and a line with an id throws because no request is pending.
bool ServiceClient::waitNotifications(const std::string &method, size_t count, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (notifications(method).size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto line = nextLine(left);
    if (!line) return false;
    if (line->contains("id")) throw std::runtime_error("a reply while none was asked for: " + line->dump());
    m_notifications.push_back(*line);
  }
  return true;
}

std::vector<json> ServiceClient::notifications(const std::string &method) const {
  std::vector<json> out;
  for (const json &n : m_notifications)
    if (n.value("method", "") == method) out.push_back(n);
  return out;
}

std::string ServiceClient::stderrText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stderr;
}

// Text that came before the call counts too, since all of standard error is searched.
bool ServiceClient::waitStderr(const std::string &text, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, [&] { return m_stderr.find(text) != std::string::npos; });
}

json ServiceClient::init(const std::string &dir) {
  // Takes an id from the same counter as request, and throws when the reply has no "result".
  json reply = request("init", {{"renderdocPath", dir}});
  if (!reply.contains("result")) throw std::runtime_error("init failed: " + reply.dump());
  return reply;
}

void ServiceClient::closeStdin() { m_process.input().close(); }

int ServiceClient::waitExit(std::chrono::milliseconds bound) {
  // Exit has no event to wait on without a signal handler; look every 5 ms.
  std::unique_lock<std::mutex> lock(m_lock);
  // The lock is held for the whole wait. A bound of 0 gives exactly one look, which failWait uses
  // to ask whether the service is running.
  return waitFor(
             lock, bound, [&] { return m_process.poll().has_value(); }, 5ms)
             ? *m_process.poll()
             : -1;
}

bool ServiceClient::stderrClosed(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, [&] { return m_stderrEof; });
}

bool ServiceClient::stdoutClosed(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  // True only once every line was also read, not just at the end of the output.
  return waitFor(lock, bound, [&] { return m_stdoutEof && m_lines.empty(); });
}

}  // namespace tavrix_test
