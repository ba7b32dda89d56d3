// A thread of its own that does one job at a time for its owner: the memo
// file's new memos are written, and its next window read, while the pass
// goes on.
//
// The thread is started at the first job and lives until the worker ends. It
// takes no signal: the program's handlers run where they always do, and no
// read or write of it is cut by one. A job must not throw; what it finds it
// leaves in its owner's fields, which the owner reads after wait().
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rt::dbf {

class Worker {
 public:
  Worker() = default;
  ~Worker();  // waits for the job under way, then ends the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Hands `job` to the thread, after the one before it has ended; false when
  // no thread is to be had (the caller then does the work itself).
  bool post(std::function<void()> job);
  // Until the job posted last has ended.
  void wait();
  // Whether a job was posted and wait() has not been called since.
  bool posted() const { return posted_; }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable job_posted_;
  std::condition_variable job_ended_;
  std::function<void()> job_;  // the job posted, until the thread takes it
  bool busy_ = false;          // a job posted and not yet ended
  bool stopping_ = false;
  bool posted_ = false;      // the owner's view: a job to wait for
  bool no_thread_ = false;   // none could be had
  std::thread thread_;
};

}  // namespace rt::dbf
