// The worker that writes new memos while a pass goes on: its jobs run one at
// a time, in the order posted, on a thread of their own that takes no
// signal, and nothing of a job is left running once it is waited for or the
// worker ends.
#include "runtime/dbf/worker.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using rt::dbf::Worker;

TEST(Worker, JobsRunInTheirOrderOneAtATimeOnAThreadThatTakesNoSignal) {
  std::vector<int> ran;
  std::atomic<int> running{0};
  bool overlapped = false;
  bool signals_blocked = true;
  std::thread::id where;
  {
    Worker worker;
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(worker.post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP})
          if (!::sigismember(&mask, sig)) signals_blocked = false;
        where = std::this_thread::get_id();
        ran.push_back(i);
        running.fetch_sub(1);
      }));
      if (i % 10 == 9) {
        worker.wait();
        EXPECT_FALSE(worker.posted());
        EXPECT_EQ(ran.size(), static_cast<std::size_t>(i + 1)) << "every job ended once waited for";
      }
    }
  }  // the end waits for the last job
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(signals_blocked);
  EXPECT_NE(where, std::this_thread::get_id());
  sigset_t mine;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(::sigismember(&mine, SIGINT)) << "the caller's mask is left as it was";
}

TEST(Worker, AWorkerThatEndsWaitsForTheJobUnderWay) {
  std::atomic<bool> ended{false};
  {
    Worker worker;
    ASSERT_TRUE(worker.post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ended = true;
    }));
  }
  EXPECT_TRUE(ended);
}

}  // namespace
