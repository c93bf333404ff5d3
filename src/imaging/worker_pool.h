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
  unsigned concurrency() const { return unsigned(threads_.size()) + 1; }

  // Jobs submitted together; wait() (also run by the destructor) returns when
  // all of them ended and rethrows the first exception one of them raised.
  class Batch {
   public:
    explicit Batch(WorkerPool &pool) : pool_(pool) {}
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    void run(std::function<void()> job);
    void wait();

   private:
    friend class WorkerPool;
    void drain(std::unique_lock<std::mutex> &lock);
    WorkerPool &pool_;
    size_t pending_ = 0;  // guarded by pool_.mutex_
    std::exception_ptr error_;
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

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
