// The worker threads of a pass: every car of a range is stepped once, on
// any count of threads, pass after pass.
#include "sim/step_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(StepThreads, EveryCarOfARangeIsSteppedOncePassAfterPass) {
  struct Case {
    int threads, begin, end;
  };
  const Case cases[] = {{1, 0, 20}, {2, 0, 17}, {4, 3, 40}, {8, 0, 5}, {8, 10, 1000}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, [" << c.begin << ", " << c.end << ")");
    SetStepThreadCount(c.threads);
    EXPECT_EQ(StepThreadCount(), c.threads);
    std::vector<std::atomic<int>> calls(static_cast<size_t>(c.end) + 1);
    // Many passes in a row: a worker still busy with or waking late for
    // one pass must take nothing of the next.
    constexpr int kPasses = 200;
    for (int pass = 0; pass < kPasses; ++pass)
      StepSideBySide(c.begin, c.end, [&](int i) { calls[static_cast<size_t>(i)].fetch_add(1); });
    for (int i = 0; i <= c.end; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)].load(), i >= c.begin && i < c.end ? kPasses : 0) << i;
  }
  StopStepThreads();
  SetStepThreadCount(0);
  EXPECT_GE(StepThreadCount(), 1);
}

// Workers idle past their spin go to sleep; a stop that comes just then must
// still wake and end every one of them (a lost wake-up hangs the join).
TEST(StepThreads, AStopJustAsTheWorkersFallAsleepEndsThem) {
  std::atomic<int> calls{0};
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    SetStepThreadCount(4);
    StepSideBySide(0, 8, [&](int) { calls.fetch_add(1); });
    // Around the workers' spin time, a little later each round.
    std::this_thread::sleep_for(std::chrono::microseconds(150 + round % 100));
    StopStepThreads();
  }
  EXPECT_EQ(calls.load(), 8 * kRounds);
  SetStepThreadCount(0);
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

// CARSIM_STEP_THREADS sets the default count: 1 steps every car on the
// calling thread; what is not a count from 1 to 64 leaves the processors'.
TEST(StepThreads, TheEnvironmentSetsTheDefaultCount) {
  SetEnvironment("CARSIM_STEP_THREADS", nullptr);
  SetStepThreadCount(0);
  const int processors = StepThreadCount();
  EXPECT_GE(processors, 1);
  EXPECT_LE(processors, 8);
  const struct {
    const char* value;
    int count;
  } cases[] = {{"1", 1}, {"3", 3}, {"64", 64}, {"0", processors}, {"65", processors},
               {"2x", processors}, {"", processors}, {"-4", processors}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SetEnvironment("CARSIM_STEP_THREADS", c.value);
    SetStepThreadCount(0);
    EXPECT_EQ(StepThreadCount(), c.count);
  }
  SetEnvironment("CARSIM_STEP_THREADS", nullptr);
  SetStepThreadCount(0);
}

}  // namespace
