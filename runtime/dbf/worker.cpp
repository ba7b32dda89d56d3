// The worker's thread: a job each time one is posted, until the end.
#include "runtime/dbf/worker.hpp"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace rt::dbf {

// Runs its owner's jobs one at a time on a single thread that the first post() starts. mutex_
// guards job_, busy_ and stopping_; posted_ and no_thread_ are used without it, so post() and
// wait() must be called from one thread.
Worker::~Worker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  job_posted_.notify_one();
  thread_.join();
}

bool Worker::post(std::function<void()> job) {
  wait();
  if (!thread_.joinable()) {
    if (no_thread_) return false;
    // A new thread inherits its creator's signal mask, so signals are blocked before it starts and
    // the old mask is restored afterwards, even on failure.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      no_thread_ = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (no_thread_) return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  posted_ = true;
  job_posted_.notify_one();
  return true;
}

void Worker::wait() {
  if (!posted_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  job_ended_.wait(lock, [this] { return !busy_; });
  posted_ = false;
}

void Worker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    job_posted_.wait(lock, [this] { return busy_ || stopping_; });
    // Testing busy_ rather than stopping_ lets a job already posted run before the thread ends.
    if (!busy_) return;
    std::function<void()> job = std::exchange(job_, nullptr);
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    job_ended_.notify_one();
  }
}

}  // namespace rt::dbf
