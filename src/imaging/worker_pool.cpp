/*
 * Runs jobs from one shared queue guarded by one mutex. Batch::run tags each job with its batch
 * and wakes one worker. Both workers and waiting threads pull jobs, and a waiting thread takes
 * only its own batch's. execute runs a job unlocked, keeps the batch's first exception, and
 * signals m_done when the batch empties or is watched.
 */
#include "imaging/worker_pool.h"

WorkerPool::WorkerPool(unsigned workers) {
  m_threads.reserve(workers);
  // m_threads is declared last, so the mutex, queue and condition variables already exist when
  // each thread starts.
  for (unsigned i = 0; i < workers; i++) m_threads.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_work.notify_all();
  // Workers leave only on an empty queue, so every queued job runs before the joins finish.
  for (std::thread &t : m_threads) t.join();
}

void WorkerPool::execute(Job &job, std::unique_lock<std::mutex> &lock) {
  // Unlocked so other threads can queue and take jobs while this one runs.
  lock.unlock();
  std::exception_ptr error;
  try {
    job.fn();
  } catch (...) {
    error = std::current_exception();
  }
  // Destroys the callable's captures before the lock is retaken.
  job.fn = nullptr;
  lock.lock();
  if (error && !job.batch->m_error) job.batch->m_error = error;
  // m_done is shared by all batches, hence notify_all; the batch is still alive because its
  // destructor drains while m_pending is above 0.
  if (--job.batch->m_pending == 0 || job.batch->m_watched) m_done.notify_all();
}

void WorkerPool::workerLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    execute(job, lock);
  }
}

void WorkerPool::Batch::run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_pool.m_mutex);
    m_pending++;
    m_pool.m_queue.push_back({std::move(job), this});
  }
  m_pool.m_work.notify_one();
}

// Runs one of this batch's queued jobs on the calling thread; false when none is queued.
bool WorkerPool::Batch::runQueuedJob(std::unique_lock<std::mutex> &lock) {
  // Linear scan, skipping other batches' jobs.
  auto it = m_pool.m_queue.begin();
  while (it != m_pool.m_queue.end() && it->batch != this) ++it;
  if (it == m_pool.m_queue.end()) return false;
  Job job = std::move(*it);
  m_pool.m_queue.erase(it);
  m_pool.execute(job, lock);
  return true;
}

void WorkerPool::Batch::drain(std::unique_lock<std::mutex> &lock) {
  // Help with this batch's queued jobs rather than sleep.
  while (m_pending > 0)
    if (!runQueuedJob(lock)) m_pool.m_done.wait(lock);
}

void WorkerPool::Batch::waitUntil(const std::function<bool()> &ready) {
  std::unique_lock<std::mutex> lock(m_pool.m_mutex);
  // Makes every job's end notify, so ready() is rechecked each time rather than only when the
  // batch empties.
  m_watched = true;
  while (m_pending > 0 && !ready())
    if (!runQueuedJob(lock)) m_pool.m_done.wait(lock);
  m_watched = false;
}

void WorkerPool::Batch::wait() {
  std::unique_lock<std::mutex> lock(m_pool.m_mutex);
  drain(lock);
  if (m_error) {
    std::exception_ptr error = m_error;
    // Cleared so the destructor's drain, and any later wait, do not rethrow it.
    m_error = nullptr;
    std::rethrow_exception(error);
  }
}

// Jobs still queued must not outlive the batch they report to.
WorkerPool::Batch::~Batch() {
  std::unique_lock<std::mutex> lock(m_pool.m_mutex);
  drain(lock);
}

void WorkerPool::forEach(size_t count, const std::function<void(size_t)> &job) {
  Batch batch(*this);
  // If wait rethrows, ~Batch still drains the remaining jobs before forEach returns, so none runs
  // after job is gone.
  for (size_t i = 0; i < count; i++) batch.run([&job, i] { job(i); });
  batch.wait();
}
