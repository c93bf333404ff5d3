/*
 * Runs one body thread at a time. start joins a finished thread before replacing it, and stop asks
 * the body to stop through the constructor's callback, wakes any step wait, then joins.
 */
#include "core/stoppable_thread.h"

StoppableThread::StoppableThread(std::function<void()> requestStop) : m_requestStop(std::move(requestStop)) {}

StoppableThread::~StoppableThread() { stop(); }

void StoppableThread::start(std::function<void()> body) {
  // Assigning over a joinable std::thread calls std::terminate, so the earlier thread must be
  // joined first.
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread(std::move(body));
}

void StoppableThread::stop() {
  m_requestStop();
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void StoppableThread::waitStep(std::chrono::steady_clock::duration step) {
  // The deadline is fixed before waiting, so a notify from stop or a spurious wakeup loops back
  // and never shortens the step.
  const auto until = std::chrono::steady_clock::now() + step;
  std::unique_lock<std::mutex> lock(m_waitMutex);
  while (std::chrono::steady_clock::now() < until) m_wake.wait_until(lock, until);
}
