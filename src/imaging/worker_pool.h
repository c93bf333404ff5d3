// A fixed set of worker threads for the imaging room's CPU work: the strips of
// a large PNG, the thumbnails of a batch. Jobs come in batches that the
// submitting thread waits for, running queued jobs itself meanwhile. The pool's
// destructor stops and joins every worker; jobs never touch the replay library.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // workers threads besides the callers; 0 runs every job on the waiting thread.
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Threads that can run a batch at once: the workers and the waiting thread.
  unsigned concurrency() const { return unsigned(m_threads.size()) + 1; }

  // Jobs submitted together; wait() (also run by the destructor) returns when
  // all of them ended and rethrows the first exception one of them raised.
  class Batch {
   public:
    explicit Batch(WorkerPool &pool) : m_pool(pool) {}
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    void run(std::function<void()> job);
    void wait();
    // Returns once ready() holds or every job has ended, running this batch's
    // queued jobs meanwhile. ready() is called under the pool's lock, so a job
    // that makes it true before it ends is never missed. Errors stay for wait().
    void waitUntil(const std::function<bool()> &ready);

   private:
    friend class WorkerPool;
    void drain(std::unique_lock<std::mutex> &lock);
    bool runQueuedJob(std::unique_lock<std::mutex> &lock);
    WorkerPool &m_pool;
    size_t m_pending = 0;    // guarded by m_pool.m_mutex
    bool m_watched = false;  // a waitUntil wants every job's end; guarded likewise
    std::exception_ptr m_error;
  };

  // job(i) for every i below count, spread over the pool; returns when all ended.
  void forEach(size_t count, const std::function<void(size_t)> &job);

 private:
  struct Job {
    std::function<void()> fn;
    Batch *batch;
  };
  void workerLoop();
  void execute(Job &job, std::unique_lock<std::mutex> &lock);

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<Job> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};
