#include "imaging/worker_pool.h"

WorkerPool::WorkerPool(unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; i++) threads_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void WorkerPool::execute(Job &job, std::unique_lock<std::mutex> &lock) {
  lock.unlock();
  std::exception_ptr error;
  try {
    job.fn();
  } catch (...) {
    error = std::current_exception();
  }
  job.fn = nullptr;
  lock.lock();
  if (error && !job.batch->error_) job.batch->error_ = error;
  if (--job.batch->pending_ == 0) done_.notify_all();
}

void WorkerPool::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(queue_.front());
    queue_.pop_front();
    execute(job, lock);
  }
}

void WorkerPool::Batch::run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    pending_++;
    pool_.queue_.push_back({std::move(job), this});
  }
  pool_.work_.notify_one();
}

void WorkerPool::Batch::drain(std::unique_lock<std::mutex> &lock) {
  while (pending_ > 0) {
    // Help with this batch's queued jobs rather than sleep.
    auto it = pool_.queue_.begin();
    while (it != pool_.queue_.end() && it->batch != this) ++it;
    if (it != pool_.queue_.end()) {
      Job job = std::move(*it);
      pool_.queue_.erase(it);
      pool_.execute(job, lock);
      continue;
    }
    pool_.done_.wait(lock);
  }
}

void WorkerPool::Batch::wait() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  drain(lock);
  if (error_) {
    std::exception_ptr error = error_;
    error_ = nullptr;
    std::rethrow_exception(error);
  }
}

// Jobs still queued must not outlive the batch they report to.
WorkerPool::Batch::~Batch() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  drain(lock);
}

void WorkerPool::forEach(size_t count, const std::function<void(size_t)> &job) {
  Batch batch(*this);
  for (size_t i = 0; i < count; i++) batch.run([&job, i] { job(i); });
  batch.wait();
}
