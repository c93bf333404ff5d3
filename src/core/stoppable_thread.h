// The owner of one background thread: it stops and joins the thread on every
// way out, its destructor included, so no thread outlives the object that
// started it. The watchdog of a replay start and the keep-alive of a
// remote-server connection have this shape: a body that runs in steps, a flag
// the body tests between steps, and a join.
//
// How the body is asked to stop is given at construction (it sets the body's
// own flag: the flags stay where their readers expect them). A step's wait is
// on the owner's condition variable; a stop request wakes it, but the step
// still lasts to its end, since the service's steps are whole: the reply to a
// replay start comes when the watchdog's current 5-second step ends, and a
// keep-alive sleeps whole seconds. stop() therefore returns within one step.
//
// Threads: start, stop and the destructor belong to the thread that owns the
// object; waitStep belongs to the body. Never stop while holding a lock the
// body takes (the call lock of a remote connection, for one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class StoppableThread {
 public:
  explicit StoppableThread(std::function<void()> requestStop);
  ~StoppableThread();
  StoppableThread(const StoppableThread &) = delete;
  StoppableThread &operator=(const StoppableThread &) = delete;

  // Runs body on a new thread; a thread that ended by itself is joined first.
  void start(std::function<void()> body);

  // Asks the body to stop, then joins its thread when there is one.
  void stop();

  // A thread is held: running, or ended by itself and not joined yet.
  bool joinable() const { return m_thread.joinable(); }

  // For the body: waits until step has passed, whatever wakes it meanwhile.
  void waitStep(std::chrono::steady_clock::duration step);

 private:
  std::function<void()> m_requestStop;
  std::mutex m_waitMutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};
