// The thread owner: stopped and joined on every way out, steps kept whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/stoppable_thread.h"

TEST(StoppableThread, TheDestructorStopsAndJoins) {
  std::atomic<bool> running{true};
  std::atomic<int> steps{0};
  std::atomic<bool> ended{false};
  {
    StoppableThread owner([&] { running = false; });
    owner.start([&] {
      while (running) {
        steps++;
        owner.waitStep(std::chrono::milliseconds(1));
      }
      ended = true;
    });
    while (steps == 0) std::this_thread::yield();
  }
  EXPECT_FALSE(running);
  EXPECT_TRUE(ended);
}

TEST(StoppableThread, AStopRequestDoesNotCutAStepShort) {
  const auto step = std::chrono::milliseconds(50);
  std::atomic<bool> running{true};
  std::atomic<bool> waiting{false};
  std::chrono::steady_clock::time_point stepBegan;
  StoppableThread owner([&] { running = false; });
  owner.start([&] {
    stepBegan = std::chrono::steady_clock::now();
    waiting = true;
    owner.waitStep(step);
  });
  while (!waiting) std::this_thread::yield();
  owner.stop();
  EXPECT_FALSE(running);
  EXPECT_FALSE(owner.joinable());
  EXPECT_GE(std::chrono::steady_clock::now() - stepBegan, step);

  // A thread that ended by itself is joined when the next one starts.
  std::atomic<int> runs{0};
  owner.start([&] { runs++; });
  owner.start([&] { runs++; });
  owner.stop();
  EXPECT_EQ(runs, 2);
}
